// Path resolution, adding and updating rows, metadata and search rows, on real database files
// (and real files on disk where paths are resolved). After every adding case the ancestor pairs
// must equal a recursive walk of parent_id.

#include "AncestorInvariant.h"
#include "FileDbBuilder.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/ResourceIdentityStrategies.h>
#include <filedb/SearchAggregationText.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun_test/LogCapture.h>

#include <core/TException.h>
#include <core/TString.h>
#include <quarnix/FileTypeRegistry.h>
#include <quarnix/FourCC.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

namespace kfs = kestrun::filesystem;
using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;
using kestrun::velm_library::MetadataChanges;

// The code of a four-character text.
kestrun::velm_library::MetadataKeyId Code(const char* text) {
    // Packs the first four characters into one 32-bit key, the first character in the highest
    // byte, so "ABCD" gives 0x41424344; the text must have at least four readable characters.
    return static_cast<kestrun::velm_library::MetadataKeyId>(
        (static_cast<unsigned char>(text[0]) << 24) | (static_cast<unsigned char>(text[1]) << 16) |
        (static_cast<unsigned char>(text[2]) << 8) | static_cast<unsigned char>(text[3]));
}

// Wraps the text as it stands, with no check that it is absolute, so RelativePathsAddNothing can
// pass a relative path through it.
kfs::path Path(const std::string& text) {
    return kfs::path(text);
}

// Text pairs are added before integer pairs, and each pair is its own addValue call, so a repeated
// key such as two "UKey" entries gives that key two values. A readerVersion of -1 is the default;
// ScannerVersionsOnUpdate shows that such a value leaves the stored scanner_version as it was.
Metadata MetadataOf(std::initializer_list<std::pair<const char*, std::string>> texts,
                    std::initializer_list<std::pair<const char*, std::int64_t>> integers = {},
                    std::int32_t readerVersion = -1) {
    Metadata metadata;
    metadata.mReaderVersion = readerVersion;
    for (const auto& [key, value] : texts) {
        metadata.addValue(Code(key), value);
    }
    for (const auto& [key, value] : integers) {
        metadata.addValue(Code(key), value);
    }
    return metadata;
}

// Search texts embed the registry's short name for a type, so tests build their expected text from
// this lookup instead of from a literal.
std::string ShortNameOf(const char* code) {
    return SFileTypeRegistry().InfoForFourCC(static_cast<std::int32_t>(Code(code))).mShortName;
}

// Google Test builds a new fixture for each test, so every test starts with its own FileDbBuilder,
// with its own database and temporary folder. The helpers read rows with raw SQL so that tests can
// check what the API under test has stored.
class FileRowsTest : public ::testing::Test {
protected:
    // Returns the database owned by the db member, so the reference is valid for the whole test.
    TTestFileDatabase& Db() { return db.Database(); }

    // A real file below the temporary folder (its folders made).
    std::string MakeFile(const std::string& relative, const std::string& content = "data") {
        // Parent folders are made first because std::ofstream does not create folders. The default
        // content "data" is four bytes, which is the mSize expected later.
        const std::string path = db.Dir().file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << content;
        return path;
    }
    // Creates the folder and any missing parents on disk only; it adds no database row.
    std::string MakeFolder(const std::string& relative) {
        const std::string path = db.Dir().file(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    // The table name is pasted into the SQL, so only fixed names from the tests belong here.
    long long Count(const std::string& table) { return db.Scalar("SELECT count(*) FROM " + table); }
    // The column name is pasted into the SQL and the file id is bound as ?1; the result is that
    // column's value for one row.
    long long Column(const std::string& column, int fileId) {
        return db.Scalar("SELECT " + column + " FROM files WHERE file_id = ?1",
                         {std::int64_t{fileId}});
    }
    // KAncestorMismatchSql counts disagreeing rows, so any non-zero count fails. EXPECT is used
    // instead of ASSERT so that the test keeps running and reports further checks.
    void ExpectAncestorsInvariant() { EXPECT_EQ(db.Scalar(KAncestorMismatchSql), 0); }
    // The number of ancestor rows of one file. Tests compare it with the count of a known row, so
    // depth changes can be checked without absolute numbers.
    long long AncestorCount(int fileId) {
        return db.Scalar("SELECT count(*) FROM ancestors WHERE file_id = ?1",
                         {std::int64_t{fileId}});
    }
    // Follows files.aggr_id to the search_aggregation row with that rowid and returns its sys
    // text.
    std::string SysOf(int fileId) {
        return db.Text("SELECT s.sys FROM search_aggregation AS s JOIN files AS f "
                       "ON f.aggr_id = s.rowid WHERE f.file_id = ?1",
                       {std::int64_t{fileId}});
    }
    // The same join as SysOf, but it returns the tags text.
    std::string TagsOf(int fileId) {
        return db.Text("SELECT s.tags FROM search_aggregation AS s JOIN files AS f "
                       "ON f.aggr_id = s.rowid WHERE f.file_id = ?1",
                       {std::int64_t{fileId}});
    }

    // Owns the database and the temporary folder; every helper above works through it.
    FileDbBuilder db;
};

// ---- Path resolution ----

TEST_F(FileRowsTest, FilesAndFoldersRoundTripWithAndWithoutTheExistenceCheck) {
    // Covers three kinds of path: a file, a folder that exists only as the file's parent, and an
    // empty folder that contains nothing.
    const std::string kick = MakeFile("Music/Drums/Kick.wav");
    const std::string drums = db.Dir().file("Music/Drums");
    const std::string empty = MakeFolder("Music/Empty Folder");
    for (const std::string& path : {kick, drums, empty}) {
        // Each path is added and then resolved both ways: path to id, and id back to the same
        // native path.
        const int id = Db().AddOrUpdateFile(Path(path), std::nullopt);
        ASSERT_GT(id, 0) << path;
        ExpectAncestorsInvariant();
        EXPECT_EQ(Db().FileIdFromPath(Path(path)), id) << path;
        // While the entry exists on disk, the path is the same with and without the existence
        // check.
        for (const bool check : {false, true}) {
            const TFileLocation location = Db().PathFromFileId(id, check);
            EXPECT_EQ(location.mPath.native(), path) << check;
        }
    }
    const TFileLocation folder = Db().PathFromFileId(Db().FileIdFromPath(Path(drums)), true);
    // For a folder, the existence check reports a fixed file type value.
    EXPECT_EQ(folder.mFileType, 71);
    const TFileLocation file = Db().PathFromFileId(Db().FileIdFromPath(Path(kick)), true);
    // The four bytes are the default "data" content written by MakeFile.
    EXPECT_EQ(file.mSize, 4);

    // Gone from disk: only the check notices.
    const int kickId = Db().FileIdFromPath(Path(kick));
    // After the file is removed, the checked lookup returns an empty path, while the unchecked one
    // still returns the stored path, because it does not look at the disk.
    std::filesystem::remove(kick);
    EXPECT_TRUE(Db().PathFromFileId(kickId, true).mPath.empty());
    EXPECT_EQ(Db().PathFromFileId(kickId, false).mPath.native(), kick);
    // Replaced by a folder: the wrong kind with the check.
    std::filesystem::create_directory(kick);
    // A folder now sits where the row records a file, so the checked lookup rejects it even though
    // something exists at that path.
    EXPECT_TRUE(Db().PathFromFileId(kickId, true).mPath.empty());
}

// The file exists on disk, but no root row exists yet, so the lookup finds nothing and adds no
// row.
TEST_F(FileRowsTest, MissingRowsGiveZeroAndLookupsCreateNothing) {
    const std::string kick = MakeFile("Music/Drums/Kick.wav");
    // No root row yet.
    EXPECT_EQ(Db().FileIdFromPath(Path(kick)), 0);
    EXPECT_EQ(Count("files"), 0);

    // The row count is taken after the add, so the lookups that follow can be shown to create no
    // rows.
    const int kickId = Db().AddOrUpdateFile(Path(kick), std::nullopt);
    const long long rows = Count("files");
    // The same leaf name below a folder that has no row.
    MakeFile("Music/Other/Kick.wav");
    // Music/Other has no row, so the lookup fails even though the leaf name Kick.wav exists under
    // Drums.
    EXPECT_EQ(Db().FileIdFromPath(Path(db.Dir().file("Music/Other/Kick.wav"))), 0);
    // Names compare exactly.
    EXPECT_EQ(Db().FileIdFromPath(Path(db.Dir().file("Music/Drums/kick.wav"))), 0);
    // No keyword rows exist, so a keyword lookup gives 0 instead of creating rows.
    EXPECT_EQ(Db().FindKeywordFileId(TString("Drums|Kick")), 0);
    // Id 0, and an id well past any row (kickId + 100), both give an empty path instead of
    // throwing.
    EXPECT_TRUE(Db().PathFromFileId(0, false).mPath.empty());
    EXPECT_TRUE(Db().PathFromFileId(kickId + 100, false).mPath.empty());
    // None of the failed lookups above added a row.
    EXPECT_EQ(Count("files"), rows);

    // A deleted row.
    db.Exec("DELETE FROM files WHERE file_id = ?1", {std::int64_t{kickId}});
    // Once the row is deleted with raw SQL, the id no longer resolves, even though the file is
    // still on disk.
    EXPECT_TRUE(Db().PathFromFileId(kickId, false).mPath.empty());
}

TEST_F(FileRowsTest, IdentityWalkAndStrategies) {
    const std::string kick = MakeFile("Music/Drums/Kick.wav");
    const int kickId = Db().AddOrUpdateFile(Path(kick), std::nullopt);
    const int drumsId = Db().FileIdFromPath(Path(db.Dir().file("Music/Drums")));
    // This is an output parameter; FindRootFileId fills it and returns whether a row was found.
    std::int32_t rootId = 0;
    TResourceIdentity root;
    // The parent lookup of a root identity gives back the root row itself, which the next two
    // checks show.
    root.mRoot = TString("/");
    ASSERT_TRUE(Db().FindRootFileId(root, rootId));
    EXPECT_EQ(Db().FindParentFileId(root), rootId);

    // The name strategy resolves a folder identity, a file identity and a path under a folder that
    // has no row; the last one gives 0.
    TFileDatabase::TFileNameResourceIdentityStrategy byName(Db());
    EXPECT_EQ(byName.Find(TResourceIdentity::ForFolderPath(Path(db.Dir().file("Music/Drums")))),
              drumsId);
    EXPECT_EQ(byName.Find(TResourceIdentity::FromPath(Path(kick), 1)), kickId);
    EXPECT_EQ(
        byName.Find(TResourceIdentity::FromPath(Path(db.Dir().file("Music/None/Kick.wav")), 1)), 0);

    const TPluginDescription plugin{TString("Roomlet"), TString("Effects"),
                                    TString("device:vst3:audiofx:Roomlet"), TString()};
    const int pluginId = Db().AddOrUpdatePlugin(plugin);
    // Both plug-in strategies are bound to a device identifier. Only the one matching the stored
    // identifier finds the row; the other one gives 0.
    TFileDatabase::TPluginResourceIdentityStrategy sameDevice(Db(), plugin.mDeviceIdentifier);
    TFileDatabase::TPluginResourceIdentityStrategy otherDevice(Db(),
                                                               TString("device:vst:audiofx:Other"));
    EXPECT_EQ(sameDevice.Find(TResourceIdentity::ForPlugin(plugin)), pluginId);
    EXPECT_EQ(otherDevice.Find(TResourceIdentity::ForPlugin(plugin)), 0);

    TPackInfo pack;
    pack.mName = TString("Grand Piano");
    pack.mFileType = SFourCC("apck");
    const int packId = Db().AddOrUpdatePack(pack);
    // Pack strategies are bound to a four-character type, so the same pack name is found only
    // under the type it was stored with.
    TFileDatabase::TPackResourceIdentityStrategy available(Db(), SFourCC("apck"));
    TFileDatabase::TPackResourceIdentityStrategy unavailable(Db(), SFourCC("upck"));
    EXPECT_EQ(available.Find(TResourceIdentity::ForPack(pack.mName, SFourCC("apck"))), packId);
    EXPECT_EQ(unavailable.Find(TResourceIdentity::ForPack(pack.mName, SFourCC("upck"))), 0);
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, FindOrCreateRootFileIdMakesOneRow) {
    TResourceIdentity identity = TResourceIdentity::ForKeyword(TString("Drums"));
    {
        // Both calls run inside one transaction that is committed explicitly; the second call must
        // find the row created by the first.
        kestrun::database::Transaction guard = Db().BeginTransaction();
        const int first = Db().FindOrCreateRootFileId(identity);
        EXPECT_EQ(Db().FindOrCreateRootFileId(identity), first);
        CommitTransactionOrThrow(guard);
    }
    // The keyword root row has parent 0, the folder type, zero date and size, flags 3 and the name
    // "<keywords>".
    EXPECT_EQ(db.Text("SELECT parent_id || ' ' || file_type || ' ' || mod_date || ' ' || "
                      "file_size || ' ' || flags || ' ' || name FROM files"),
              "0 " + std::to_string(KFolderTypeCode) + " 0 0 3 <keywords>");
    EXPECT_EQ(Count("files"), 1);
    // A root row, whose parent_id is 0, has no ancestor pairs.
    EXPECT_EQ(Count("ancestors"), 0);
}

TEST_F(FileRowsTest, BelowLibraryRoots) {
    // Registers the temporary folder as a place of kind 0, so files below it count as being below
    // the library roots.
    const int place = db.Place(db.Dir().str(), 0);
    const int kick = Db().AddOrUpdateFile(Path(MakeFile("Kick.wav")), std::nullopt);
    // Only rows strictly below the place count: the file does, but neither the database root nor
    // the place row itself does.
    EXPECT_TRUE(Db().IsFileBelowLibraryRoots(kick));
    EXPECT_FALSE(Db().IsFileBelowLibraryRoots(db.Root()));
    EXPECT_FALSE(Db().IsFileBelowLibraryRoots(place));

    const int pluginId = Db().AddOrUpdatePlugin(
        {TString("Synth"), TString(), TString("device:vst3:instr:Synth"), TString()});
    // A plug-in row is not below any root until a places row of folder_kind 10 is inserted for the
    // "<plugins>" row; after that it is.
    EXPECT_FALSE(Db().IsFileBelowLibraryRoots(pluginId));
    db.Exec("INSERT INTO places (file_id, folder_kind, name) SELECT file_id, 10, 'Plug-Ins' "
            "FROM files WHERE name = '<plugins>'");
    EXPECT_TRUE(Db().IsFileBelowLibraryRoots(pluginId));
}

// ---- Adding and updating ----

TEST_F(FileRowsTest, FileBelowThreeMissingFoldersMakesTheChain) {
    // Adds flag values 32 and 128 to the place, so the test can check which parent flags new rows
    // take over.
    const int place = db.Place(db.Dir().str(), 0);
    db.Exec("UPDATE files SET flags = flags | 32 | 128 WHERE file_id = ?1", {std::int64_t{place}});
    const std::string path = MakeFile("A/B/C/Kick.wav");
    // A, B and C have no rows yet, so adding the file must create all three folders.
    const int kick = Db().AddOrUpdateFile(Path(path), std::nullopt);
    ExpectAncestorsInvariant();

    const long long placeAncestors = AncestorCount(place);
    // If the place has P ancestors, then A has P+1 (the place), B has P+2, C has P+3 and Kick has
    // P+4.
    EXPECT_EQ(AncestorCount(kick), placeAncestors + 4);
    const int c = Db().FileIdFromPath(Path(db.Dir().file("A/B/C")));
    EXPECT_EQ(AncestorCount(c), placeAncestors + 3);
    for (const char* folder : {"A", "A/B", "A/B/C"}) {
        const int id = Db().FileIdFromPath(Path(db.Dir().file(folder)));
        ASSERT_GT(id, 0) << folder;
        EXPECT_EQ(Column("file_type", id), KFolderTypeCode) << folder;
        EXPECT_EQ(Column("place_id", id), place) << folder;
        // The parent's flags without the outdated bit.
        EXPECT_EQ(Column("flags", id), 3 | 32) << folder;
    }
    // The file gets the same 3|32 = 35 as the new folders: the place's 32 is kept and its 128 is
    // not.
    EXPECT_EQ(Column("flags", kick), 3 | 32);
    EXPECT_EQ(Column("place_id", kick), place);
    // The database root has no place and no ancestors, while everything under the place points to
    // it.
    EXPECT_EQ(Column("place_id", db.Root()), 0);
    EXPECT_EQ(AncestorCount(db.Root()), 0);
    // The new parent folder takes the file's date.
    EXPECT_EQ(Column("mod_date", c), Column("mod_date", kick));
}

TEST_F(FileRowsTest, FlagsArgumentOfANewRow) {
    // Creates the parent folder row that the direct InsertFile calls below need.
    const int folder = db.FolderPath("/Music");
    struct Case {
        const char* name;
        TFileDatabase::TFlagsArgument flags;
        long long stored;
    };
    // The cases give the stored values: {0,false} stores 3, {0,true} stores 0, and {128|32|1 =
    // 161, true} stores 33, which is 161 without 128.
    for (const Case& c : {Case{"a.wav", {0, false}, 3}, Case{"b.wav", {0, true}, 0},
                          Case{"c.wav", {128 | 32 | 1, true}, 33}}) {
        // Each insert runs in its own transaction and is committed before its columns are read.
        kestrun::database::Transaction guard = Db().BeginTransaction();
        const int id = Db().InsertFile(0, folder, TString(c.name), 7, 8, SFourCC("wav-"), c.flags,
                                       std::nullopt);
        CommitTransactionOrThrow(guard);
        EXPECT_EQ(Column("flags", id), c.stored) << c.name;
        // A row inserted without metadata has scanner_version 0.
        EXPECT_EQ(Column("scanner_version", id), 0) << c.name;
    }
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, ScannerVersionsOnUpdate) {
    const std::string path = MakeFile("Kick.wav");
    // A reader version of 4 in the metadata becomes the row's scanner_version.
    const int id = Db().AddOrUpdateFile(Path(path), MetadataOf({}, {}, 4));
    EXPECT_EQ(Column("scanner_version", id), 4);
    // Sets bit 128 so the next update can be shown to clear it.
    db.Exec("UPDATE files SET flags = flags | 128 WHERE file_id = ?1", {std::int64_t{id}});
    // Updating with reader version -1 returns the same id and keeps scanner_version 4, but clears
    // bit 128.
    EXPECT_EQ(Db().AddOrUpdateFile(Path(path), MetadataOf({{"titl", "x"}}, {}, -1)), id);
    EXPECT_EQ(Column("scanner_version", id), 4);
    EXPECT_EQ(Column("flags", id) & 128, 0);
    // A non-negative reader version replaces the stored one.
    EXPECT_EQ(Db().AddOrUpdateFile(Path(path), MetadataOf({}, {}, 5)), id);
    EXPECT_EQ(Column("scanner_version", id), 5);
    EXPECT_EQ(Db().GetScannerVersion(id), 5);
    // For an unknown id the getters return -1, KNoTypeCode and 0 instead of throwing.
    EXPECT_EQ(Db().GetScannerVersion(id + 99), -1);
    EXPECT_EQ(Db().GetFileType(id), SFourCC("wav-"));
    EXPECT_EQ(Db().GetFileType(id + 99), KNoTypeCode);
    EXPECT_EQ(Db().GetFileFlags(id + 99), 0);
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, DerivedColumnsAndSubtype) {
    const std::string path = MakeFile("Rack.kdg");
    // The subtype and device columns are derived from these metadata keys; device_id takes the
    // DvId value, not the DvCI value.
    const Metadata group = MetadataOf({{"DvId", "device:kestrun:instr:InstrumentGroupDevice"},
                                       {"DvCI", "device:kestrun:instr:DrumGroupDevice"},
                                       {"DvTy", "Instrument"}});
    const int id = Db().AddOrUpdateFile(Path(path), group);
    EXPECT_EQ(Column("subtype", id), SFourCC("tkdp"));
    EXPECT_EQ(Column("device_type", id), 1);
    EXPECT_EQ(Column("device_arch", id), 1);
    EXPECT_EQ(db.Text("SELECT device_id FROM files WHERE file_id = ?1", {std::int64_t{id}}),
              "device:kestrun:instr:InstrumentGroupDevice");

    Metadata backup = group;
    // Adding the integer key DoBc = 1 to the same metadata changes the derived subtype on the next
    // update.
    backup.addValue(makeMetadataKeyId("DoBc"), std::int64_t{1});
    Db().AddOrUpdateFile(Path(path), backup);
    EXPECT_EQ(Column("subtype", id), SFourCC("kvsB"));

    // RecomputeSubtype reads the stored metadata back.
    db.Exec("UPDATE files SET subtype = 0 WHERE file_id = ?1", {std::int64_t{id}});
    Db().RefreshSubtypeAndDevices(id);
    EXPECT_EQ(Column("subtype", id), SFourCC("kvsB"));
    // An unknown id must go through without throwing.
    Db().RefreshSubtypeAndDevices(id + 99);
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, VisibilityMasks) {
    // A new folder whose metadata hides it keeps flag 2.
    const std::string hiddenPath = MakeFolder("Hidden");
    // A FoHC value in the metadata of a new folder gives flags 2 instead of the usual 3.
    const int hidden = Db().AddOrUpdateFile(Path(hiddenPath), MetadataOf({}, {{"FoHC", 1}}));
    EXPECT_EQ(Column("flags", hidden), 2);

    // Updates: a mask that leaves bit 2 sets only this row's bits; one that leaves no bit hides
    // the subtree.
    const int folder = Db().AddOrUpdateFile(Path(MakeFolder("Folder")), std::nullopt);
    // Adding the file creates the Sub folder row as well; Sub is looked up next.
    const int child = Db().AddOrUpdateFile(Path(MakeFile("Folder/Sub/Kick.wav")), std::nullopt);
    const int sub = Db().FileIdFromPath(Path(db.Dir().file("Folder/Sub")));
    const TFileLocation location = Db().PathFromFileId(folder, true);
    // Starting from flags 3 the mask leaves 2 on the folder alone, while Sub and the file keep 3.
    Db().UpdateFile(folder, location, MetadataOf({}, {{"FoHC", 1}}));
    EXPECT_EQ(Column("flags", folder), 2);
    EXPECT_EQ(Column("flags", sub), 3);
    EXPECT_EQ(Column("flags", child), 3);

    // Starting from flags 1 the same mask leaves neither low bit, so the folder, Sub and the file
    // all lose bits 1 and 2.
    db.Exec("UPDATE files SET flags = 1 WHERE file_id = ?1", {std::int64_t{folder}});
    Db().UpdateFile(folder, location, MetadataOf({}, {{"FoHC", 1}}));
    EXPECT_EQ(Column("flags", folder) & 3, 0);
    EXPECT_EQ(Column("flags", sub) & 3, 0);
    EXPECT_EQ(Column("flags", child) & 3, 0);

    // Without a mask the visibility stays.
    Db().UpdateFile(folder, location, std::nullopt);
    // An update with no metadata keeps the hidden state instead of restoring it.
    EXPECT_EQ(Column("flags", folder) & 3, 0);
    // Adding again under a hidden parent hides the updated row as well.
    db.Exec("UPDATE files SET flags = 3 WHERE file_id = ?1", {std::int64_t{child}});
    // The raw update set the file back to 3, but re-adding it under the hidden Sub clears its bits
    // again.
    Db().AddOrUpdateFile(Path(db.Dir().file("Folder/Sub/Kick.wav")), std::nullopt);
    EXPECT_EQ(Column("flags", child) & 3, 0);
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, SetVisibilityFlagsOnTreesAndEverything) {
    const int folder = Db().AddOrUpdateFile(Path(MakeFolder("Folder")), std::nullopt);
    const int info =
        Db().AddOrUpdateFile(Path(MakeFolder("Folder/Kestrun Folder Info")), std::nullopt);
    const int inner = Db().AddOrUpdateFile(
        Path(MakeFile("Folder/Kestrun Folder Info/Properties.cfg")), std::nullopt);
    const int kick = Db().AddOrUpdateFile(Path(MakeFile("Folder/Kick.wav")), std::nullopt);
    // Value 0 clears the low two bits on the folder and on every row below it.
    Db().SetVisibilityFlags(folder, 0);
    for (const int id : {folder, info, inner, kick}) {
        EXPECT_EQ(Column("flags", id) & 3, 0) << id;
    }
    // Value 7 gives 3 on the folder and on Kick.wav, while the "Kestrun Folder Info" folder and
    // its file keep 0.
    Db().SetVisibilityFlags(folder, 7);
    EXPECT_EQ(Column("flags", folder) & 3, 3);
    EXPECT_EQ(Column("flags", kick) & 3, 3);
    EXPECT_EQ(Column("flags", info) & 3, 0);
    EXPECT_EQ(Column("flags", inner) & 3, 0);
    // Id 0 applies the value to every row in the table, so all rows end with flags & 3 equal to 2.
    Db().SetVisibilityFlags(0, 2);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE flags & 3 <> 2"), 0);
}

TEST_F(FileRowsTest, DeviceRowsAreShared) {
    const char* id = "device:vst3:instr:Synth";
    // File a names the same identifier under both DvId and DvCI, yet it gets a single link, and
    // both files share a single devices row.
    const int a =
        Db().AddOrUpdateFile(Path(MakeFile("a.kdv")), MetadataOf({{"DvId", id}, {"DvCI", id}}));
    const int b = Db().AddOrUpdateFile(Path(MakeFile("b.kdv")), MetadataOf({{"DvId", id}}));
    EXPECT_EQ(Count("devices"), 1);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM file_devices WHERE file_id = ?1", {std::int64_t{a}}),
              1);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM file_devices WHERE file_id = ?1", {std::int64_t{b}}),
              1);
    // Without the device in the metadata the link goes; the device row stays for the clean-up.
    Db().AddOrUpdateFile(Path(db.Dir().file("b.kdv")), MetadataOf({{"titl", "x"}}));
    // Re-adding b without DvId removes its link, but the devices row stays, as the count that
    // follows shows.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM file_devices WHERE file_id = ?1", {std::int64_t{b}}),
              0);
    EXPECT_EQ(Count("devices"), 1);
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, PacksWithTheirMetadata) {
    TPackInfo pack;
    pack.mName = TString("Grand Piano");
    pack.mUniqueId = TString("www.example.org:piano");
    pack.mVersion = TString("1.2");
    pack.mFileType = SFourCC("apck");
    // The two sizes are 2^32+5 = 4294967301 and 3·2^33+7 = 25769803783. Both need more than 32
    // bits, so they check that integers are stored at full width.
    pack.mDownloadSize = (std::int64_t{1} << 32) + 5;
    pack.mInstallationSize = (std::int64_t{3} << 33) + 7;
    pack.mPageUrl = TUri(TString("https://example.org/piano"));
    const int id = Db().AddOrUpdatePack(pack);
    // The second argument is false, so all stored values are returned, not only the kept keys.
    const std::optional<Metadata> stored = Db().GetMetadataValuesForFile(id, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->values<std::int64_t>(makeMetadataKeyId("PaDS")),
              std::set<std::int64_t>{(std::int64_t{1} << 32) + 5});
    EXPECT_EQ(stored->values<std::int64_t>(makeMetadataKeyId("PaIS")),
              std::set<std::int64_t>{(std::int64_t{3} << 33) + 7});
    // PaDU is expected to be empty, while the page URL is stored under PaPU.
    EXPECT_TRUE(stored->values<std::string>(makeMetadataKeyId("PaDU")).empty());
    EXPECT_EQ(stored->firstValueOr(makeMetadataKeyId("PaPU"), ""), "https://example.org/piano");
    EXPECT_EQ(stored->firstValueOr(makeMetadataKeyId("PaSr"), ""), "Grand Piano");
    EXPECT_EQ(stored->firstValueOr(makeMetadataKeyId("PaNm"), ""), "Grand Piano");
    EXPECT_EQ(stored->firstValueOr(makeMetadataKeyId("PaId"), ""), "www.example.org:piano");
    EXPECT_TRUE(stored->values<std::string>(makeMetadataKeyId("Anno")).empty());
    // The pack name alone makes up the tags text, with a leading space.
    EXPECT_EQ(TagsOf(id), " Grand Piano");

    // Again: the same row. The unavailable form is a row of its own.
    EXPECT_EQ(Db().AddOrUpdatePack(pack), id);
    pack.mFileType = SFourCC("upck");
    // Only the type changes, yet a second row appears, and both rows sit under "<packs>".
    const int unavailable = Db().AddOrUpdatePack(pack);
    EXPECT_NE(unavailable, id);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE parent_id = "
                        "(SELECT file_id FROM files WHERE name = '<packs>')"),
              2);
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, PluginsWithTheirMetadata) {
    const TPluginDescription plain{TString("Synth"), TString("VST3::Vendor"),
                                   TString("device:vst3:instr:Synth"), TString()};
    const int id = Db().AddOrUpdatePlugin(plain);
    // A plug-in row is stored with scanner_version 8 and the "plug" file type.
    EXPECT_EQ(Column("scanner_version", id), 8);
    EXPECT_EQ(Column("file_type", id), SFourCC("plug"));
    EXPECT_EQ(Column("device_type", id), 1);
    const std::optional<Metadata> stored = Db().GetMetadataValuesForFile(id, false);
    ASSERT_TRUE(stored);
    // The fourth member is empty, so no Keyw value is stored.
    EXPECT_TRUE(stored->values<std::string>(makeMetadataKeyId("Keyw")).empty());
    EXPECT_EQ(stored->firstValueOr(makeMetadataKeyId("DvVP"), ""), "VST3::Vendor");
    // The plug-in's folders come from its scope.
    EXPECT_EQ(db.Text("SELECT name FROM files WHERE file_id = (SELECT parent_id FROM files "
                      "WHERE file_id = ?1)",
                      {std::int64_t{id}}),
              "Vendor");
    // The sys text is made of the name, the type's short name, the device kind text and the
    // category.
    EXPECT_EQ(SysOf(id), "Synth " + ShortNameOf("plug") + " Instrument VST3::Vendor");

    // The same name with another device identifier is another row; a vendor gives a keyword.
    const TPluginDescription other{TString("Synth"), TString("VST3::Vendor"),
                                   TString("device:vst:instr:Synth"), TString("Maker")};
    // A non-empty fourth member creates a "Creator|Maker" keyword row and assigns it to the new
    // plug-in row.
    const int otherId = Db().AddOrUpdatePlugin(other);
    EXPECT_NE(otherId, id);
    const int keyword = Db().FindKeywordFileId(TString("Creator|Maker"));
    EXPECT_GT(keyword, 0);
    EXPECT_EQ(db.Scalar("SELECT keyw_id FROM keywords WHERE file_id = ?1", {std::int64_t{otherId}}),
              keyword);
    // Adding the first description again returns its original id, so the second row did not
    // replace it.
    EXPECT_EQ(Db().AddOrUpdatePlugin(plain), id);
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, UpdateFileWithMetadataReplacesEveryOtherKey) {
    const std::string song = MakeFile("Song.kvs");
    const std::string sample = MakeFile("Samples/Kick.wav");
    const int id = Db().AddOrUpdateFile(Path(song), MetadataOf({{"titl", "Deep"}}));
    // The sample path has no row yet; listing it makes one, and its id is stored as an integer
    // under KvIS.
    Db().UpdateFileWithMetadata(Path(song), TString("cloud"), 1700000000, TString("song-1"),
                                TString("hash-1"), true,
                                {{Path(sample), makeMetadataKeyId("KvIS")}});
    const int sampleId = Db().FileIdFromPath(Path(sample));
    ASSERT_GT(sampleId, 0);
    const std::optional<Metadata> stored = Db().GetMetadataValuesForFile(id, false);
    ASSERT_TRUE(stored);
    // The earlier titl value is gone: only the three keys written by this call remain.
    EXPECT_EQ(stored->mValues.size(), 3u);
    EXPECT_EQ(stored->firstValueOr(makeMetadataKeyId("CcSI"), ""), "song-1");
    EXPECT_EQ(stored->firstValueOr(makeMetadataKeyId("CcHI"), ""), "hash-1");
    EXPECT_EQ(stored->values<std::int64_t>(makeMetadataKeyId("KvIS")),
              std::set<std::int64_t>{sampleId});
    // The edit source, the edit number and bit 256 are written; the bit is set because the boolean
    // argument was true.
    EXPECT_EQ(db.Text("SELECT edit_source || ' ' || edit_date || ' ' || (flags & 256) "
                      "FROM files WHERE file_id = ?1",
                      {std::int64_t{id}}),
              "cloud 1700000000 256");
    // With the boolean false, bit 256 is cleared again.
    Db().UpdateFileWithMetadata(Path(song), TString("cloud"), 5, TString("song-1"),
                                TString("hash-1"), false, {});
    EXPECT_EQ(Column("flags", id) & 256, 0);
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, VirtualFolderMarks) {
    // Two places, of kinds 0 and 1. Only files under the kind-0 place are later marked.
    const int library = db.Place(db.Dir().file("Library"), 0);
    const int user = db.Place(db.Dir().file("User"), 1);
    const int kick = Db().AddOrUpdateFile(Path(MakeFile("Library/Drums/Kick.wav")), std::nullopt);
    const int drums = Db().FileIdFromPath(Path(db.Dir().file("Library/Drums")));
    const int set = Db().AddOrUpdateFile(Path(MakeFile("Library/Song.kvs")), std::nullopt);
    const int snare = Db().AddOrUpdateFile(Path(MakeFile("Library/Other/Snare.wav")), std::nullopt);
    const int userKick = Db().AddOrUpdateFile(Path(MakeFile("User/Kick.wav")), std::nullopt);
    ASSERT_GT(library, 0);
    ASSERT_GT(user, 0);

    // Marking from the Drums folder sets 512 only on files below it, so the snare in Other is left
    // alone.
    Db().MarkFilesForVirtualFolderReconsideration(drums);
    EXPECT_EQ(Column("flags", kick) & 512, 512);
    EXPECT_EQ(Column("flags", snare) & 512, 0);
    // Id 0 marks across the kind-0 place, but the set file, the Drums folder row and the file
    // under the kind-1 place are not marked.
    Db().MarkFilesForVirtualFolderReconsideration(0);
    EXPECT_EQ(Column("flags", snare) & 512, 512);
    EXPECT_EQ(Column("flags", set) & 512, 0);
    EXPECT_EQ(Column("flags", drums) & 512, 0);
    EXPECT_EQ(Column("flags", userKick) & 512, 0);
    // Resetting clears the mark on that one row only.
    Db().ResetVirtualFolderReconsiderationFlag(kick);
    EXPECT_EQ(Column("flags", kick) & 512, 0);
}

TEST_F(FileRowsTest, AddOrUpdateChildFileAndRecords) {
    const std::string path = MakeFile("Music/Kick.wav", "12345");
    const int music = Db().AddOrUpdateFile(Path(db.Dir().file("Music")), std::nullopt);
    // Adds by parent id and leaf name instead of by path; the second call, with a new time and
    // title, must update the same row.
    const int id =
        Db().AddOrUpdateChildFile(music, TString("Kick.wav"), 11, 5, TFileDatabase::TFileTypeId{1},
                                  {3, true}, MetadataOf({{"titl", "Deep"}}, {}, 3));
    EXPECT_EQ(Db().AddOrUpdateChildFile(music, TString("Kick.wav"), 12, 5,
                                        TFileDatabase::TFileTypeId{1}, {3, true},
                                        MetadataOf({{"titl", "Deeper"}}, {}, 3)),
              id);
    // Loading by path returns the row id, the stored path, the newer modification time 12, reader
    // version 3 and the newer title.
    const TFileRecord record = Db().LoadFileRecord(Path(path));
    EXPECT_EQ(record.mFileId, id);
    EXPECT_EQ(record.mLocation.mPath.native(), path);
    EXPECT_EQ(record.mLocation.mModificationTime, 12);
    ASSERT_TRUE(record.mMetadata);
    EXPECT_EQ(record.mMetadata->mReaderVersion, 3);
    EXPECT_EQ(record.mMetadata->firstValueOr(makeMetadataKeyId("titl"), ""), "Deeper");
    // A path without a row gives a record with no metadata.
    EXPECT_FALSE(Db().LoadFileRecord(Path(db.Dir().file("Music/None.wav"))).mMetadata);

    // use_count is set with raw SQL, so GetUserData can be shown to read it back.
    db.Exec("UPDATE files SET use_count = 4, colors = 5 WHERE file_id = ?1", {std::int64_t{id}});
    Db().WriteMetadata(id, MetadataOf({{"titl", "Deep"}, {"UKey", "Drums"}}));
    const std::optional<TFileUserData> user = Db().GetUserData(Path(path));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->mUseCount, 4);
    EXPECT_EQ(user->mPath.native(), path);
    // Only the kept key; the title is transient.
    ASSERT_EQ(user->mUserMetadata.mChanges.size(), 1u);
    // A path without a row gives no user data.
    EXPECT_FALSE(Db().GetUserData(Path(db.Dir().file("Music/None.wav"))));
    ExpectAncestorsInvariant();
}

TEST_F(FileRowsTest, RelativePathsAddNothing) {
    // A relative path and a keyword of only a space both return 0, and no rows are made, not even
    // root rows.
    EXPECT_EQ(Db().AddOrUpdateFile(Path("relative/Kick.wav"), std::nullopt), 0);
    EXPECT_EQ(Db().AddOrUpdateKeyword(TString(" ")), 0);
    EXPECT_EQ(Count("files"), 0);
}

// ---- Metadata and search rows ----

TEST_F(FileRowsTest, SearchTexts) {
    // The expected sys texts are built from this short name, so they hold for whatever the
    // registry returns.
    const std::string shortName = ShortNameOf("wav-");
    struct Case {
        const char* label;
        Metadata metadata;
        std::string sys;
        std::string tags;
    };
    // Tags list values with a leading space, in the order shown: title before year, annotation
    // before author. DvId alone adds nothing, while DvTy and DvVP are appended to sys.
    const std::vector<Case> cases{
        {"title before year", MetadataOf({{"titl", "Deep"}, {"year", "2004"}}), "Bass " + shortName,
         " Deep 2004"},
        {"annotation before author", MetadataOf({{"Anno", "x"}, {"auth", "y"}}),
         "Bass " + shortName, " x y"},
        {"no tag keys", MetadataOf({{"DvId", "device:vst3:instr:S"}}), "Bass " + shortName, ""},
        {"device texts", MetadataOf({{"DvTy", "Instrument"}, {"DvVP", "VST3::Maker"}}),
         "Bass " + shortName + " Instrument VST3::Maker", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "case" + std::to_string(index++) + "/Bass.wav";
        const int id = Db().AddOrUpdateFile(Path(MakeFile(name)), c.metadata);
        // The file's name is the leaf "Bass.wav"; the search texts are built from the row name.
        const std::string expectedSys = "Bass.wav" + c.sys.substr(4);
        EXPECT_EQ(SysOf(id), expectedSys) << c.label;
        EXPECT_EQ(TagsOf(id), c.tags) << c.label;
        // The text builder is also called directly with "Bass", so it is checked apart from the
        // row name.
        EXPECT_EQ(SSearchSysText(TString("Bass"), shortName.c_str(), c.metadata).ToStdString(),
                  c.sys)
            << c.label;
        // Each row written with metadata records md_version 11.
        EXPECT_EQ(Column("md_version", id), 11) << c.label;
    }
    // With no short name and no metadata, sys is just the name, and tags are empty.
    EXPECT_EQ(SSearchSysText(TString("Bass"), nullptr, std::nullopt).ToStdString(), "Bass");
    EXPECT_EQ(SSearchTagsText(std::nullopt).ToStdString(), "");
}

TEST_F(FileRowsTest, WritingTheSameMetadataTwice) {
    const int id = Db().AddOrUpdateFile(Path(MakeFile("Kick.wav")),
                                        MetadataOf({{"titl", "Deep"}, {"auth", "Me"}}));
    // Metadata rows are listed in sorted order, so the text can be compared exactly after the
    // second write.
    const std::string rows = db.Text("SELECT group_concat(key || ':' || value_id) FROM "
                                     "(SELECT * FROM metadata ORDER BY key, value_id)");
    const long long values = Count("metadata_values");
    const long long searchRows = Count("search_aggregation");
    const long long aggrId = Column("aggr_id", id);
    Db().AddOrUpdateFile(Path(db.Dir().file("Kick.wav")),
                         MetadataOf({{"titl", "Deep"}, {"auth", "Me"}}));
    EXPECT_EQ(db.Text("SELECT group_concat(key || ':' || value_id) FROM "
                      "(SELECT * FROM metadata ORDER BY key, value_id)"),
              rows);
    EXPECT_EQ(Count("metadata_values"), values);
    // The metadata rows and values stay the same, but each write adds a search row and moves
    // aggr_id to it, and the old search row is still counted.
    EXPECT_EQ(Count("search_aggregation"), searchRows + 1);
    EXPECT_NE(Column("aggr_id", id), aggrId);
}

TEST_F(FileRowsTest, IntegersAboveThirtyTwoBitsAndTransientKeys) {
    const std::int64_t big = (std::int64_t{1} << 32) + 5;
    const int id = Db().AddOrUpdateFile(
        Path(MakeFile("Kick.wav")),
        MetadataOf({{"titl", "Deep"}, {"UKey", "Drums"}}, {{"PaDS", big}, {"clty", -3}}));
    const std::optional<Metadata> all = Db().GetMetadataValuesForFile(id, false);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->values<std::int64_t>(makeMetadataKeyId("PaDS")), std::set<std::int64_t>{big});
    EXPECT_EQ(all->values<std::int64_t>(makeMetadataKeyId("clty")), std::set<std::int64_t>{-3});
    EXPECT_EQ(all->mValues.size(), 4u);
    // With true, only the kept key UKey comes back; the other three are not returned.
    const std::optional<Metadata> kept = Db().GetMetadataValuesForFile(id, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->mValues.size(), 1u);
    EXPECT_EQ(kept->firstValueOr(makeMetadataKeyId("UKey"), ""), "Drums");
    // An unknown id gives no metadata at all, not an empty set.
    EXPECT_FALSE(Db().GetMetadataValuesForFile(id + 99, false));
}

TEST_F(FileRowsTest, ApplyMetadataChanges) {
    const int id = Db().AddOrUpdateFile(Path(MakeFile("Kick.wav")), MetadataOf({{"titl", "Deep"}}));
    const long long searchRows = Count("search_aggregation");
    MetadataChanges same;
    same.addValue(makeMetadataKeyId("titl"), std::string("Deep"));
    // A change that matches what is stored reports nothing changed and adds no search row.
    EXPECT_TRUE(Db().ApplyMetadataChanges(id, same).empty());
    EXPECT_EQ(Count("search_aggregation"), searchRows);

    MetadataChanges change;
    // Deleting every titl value before adding one replaces the title instead of giving it a second
    // value.
    change.deleteAllForKey(makeMetadataKeyId("titl"));
    change.addValue(makeMetadataKeyId("titl"), std::string("Deeper"));
    change.addValue(makeMetadataKeyId("DvId"), std::string("device:vst3:instr:Synth"));
    EXPECT_FALSE(Db().ApplyMetadataChanges(id, change).empty());
    EXPECT_EQ(Db().GetMetadataValuesForFile(id, false)->firstValueOr(makeMetadataKeyId("titl"), ""),
              "Deeper");
    // The tags and the device link follow the applied change, so the derived rows are refreshed
    // too.
    EXPECT_EQ(TagsOf(id), " Deeper");
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM file_devices WHERE file_id = ?1", {std::int64_t{id}}),
              1);
}

TEST_F(FileRowsTest, UnknownKeyGivesOneLineAndNoRow) {
    const int id = Db().AddOrUpdateFile(Path(MakeFile("Kick.wav")), std::nullopt);
    Metadata metadata = MetadataOf({{"titl", "Deep"}});
    // Zz9z is not a key the database knows, so it is added beside the known titl.
    metadata.addValue(makeMetadataKeyId("Zz9z"), std::string("odd"));
    kestrun_test::LogCapture capture;
    Db().WriteMetadata(id, metadata);
    // The line reports the key as its numeric code, made by makeMetadataKeyId.
    const std::string expected =
        "Database: Unknown metadata key: " + std::to_string(makeMetadataKeyId("Zz9z"));
    int found = 0;
    for (const std::string& line : capture.lines()) {
        found += line.find(expected) != std::string::npos ? 1 : 0;
    }
    // Exactly one matching line is expected, so the unknown key is reported once.
    EXPECT_EQ(found, 1);
    // Only the titl row is stored; the unknown key gets no metadata row.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM metadata WHERE file_id = ?1", {std::int64_t{id}}), 1);
}

TEST_F(FileRowsTest, MatchOnSysFindsWholeNamesAndParts) {
    Db().AddOrUpdateFile(Path(MakeFile("DeepBassLoop.wav")), std::nullopt);
    Db().AddOrUpdateFile(Path(MakeFile("Snare.wav")), std::nullopt);
    // Joins each file to its search row and concatenates the names whose sys text matches the
    // pattern.
    const auto matches = [&](const std::string& pattern) {
        return db.Text("SELECT group_concat(f.name) FROM files AS f JOIN search_aggregation AS s "
                       "ON s.rowid = f.aggr_id WHERE s.sys MATCH ?1",
                       {pattern});
    };
    EXPECT_EQ(matches("deepbassloop"), "DeepBassLoop.wav");
    // Lower-case patterns find whole names and their capitalised parts, such as Bass and Loop
    // inside DeepBassLoop.
    EXPECT_EQ(matches("bass"), "DeepBassLoop.wav");
    EXPECT_EQ(matches("loop"), "DeepBassLoop.wav");
    EXPECT_EQ(matches("snare"), "Snare.wav");
    // A pattern that matches no row gives an empty text.
    EXPECT_EQ(matches("kick"), "");
}

// ---- Keywords ----

TEST_F(FileRowsTest, KeywordRowsAndAssignments) {
    // The path "Drums|Kick" makes three rows in id order: the "<keywords>" folder, then Drums and
    // Kick as keyword rows.
    const int kick = Db().AddOrUpdateKeyword(TString("Drums|Kick"));
    EXPECT_EQ(Count("files"), 3);
    EXPECT_EQ(db.Text("SELECT group_concat(name || ':' || file_type) FROM "
                      "(SELECT * FROM files ORDER BY file_id)"),
              "<keywords>:" + std::to_string(KFolderTypeCode) + ",Drums:" +
                  std::to_string(KKeywordTypeCode) + ",Kick:" + std::to_string(KKeywordTypeCode));
    // Adding the same keyword path again creates no rows and returns the same id.
    EXPECT_EQ(Db().AddOrUpdateKeyword(TString("Drums|Kick")), kick);
    EXPECT_EQ(Count("files"), 3);
    EXPECT_EQ(Db().FindKeywordFileId(TString("Drums|Kick")), kick);
    ExpectAncestorsInvariant();

    const int file = Db().AddOrUpdateFile(Path(MakeFile("Kick.wav")),
                                          MetadataOf({{"UKey", "Drums"}, {"UKey", "Lead"}}));
    const int lead = Db().FindKeywordFileId(TString("Lead"));
    ASSERT_GT(lead, 0);
    // Rewriting the metadata replaces the assignments with Drums and Bass.
    Db().WriteMetadata(file, MetadataOf({{"UKey", "Drums"}, {"UKey", "Bass"}}));
    EXPECT_EQ(db.Text("SELECT group_concat(f.name) FROM keywords AS k JOIN files AS f ON "
                      "f.file_id = k.keyw_id WHERE k.file_id = ?1 ORDER BY f.name",
                      {std::int64_t{file}}),
              "Drums,Bass");
    // The Lead keyword row stays after it is unassigned.
    EXPECT_EQ(Db().FindKeywordFileId(TString("Lead")), lead);
    // File id 0, or an empty keyword text, gives 0.
    EXPECT_EQ(Db().AssignKeyword(0, TString("Drums")), 0);
    EXPECT_EQ(Db().AssignKeyword(file, TString()), 0);
    ExpectAncestorsInvariant();
}

// ---- Failures ----

struct FailureCase {
    // Used as the test-name suffix by the name generator below.
    const char* name;
    // The table on which the trigger rejects inserts.
    const char* table;
};

// Runs each failure case on the same fixture, so every case has its own database.
class AddFailureTest : public FileRowsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AddFailureTest, AFailedAddLeavesNothingBehind) {
    // An existing row with metadata and a device link makes the table counts non-zero, so a
    // leftover row or a lost row shows up in the snapshot.
    Db().AddOrUpdateFile(Path(MakeFile("Old/Kick.wav")),
                         MetadataOf({{"titl", "Old"}, {"DvId", "device:vst3:instr:Old"}}));
    // Records the row counts of the eight tables an add can touch, as one comparable text.
    const auto snapshot = [&] {
        std::string text;
        for (const char* table : {"files", "ancestors", "metadata", "metadata_values",
                                  "search_aggregation", "devices", "file_devices", "keywords"}) {
            text += std::string(table) + "=" + std::to_string(Count(table)) + " ";
        }
        return text;
    };
    const std::string before = snapshot();
    // A temporary trigger aborts every insert into the chosen table, so the add fails partway
    // through, after earlier steps have already written rows.
    db.Exec(std::string("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.") + GetParam().table +
            " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    const Metadata metadata =
        MetadataOf({{"titl", "New"}, {"DvId", "device:vst3:instr:New"}, {"UKey", "Drums|Kick"}});
    // The add must throw TException and undo everything, including the new folders A, B and C.
    EXPECT_THROW(Db().AddOrUpdateFile(Path(MakeFile("A/B/C/New.wav")), metadata), TException);
    // The trigger is dropped so that the retry below can succeed on the same connection.
    db.Exec("DROP TRIGGER injected");
    EXPECT_EQ(snapshot(), before);
    ExpectAncestorsInvariant();
    // The connection is usable afterwards.
    EXPECT_GT(Db().AddOrUpdateFile(Path(db.Dir().file("A/B/C/New.wav")), metadata), 0);
    ExpectAncestorsInvariant();
}

// There are four cases, one for each step that inserts rows: ancestors, keywords, metadata and
// device links. The lambda names each case from its name field.
INSTANTIATE_TEST_SUITE_P(Steps, AddFailureTest,
                         ::testing::Values(FailureCase{"ancestors", "ancestors"},
                                           FailureCase{"keywords", "keywords"},
                                           FailureCase{"metadata", "metadata"},
                                           FailureCase{"device_links", "file_devices"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace filedb_test
