// Column changes of single files, trees and the whole table: unused marks, use counts, dates,
// visibility of folder-info folders, hidden folders and device folders, and device identifiers.

#include "FileDbBuilder.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/filesystem/Path.h>

#include <core/TString.h>
#include <quarnix/FourCC.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

// Every test gets a fresh builder database; the helpers read one column of one files row by id, or
// count rows.
class FileFlagsTest : public ::testing::Test {
protected:
    TFileDatabase& Db() { return db.Database(); }
    long long Column(const std::string& column, int fileId) {
        return db.Scalar("SELECT " + column + " FROM files WHERE file_id = ?1",
                         {std::int64_t{fileId}});
    }
    // The tests see only the values 0, 2 and 3 under this mask.
    long long Visibility(int fileId) { return Column("flags", fileId) & KVisibilityMask; }
    // The argument is the rest of the query after FROM, WHERE clause included.
    long long Count(const std::string& sql) { return db.Scalar("SELECT count(*) FROM " + sql); }

    FileDbBuilder db;
};

TEST_F(FileFlagsTest, UseCountsStopAtTheLimit) {
    // Before any file is counted, the maximum is 0.
    EXPECT_EQ(Db().GetMaxUseCount(), 0);
    const int folder = db.Folder(0, "Root");
    const int file = db.File(folder, "a.wav");
    struct Case {
        std::int32_t stored;
        std::int32_t expected;
    };
    // 0 goes to 1 and 0x3ffffffe goes to 0x3fffffff, while 0x3fffffff stays put, so the count
    // saturates instead of wrapping, both in the return value and in the column.
    for (const Case& c : {Case{0, 1}, Case{0x3ffffffe, 0x3fffffff}, Case{0x3fffffff, 0x3fffffff}}) {
        Db().SetUseCount(file, c.stored);
        EXPECT_EQ(Db().IncreaseUseCount(file), c.expected) << c.stored;
        EXPECT_EQ(Column("use_count", file), c.expected) << c.stored;
    }
    // For an id with no row, the call returns KMaxUseCount.
    EXPECT_EQ(Db().IncreaseUseCount(9999), TFileDatabase::KMaxUseCount);
    EXPECT_EQ(Db().GetMaxUseCount(), 0x3fffffff);
}

TEST_F(FileFlagsTest, FeatureValueCounterAndModificationDates) {
    // A new database holds -1, so the first increment yields 0.
    EXPECT_EQ(db.Scalar("SELECT value FROM fe_values_record WHERE key = 'update_count'"), -1);
    Db().IncrementFeValuesUpdateCount();
    EXPECT_EQ(db.Scalar("SELECT value FROM fe_values_record WHERE key = 'update_count'"), 0);
    Db().IncrementFeValuesUpdateCount();
    EXPECT_EQ(db.Scalar("SELECT value FROM fe_values_record WHERE key = 'update_count'"), 1);

    const int file = db.File(db.Folder(0, "Root"), "a.wav");
    // 5,000,000,000 is beyond 32 bits and still reads back intact.
    Db().SetModDate(file, 5'000'000'000LL);
    EXPECT_EQ(Column("mod_date", file), 5'000'000'000LL);
    db.Exec("UPDATE files SET mod_date = 7");
    // Ids 0 and -1 change no row: afterwards every row still has mod_date 7.
    Db().SetModDate(0, 9);
    Db().SetModDate(-1, 9);
    EXPECT_EQ(Count("files WHERE mod_date <> 7"), 0);
}

TEST_F(FileFlagsTest, UnusedMarksOfATreeAndItsMoveToANewPath) {
    const std::string base = db.Dir().file("lib");
    // Made on disk because the move below targets base/New/Moved.
    std::filesystem::create_directories(base + "/New");
    const int place = db.Place(base, 0);
    const int old = db.Folder(place, "Old");
    const int sub = db.Folder(old, "Sub");
    const int file = db.File(sub, "a.wav");
    const int outside = db.File(place, "b.wav");
    // Flag 8 is set on every row, the place and the outside file included, before the tree
    // operations.
    db.Exec("UPDATE files SET flags = flags | 8");

    // Starting at sub, the file below it gains both marks, while old, above sub, does not become
    // outdated.
    Db().MarkUnusedFilesAsOutdated(sub);
    EXPECT_EQ(Column("flags", file) & (KUnusedMark | KOutdated), KUnusedMark | KOutdated);
    EXPECT_EQ(Column("flags", old) & KOutdated, 0);

    // A source path with no row changes nothing, so old keeps its mark.
    Db().ResetUnusedFilesMarkForTree(kestrun::filesystem::path(base + "/Nowhere"),
                                     kestrun::filesystem::path(base + "/New/Moved"));
    EXPECT_EQ(Column("flags", old) & KUnusedMark, KUnusedMark);

    // This clears the mark on Old and on everything beneath it, renames Old to Moved and leaves
    // the outside file marked.
    Db().ResetUnusedFilesMarkForTree(kestrun::filesystem::path(base + "/Old"),
                                     kestrun::filesystem::path(base + "/New/Moved"));
    for (int id : {old, sub, file}) {
        EXPECT_EQ(Column("flags", id) & KUnusedMark, 0) << id;
    }
    EXPECT_EQ(Column("flags", outside) & KUnusedMark, KUnusedMark);
    EXPECT_EQ(db.Text("SELECT name FROM files WHERE file_id = ?1", {std::int64_t{old}}), "Moved");
    EXPECT_EQ(Db().FileIdFromPath(kestrun::filesystem::path(base + "/New/Moved/Sub/a.wav")), file);
}

TEST_F(FileFlagsTest, FolderInfoAndHiddenFolders) {
    const int root = db.Folder(0, "Root");
    const int folder = db.Folder(root, "Pack");
    const int info = db.Folder(folder, "Kestrun Folder Info");
    const int inside = db.File(info, "cover.png");
    // This is a file, not a folder, with the info folder's name, placed directly under root.
    const int infoFile = db.File(root, "Kestrun Folder Info");
    const int hidden = db.Folder(root, "Hidden");
    const int below = db.File(hidden, "x.wav");
    const int shown = db.File(root, "y.wav");
    db.Metadata(hidden, "folder-hidden-in-browse", std::int64_t{1});
    db.Metadata(shown, "folder-hidden-in-browse", std::int64_t{0});
    db.Metadata(info, "folder-hidden-in-browse", std::int64_t{1});

    // The hidden folder and the file inside it get 2, while the row whose metadata is 0 gets 3.
    Db().SetVisibilityForUnbrowsableFolders();
    EXPECT_EQ(Visibility(hidden), 2);
    EXPECT_EQ(Visibility(below), 2);
    EXPECT_EQ(Visibility(shown), 3);
    // The folder-info folder keeps its own visibility.
    EXPECT_EQ(Visibility(info), 3);
    EXPECT_EQ(Visibility(inside), 3);

    // The info folder's parent is unaffected, and the hidden folder keeps the 2 from the earlier
    // call.
    Db().SetVisibilityFlagsForFolderInfoRecursively();
    // Folder or not, every row of that name and what lies below it.
    for (int id : {info, inside, infoFile}) {
        EXPECT_EQ(Visibility(id), 0) << id;
    }
    EXPECT_EQ(Visibility(folder), 3);
    EXPECT_EQ(Visibility(hidden), 2);
}

TEST_F(FileFlagsTest, ReplaceDeviceIdInFilesDevicesAndMetadata) {
    const int root = db.Folder(0, "Root");
    FileRow row;
    row.deviceId = "dev-old";
    const int onlyFiles = db.File(root, "only.wav", row);
    // With no metadata or devices rows, only files.device_id changes, and no metadata value is
    // created.
    Db().ReplaceDeviceId(TString::FromUtf8("dev-old"), TString::FromUtf8("dev-new"));
    EXPECT_EQ(db.Text("SELECT device_id FROM files WHERE file_id = ?1", {std::int64_t{onlyFiles}}),
              "dev-new");
    EXPECT_EQ(Count("metadata_values"), 0);

    const int a = db.File(root, "a.kdv", row);
    db.Metadata(a, "device-id", "dev-old");
    db.Metadata(a, "cont-device-id", "dev-old");
    db.Metadata(a, "cont-device-id", "dev-third");
    // A title with the same text as the device id, which the replacement must leave alone.
    db.Metadata(a, "title", "dev-old");
    db.Exec("INSERT INTO devices (dev_identifier) VALUES ('dev-old')");
    db.Exec("INSERT INTO file_devices (file_id, devices_id) VALUES (?1, 1)", {std::int64_t{a}});
    Db().ReplaceDeviceId(TString::FromUtf8("dev-old"), TString::FromUtf8("dev-2"));
    EXPECT_EQ(db.Text("SELECT group_concat(mv.value, ',') FROM (SELECT mv.value FROM metadata AS "
                      "md JOIN metadata_values AS mv ON mv.id = md.value_id WHERE md.file_id = ?1 "
                      "ORDER BY md.key, mv.value) AS mv",
                      {std::int64_t{a}}),
              // 'DvCI' (cont-device-id), 'DvId' (device-id), 'titl'.
              "dev-2,dev-third,dev-2,dev-old");
    // The devices row keeps id 1 and takes the new identifier.
    EXPECT_EQ(db.Text("SELECT dev_identifier FROM devices WHERE id = 1"), "dev-2");
}

TEST_F(FileFlagsTest, ReplaceDeviceIdOntoAKnownIdentifierKeepsEveryLink) {
    const int root = db.Folder(0, "Root");
    const int a = db.File(root, "a.kdv");
    const int b = db.File(root, "b.kdv");
    const int c = db.File(root, "c.kdv");
    // Both identifiers already exist, so the old device is merged into the new one.
    db.Exec("INSERT INTO devices (id, dev_identifier) VALUES (1, 'dev-old'), (2, 'dev-new')");
    db.Exec("INSERT INTO file_devices (file_id, devices_id) VALUES (?1, 1), (?2, 1), (?2, 2), "
            "(?3, 2)",
            {std::int64_t{a}, std::int64_t{b}, std::int64_t{c}});
    // One device remains, a's link moves to 2, and b's two links collapse into one, giving a:2,
    // b:2, c:2 with no duplicate.
    Db().ReplaceDeviceId(TString::FromUtf8("dev-old"), TString::FromUtf8("dev-new"));
    EXPECT_EQ(Count("devices"), 1);
    EXPECT_EQ(db.Text("SELECT group_concat(file_id || ':' || devices_id, ',') FROM (SELECT * "
                      "FROM file_devices ORDER BY file_id)"),
              std::to_string(a) + ":2," + std::to_string(b) + ":2," + std::to_string(c) + ":2");
}

TEST_F(FileFlagsTest, DeviceFolderVisibility) {
    const int place = db.Place("/Library", 0);
    const int devices = db.Place("/Devices", 1);
    const int synth = db.Folder(place, "Synth");
    const int synthPreset = db.File(synth, "a.kdv");
    const int drum = db.Folder(place, "Drum");
    const int other = db.Folder(place, "Other");
    // Synth is a device folder and Drum an equivalent one; Other has neither mark.
    db.Metadata(synth, "device-folder", "device:vst:instr:Synth");
    db.Metadata(drum, "device-folder-equivalent", "device:vst:instr:Drum");
    const int synthInfo = db.Folder(synth, "Kestrun Folder Info");
    // The device environment's device files with their product ids.
    FileRow device;
    device.fileType = SFourCC("kop-");
    device.deviceId = "device:vst:instr:Synth";
    const int synthDevice = db.File(devices, "synth.kop", device);
    device.deviceId = "device:vst:instr:Drum";
    const int drumDevice = db.File(devices, "drum.kop", device);
    db.Metadata(synthDevice, "patch-product-ids", std::int64_t{7});
    db.Metadata(drumDevice, "patch-product-ids", std::int64_t{8});
    FileRow preset;
    preset.fileKind = KDevicePresetFileKind;
    preset.deviceId = "device:vst:instr:Drum";
    const int drumPreset = db.File(place, "d.kdv", preset);
    // Every row starts at visibility 0 except the synth's info folder, which starts at 3.
    db.Exec("UPDATE files SET flags = flags & ~3");
    db.Exec("UPDATE files SET flags = flags | 3 WHERE file_id = ?1", {std::int64_t{synthInfo}});

    // An empty list with 0 turns on both device folders, the synth preset inside one and the Drum
    // preset placed elsewhere; the plain folder and the device file stay at 0.
    Db().SetDeviceFolderVisibility({}, 0);
    for (int id : {synth, synthPreset, drum, drumPreset}) {
        EXPECT_EQ(Visibility(id), 3) << id;
    }
    EXPECT_EQ(Visibility(other), 0);
    EXPECT_EQ(Visibility(synthDevice), 0);

    db.Exec("UPDATE files SET flags = flags | 3");
    db.Exec("UPDATE files SET flags = flags & ~3 WHERE file_id = ?1", {std::int64_t{synthInfo}});
    // Listing Synth's identifier with 6 gives Synth and its preset 2, while Drum keeps its 3 and
    // the info folder keeps its 0.
    Db().SetDeviceFolderVisibility({"device:vst:instr:Synth"}, 6);
    EXPECT_EQ(Visibility(synth), 2);
    EXPECT_EQ(Visibility(synthPreset), 2);
    EXPECT_EQ(Visibility(synthInfo), 0);
    EXPECT_EQ(Visibility(drum), 3);

    // Product 7 owns the synth: the drum's folders and presets belong to another product.
    Db().SetDeviceFolderVisibility({}, 3, 7);
    EXPECT_EQ(Visibility(synth), 3);
    EXPECT_EQ(Visibility(drum), 0);
    EXPECT_EQ(Visibility(drumPreset), 0);
    EXPECT_EQ(Visibility(other), 3);
}

} // namespace
} // namespace filedb_test
