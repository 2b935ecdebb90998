// The sounds, devices and file-kind labels over a real file database: tag folders and their
// sounds, the device list in both forms with its exclusions and direct-match marks, the presets
// of a device, the user's other presets, the coloured core device folders, and the file-kind
// label with the excluded kinds and its per-place rows. Also that the statements run on a file
// migrated from an old version.

#include "FileDbBuilder.h"
#include "MigrationFixtures.h"
#include "RecordTexts.h"

#include <filedb/LabelFileColumns.h>
#include <filedb/LabelSqlBlocks.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/velm_library/LibraryLabels.h>

#include <core/TException.h>
#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using filedb_test::Names;
using filedb_test::Texts;

using filedb_test::FileDbBuilder;
using filedb_test::FileRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr char KDrumGroupId[] = "device:kestrun:instr:DrumGroupDevice";
constexpr char KWobbletId[] = "device:kestrun:instr:Wobblet";
constexpr char KBrasselId[] = "device:kestrun:instr:Brassel";
constexpr std::int32_t KPresetGroup = 2;

std::map<std::string, bool> DirectMarks(const std::vector<FileDataRecord>& records) {
    std::map<std::string, bool> marks;
    for (const FileDataRecord& record : records) {
        EXPECT_EQ(marks.count(record.mName.ToStdString()), 0u)
            << "twice: " << record.mName.ToStdString();
        marks[record.mName.ToStdString()] = record.mDirectMatch;
    }
    return marks;
}

FileRow Sound(std::int32_t deviceType, const std::string& deviceId, std::int32_t flags = 3) {
    FileRow row;
    row.fileType = SFourCC("kdg-");
    row.fileKind = 0x020;
    row.deviceType = deviceType;
    row.deviceId = deviceId;
    row.flags = flags;
    return row;
}

FileRow DeviceFolder(std::int32_t deviceType, const std::string& deviceId, std::int32_t flags = 3) {
    FileRow row;
    row.fileType = SFourCC("dfld");
    row.fileKind = 0x100;
    row.deviceType = deviceType;
    row.deviceId = deviceId;
    row.flags = flags;
    return row;
}

TEST(LabelFileColumns, SameListAsTheStandardFileRow) {
    EXPECT_STREQ("SELECT" KESTRUN_SQL_FILE_COLUMNS, KESTRUN_FILE_SELECT_LIST);
}

TEST(LabelsWithoutQuery, AnswersThatNeedNoDatabase) {
    TPtr<TFileDatabase> closed(new TFileDatabase(TFileDatabase::KOpenForUpdate));
    EXPECT_THAT(closed->SoundsLabel().FindTagFolders("", {0, 2, 0}), IsEmpty());
    EXPECT_THAT(closed->DevicesLabel().KestrunDevicesFiltered(KPresetGroup, 1, "", {0, 2, 0}),
                IsEmpty());
    EXPECT_EQ(closed->DevicesLabel().DeviceIdForDeviceFolder(0).Length(), 0);
    // The cases that run a query reach for their statements.
    EXPECT_THROW(closed->SoundsLabel().FindTagFolders("", {0, 1, 0}), TException);
    EXPECT_THROW(closed->SoundsLabel().FindTagFolders("", {3, 2, 0}), TException);
    EXPECT_THROW(closed->DevicesLabel().DeviceIdForDeviceFolder(1), TException);
}

class SoundsLabelTest : public ::testing::Test {
protected:
    SoundsLabelTest() {
        const int library = db.Place("/Lib", 0);
        db.VirtualFolder(1, "Bass", {"Bass", "Basses"});
        db.VirtualFolder(1, "Drums", {"Drum Kits"});
        db.VirtualFolder(1, "Hidden", {"Hidden Stuff"});
        db.VirtualFolder(1, "Pads", {"Pads"});
        db.VirtualFolder(1, "Leads", {"Leads"});
        db.VirtualFolder(2, "Keys", {"Keys"});
        const int bass = db.Folder(library, "Bass");
        db.SearchRow(db.File(bass, "Sub.kdg", Sound(1, KBrasselId)));
        // Without a device id: listed all the same.
        db.SearchRow(db.File(bass, "Null Bass.kdg", Sound(1, "")));
        // Only the drum-group device, only hidden files, only audio effects.
        db.File(db.Folder(library, "Drum Kits"), "Kit.kdg", Sound(1, KDrumGroupId));
        db.File(db.Folder(library, "Hidden Stuff"), "Gone.kdg", Sound(1, KBrasselId, 2));
        db.File(db.Folder(library, "Pads"), "Verb.kdg", Sound(2, ""));
        // A folder of a category name outside the library.
        db.File(db.FolderPath("/Elsewhere/Leads"), "Lead.kdg", Sound(1, KBrasselId));
        // A category folder of another group.
        db.File(db.Folder(library, "Keys"), "Piano.kdg", Sound(1, KBrasselId));
        // Nested in a device folder of a category name.
        db.File(db.Folder(library, "Basses", DeviceFolder(1, KBrasselId)), "Reese.kdg",
                Sound(1, KBrasselId));
    }

    TSoundsLabelDbComponent& Label() { return db.Database().SoundsLabel(); }

    FileDbBuilder db;
};

TEST_F(SoundsLabelTest, TagFoldersLeaveOutDrumGroupAndHiddenFiles) {
    EXPECT_THAT(Texts(Label().FindTagFolders("", {})), ElementsAre("Bass"));
    EXPECT_THAT(Texts(Label().FindTagFolders("", {0, 1, 0})), ElementsAre("Bass"));
    EXPECT_THAT(Texts(Label().FindTagFolders("", {3, 4, 0})), ElementsAre("Bass"));
    EXPECT_THAT(Label().FindTagFolders("", {0, 2, 0}), IsEmpty());
    EXPECT_THAT(Label().FindTagFolders("", {1, 4, 0}), IsEmpty());
    // The search form: a child must match.
    EXPECT_THAT(Texts(Label().FindTagFolders("null", {})), ElementsAre("Bass"));
    EXPECT_THAT(Label().FindTagFolders("kit", {}), IsEmpty());
    EXPECT_THAT(Label().FindTagFolders("(null", {}), IsEmpty());
}

TEST_F(SoundsLabelTest, SoundsOfATagFolder) {
    EXPECT_THAT(Names(Label().FindFilesForTagFolder(TString("Bass"), "")),
                UnorderedElementsAre("Sub.kdg", "Null Bass.kdg", "Reese.kdg"));
    EXPECT_THAT(Names(Label().FindFilesForTagFolder(TString("Bass"), "sub")),
                ElementsAre("Sub.kdg"));
    EXPECT_THAT(Label().FindFilesForTagFolder(TString("Drums"), ""), IsEmpty());
    EXPECT_THAT(Label().FindFilesForTagFolder(TString("Keys"), ""), IsEmpty());
    EXPECT_THAT(Label().FindFilesForTagFolder(TString("Leads"), ""), IsEmpty());
}

class DevicesLabelTest : public ::testing::Test {
protected:
    DevicesLabelTest() {
        const int core = db.Place("/Core", 8);
        brasselFolder = Device(core, "Brassel", DeviceFolder(1, KBrasselId));
        Device(core, "Thumpkit", DeviceFolder(1, KDrumGroupId));
        Device(core, "Oxel Instrument", DeviceFolder(1, "device:kestrun:instr:OxDeviceInstrument"));
        grabbet = Device(core, "Grabbet", DeviceFolder(1, ""));
        wobblet = Device(core, "Wobblet", DeviceFolder(1, KWobbletId));
        Device(core, "Roomlet", DeviceFolder(2, "device:kestrun:audiofx:Roomlet"));
        Device(core, "Hidden Synth", DeviceFolder(1, "device:kestrun:instr:Hidden", 2));
        // Below the core place, but its own place is a user place.
        extra = Device(db.Place("/Core/Extras", 1), "Extra Synth",
                       DeviceFolder(1, "device:kestrun:instr:Extra"));
        // A device folder in a library place of neither a core nor a user kind (9).
        Device(db.Place("/Lib", 9), "Lib Synth", DeviceFolder(1, "device:kestrun:instr:Lib"));

        db.VirtualFolder(KPresetGroup, "Synths", {"Synths"});
        db.VirtualFolder(KPresetGroup, "Pianos", {"Pianos"});
        const int lib = db.FolderPath("/Lib");
        // In a category folder of the group: finds Wobblet through the preset.
        brightLead = PresetIn(db.Folder(lib, "Synths"), "Bright Lead.kdv", KWobbletId);
        // In a folder named after the preset's own category.
        const int keys = PresetIn(db.Folder(lib, "Keys"), "Grand Piano.kdv", KBrasselId);
        db.Metadata(keys, "type", std::string("Keys"));
        // In a folder that is neither: never finds the device.
        PresetIn(db.Folder(lib, "Misc"), "Organ.kdv", KBrasselId);

        const int user = db.Place("/User", 1);
        wobbletKeys = PresetIn(db.Folder(user, "MyPresets"), "Wobblet Keys.kdv", KWobbletId);
        PresetIn(db.FolderPath("/User/Synths"), "Saw Stack.kdv", KWobbletId);
        PresetIn(db.FolderPath("/User/Wobblet"), "Own Folder.kdv", KWobbletId);
        PresetIn(db.FolderPath("/User/Defaults/Wobblet Sub"), "Default.kdv", KWobbletId);
        PresetIn(db.FolderPath("/User/Synths"), "Br Synth.kdv", KBrasselId);
        PresetIn(db.FolderPath("/User/Defaults/Br"), "Br Default.kdv", KBrasselId);
        // Not in a user place.
        PresetIn(db.FolderPath("/Elsewhere/Mine"), "Stray.kdv", KWobbletId);
    }

    int Device(int parent, const std::string& name, const FileRow& row) {
        const int id = db.File(parent, name, row);
        db.SearchRow(id);
        return id;
    }

    int PresetIn(int folder, const std::string& name, const std::string& deviceId) {
        FileRow row;
        row.fileType = SFourCC("kdv-");
        row.fileKind = 0x020;
        const int id = db.File(folder, name, row);
        db.SearchRow(id);
        db.Metadata(id, "cont-device-id", deviceId);
        return id;
    }

    TDevicesLabelDbComponent& Label() { return db.Database().DevicesLabel(); }

    FileDbBuilder db;
    int brasselFolder = 0;
    int grabbet = 0;
    int wobblet = 0;
    int extra = 0;
    int brightLead = 0;
    int wobbletKeys = 0;
};

TEST_F(DevicesLabelTest, DeviceListExclusions) {
    // The shell device, hidden folders, other types, folders whose own place is no core place.
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 1, "", {})),
                UnorderedElementsAre("Brassel", "Thumpkit", "Grabbet", "Wobblet"));
    // Drum pads: without 'Thumpkit'.
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 1, "", {1, 1, 0})),
                UnorderedElementsAre("Brassel", "Grabbet", "Wobblet"));
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 1, "", {3, 4, 0})),
                UnorderedElementsAre("Brassel", "Thumpkit", "Grabbet", "Wobblet"));
    EXPECT_THAT(Label().KestrunDevicesFiltered(KPresetGroup, 1, "", {0, 2, 0}), IsEmpty());
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 2, "", {0, 2, 0})),
                ElementsAre("Roomlet"));
    // A device type with no shell device binds the empty id; a folder without an id stays.
    EXPECT_THAT(Label().KestrunDevicesFiltered(KPresetGroup, 3, "", {}), IsEmpty());
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 1, "thumpkit", {1, 1, 0})),
                IsEmpty());
}

TEST_F(DevicesLabelTest, SearchFormMarksDirectMatches) {
    using Marks = std::map<std::string, bool>;
    // Found itself.
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "brassel", {})),
              (Marks{{"Brassel", true}}));
    // Found only through a preset in a category folder of the group.
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "bright", {})),
              (Marks{{"Wobblet", false}}));
    // Through a preset in the folder of its own category, and one in a user place.
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "grand", {})),
              (Marks{{"Brassel", false}}));
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "grand OR saw", {})),
              (Marks{{"Wobblet", false}, {"Brassel", false}}));
    // Found both ways: once, as a direct match.
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "wobblet", {})),
              (Marks{{"Wobblet", true}}));
    // A preset in another folder, or outside the library, finds nothing.
    EXPECT_THAT(Label().KestrunDevicesFiltered(KPresetGroup, 1, "organ", {}), IsEmpty());
    EXPECT_THAT(Label().KestrunDevicesFiltered(KPresetGroup, 1, "stray", {}), IsEmpty());
    // The category folders of another group do not count.
    EXPECT_THAT(Label().KestrunDevicesFiltered(3, 1, "bright", {}), IsEmpty());
}

TEST_F(DevicesLabelTest, OtherUserPresets) {
    const TString wobbletId(KWobbletId);
    const TString brasselId(KBrasselId);
    EXPECT_THAT(Names(Label().OtherUserPresets(KPresetGroup, wobbletId, TString("Wobblet"), "")),
                ElementsAre("Wobblet Keys.kdv"));
    EXPECT_TRUE(Label().HasOtherPresetsFolder(KPresetGroup, wobbletId, TString("Wobblet"), ""));
    EXPECT_TRUE(Label().HasOtherPresetsFolder(KPresetGroup, wobbletId, TString("Wobblet"), "keys"));
    EXPECT_FALSE(
        Label().HasOtherPresetsFolder(KPresetGroup, wobbletId, TString("Wobblet"), "bright"));
    // Category folders of the group and the 'Defaults' folder of a user place never count.
    EXPECT_FALSE(Label().HasOtherPresetsFolder(KPresetGroup, brasselId, TString("Brassel"), ""));
    EXPECT_THAT(Label().OtherUserPresets(KPresetGroup, brasselId, TString("Brassel"), ""),
                IsEmpty());
    // With another group the folder 'Synths' is "other".
    EXPECT_THAT(Names(Label().OtherUserPresets(3, brasselId, TString("Brassel"), "")),
                ElementsAre("Br Synth.kdv"));
    // A folder named after the device is its own.
    EXPECT_THAT(Names(Label().OtherUserPresets(KPresetGroup, wobbletId, TString("Other"), "")),
                UnorderedElementsAre("Wobblet Keys.kdv", "Own Folder.kdv"));
}

TEST_F(DevicesLabelTest, PresetFoldersAndPresetsOfADevice) {
    const TString wobbletId(KWobbletId);
    EXPECT_THAT(Texts(Label().PresetFoldersForDevice(KPresetGroup, wobbletId, "")),
                ElementsAre("Synths"));
    EXPECT_THAT(Texts(Label().PresetFoldersForDevice(KPresetGroup, wobbletId, "saw")),
                ElementsAre("Synths"));
    EXPECT_THAT(Label().PresetFoldersForDevice(KPresetGroup, wobbletId, "keys"), IsEmpty());
    EXPECT_THAT(Names(Label().PresetsForDevice(KPresetGroup, wobbletId, TString("Synths"), "")),
                UnorderedElementsAre("Bright Lead.kdv", "Saw Stack.kdv"));
    EXPECT_THAT(
        Names(Label().PresetsForDevice(KPresetGroup, wobbletId, TString("Synths"), "bright")),
        ElementsAre("Bright Lead.kdv"));
    EXPECT_THAT(Label().PresetsForDevice(KPresetGroup, wobbletId, TString("Pianos"), ""),
                IsEmpty());
    EXPECT_THAT(Names(Label().PresetsForDeviceFolder(wobbletId, TString("Wobblet"), "")),
                ElementsAre("Own Folder.kdv"));
    EXPECT_THAT(Label().PresetsForDeviceFolder(wobbletId, TString("Wobblet"), "keys"), IsEmpty());
}

TEST_F(DevicesLabelTest, DeviceIdOfADeviceFolder) {
    EXPECT_EQ(Label().DeviceIdForDeviceFolder(brasselFolder).ToStdString(), KBrasselId);
    EXPECT_EQ(Label().DeviceIdForDeviceFolder(grabbet).Length(), 0);
    EXPECT_EQ(Label().DeviceIdForDeviceFolder(999999).Length(), 0);
}

TEST_F(DevicesLabelTest, ColouredCoreDeviceFolders) {
    const int pack = db.Place("/Packs/Core Library", 0);
    db.Metadata(pack, "pack-unique-id", KCoreLibraryProductId().ToStdString());
    const int packFolder = db.Folder(pack, "Instruments");
    FileRow colored = filedb_test::FolderRow();
    colored.colors = 3;
    const int blue = db.Folder(packFolder, "Brassel Sounds", colored);
    db.Metadata(blue, "device-folder-equivalent", std::string(KBrasselId));
    db.Metadata(db.Folder(packFolder, "Plain"), "device-folder-equivalent",
                std::string(KBrasselId));
    // The device folder of the extra device lies in a place of kind 1.
    db.Metadata(db.Folder(packFolder, "Extra Sounds", colored), "device-folder-equivalent",
                std::string("device:kestrun:instr:Extra"));
    // A folder of another pack.
    const int other = db.Place("/Packs/Other", 0);
    db.Metadata(other, "pack-unique-id", std::string("packs.example/other"));
    db.Metadata(db.Folder(other, "Copy", colored), "device-folder-equivalent",
                std::string(KBrasselId));

    const std::vector<TColoredDeviceFolder> folders = Label().BuiltinDevicesWithColoredFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].mFolderId, blue);
    EXPECT_EQ(folders[0].mColors, 2);
    EXPECT_EQ(folders[0].mDeviceFolderId, brasselFolder);
}

TEST_F(DevicesLabelTest, FileKindLabel) {
    TByFileTypeLabelDbComponent& label = db.Database().ByFileTypeLabel();
    // Every bit of the mask is an excluded kind: nothing.
    EXPECT_THAT(label.AllFilesOrFoldersForMask("", 0x9B46), IsEmpty());
    EXPECT_THAT(label.AllFilesOrFoldersForMask("wobblet", 0x0100), IsEmpty());
    // Presets below the library; those in /Elsewhere are not.
    const std::vector<std::string> presets = Names(label.AllFilesOrFoldersForMask("", 0x0020));
    EXPECT_THAT(presets, ::testing::Contains("Wobblet Keys.kdv"));
    EXPECT_THAT(presets, ::testing::Not(::testing::Contains("Stray.kdv")));
    EXPECT_EQ(presets.size(), 9u);
    // The excluded bits go, the rest stays.
    EXPECT_EQ(label.AllFilesOrFoldersForMask("", 0x0020 | 0x9B46).size(), 9u);
    // A preset below two nested library places: once in the plain form, twice when searched.
    const int nested = db.Place("/User/Nested", 4);
    FileRow row;
    row.fileType = SFourCC("kdv-");
    row.fileKind = 0x020;
    db.SearchRow(db.File(nested, "Twin.kdv", row));
    EXPECT_EQ(label.AllFilesOrFoldersForMask("", 0x0020).size(), 10u);
    EXPECT_THAT(Names(label.AllFilesOrFoldersForMask("twin", 0x0020)),
                ElementsAre("Twin.kdv", "Twin.kdv"));
}

TEST(LabelStatementsOnAMigratedFile, RunOnTheMigratedSchema) {
    kestrun_test::TempDir dir;
    filedb_test::WriteVersion19(dir, "old.db");
    TPtr<TFileDatabase> database = filedb_test::OpenForUpdate(dir, "old.db");
    ASSERT_FALSE(database->IsRescanMarkedNeeded());
    // The rows of the old file are there: it was migrated, not recreated.
    EXPECT_THAT(Names(database->ByFileTypeLabel().AllFilesOrFoldersForMask("", 0x7FFFFFFF)),
                ::testing::Contains("synth.kdv"));
    EXPECT_THAT(database->DevicesLabel().KestrunDevicesFiltered(1, 1, "synth", {}), IsEmpty());
    EXPECT_THAT(database->SoundsLabel().FindTagFolders("", {}), IsEmpty());
    EXPECT_EQ(Texts(database->DeviceEnvironmentLabel().CountTagFolders("synth", {})).size(), 0u);
    database->Close();
}

} // namespace
