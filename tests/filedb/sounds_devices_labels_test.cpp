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
constexpr char KWavetableId[] = "device:kestrun:instr:Wavetable";
constexpr char KOperatorId[] = "device:kestrun:instr:Operator";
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
    row.fileType = SFourCC("adg-");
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
        db.SearchRow(db.File(bass, "Sub.adg", Sound(1, KOperatorId)));
        // Without a device id: listed all the same.
        db.SearchRow(db.File(bass, "Null Bass.adg", Sound(1, "")));
        // Only the drum-group device, only hidden files, only audio effects.
        db.File(db.Folder(library, "Drum Kits"), "Kit.adg", Sound(1, KDrumGroupId));
        db.File(db.Folder(library, "Hidden Stuff"), "Gone.adg", Sound(1, KOperatorId, 2));
        db.File(db.Folder(library, "Pads"), "Verb.adg", Sound(2, ""));
        // A folder of a category name outside the library.
        db.File(db.FolderPath("/Elsewhere/Leads"), "Lead.adg", Sound(1, KOperatorId));
        // A category folder of another group.
        db.File(db.Folder(library, "Keys"), "Piano.adg", Sound(1, KOperatorId));
        // Nested in a device folder of a category name.
        db.File(db.Folder(library, "Basses", DeviceFolder(1, KOperatorId)), "Reese.adg",
                Sound(1, KOperatorId));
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
                UnorderedElementsAre("Sub.adg", "Null Bass.adg", "Reese.adg"));
    EXPECT_THAT(Names(Label().FindFilesForTagFolder(TString("Bass"), "sub")),
                ElementsAre("Sub.adg"));
    EXPECT_THAT(Label().FindFilesForTagFolder(TString("Drums"), ""), IsEmpty());
    EXPECT_THAT(Label().FindFilesForTagFolder(TString("Keys"), ""), IsEmpty());
    EXPECT_THAT(Label().FindFilesForTagFolder(TString("Leads"), ""), IsEmpty());
}

class DevicesLabelTest : public ::testing::Test {
protected:
    DevicesLabelTest() {
        const int core = db.Place("/Core", 8);
        operatorFolder = Device(core, "Operator", DeviceFolder(1, KOperatorId));
        Device(core, "Thumpkit", DeviceFolder(1, KDrumGroupId));
        Device(core, "Oxel Instrument", DeviceFolder(1, "device:kestrun:instr:OxDeviceInstrument"));
        sampler = Device(core, "Sampler", DeviceFolder(1, ""));
        wavetable = Device(core, "Wavetable", DeviceFolder(1, KWavetableId));
        Device(core, "Reverb", DeviceFolder(2, "device:kestrun:audiofx:Reverb"));
        Device(core, "Hidden Synth", DeviceFolder(1, "device:kestrun:instr:Hidden", 2));
        // Below the core place, but its own place is a user place.
        extra = Device(db.Place("/Core/Extras", 1), "Extra Synth",
                       DeviceFolder(1, "device:kestrun:instr:Extra"));
        // A device folder in a library place of neither a core nor a user kind (9).
        Device(db.Place("/Lib", 9), "Lib Synth", DeviceFolder(1, "device:kestrun:instr:Lib"));

        db.VirtualFolder(KPresetGroup, "Synths", {"Synths"});
        db.VirtualFolder(KPresetGroup, "Pianos", {"Pianos"});
        const int lib = db.FolderPath("/Lib");
        // In a category folder of the group: finds Wavetable through the preset.
        brightLead = PresetIn(db.Folder(lib, "Synths"), "Bright Lead.kdv", KWavetableId);
        // In a folder named after the preset's own category.
        const int keys = PresetIn(db.Folder(lib, "Keys"), "Grand Piano.kdv", KOperatorId);
        db.Metadata(keys, "type", std::string("Keys"));
        // In a folder that is neither: never finds the device.
        PresetIn(db.Folder(lib, "Misc"), "Organ.kdv", KOperatorId);

        const int user = db.Place("/User", 1);
        wavetableKeys = PresetIn(db.Folder(user, "MyPresets"), "Wavetable Keys.kdv", KWavetableId);
        PresetIn(db.FolderPath("/User/Synths"), "Saw Stack.kdv", KWavetableId);
        PresetIn(db.FolderPath("/User/Wavetable"), "Own Folder.kdv", KWavetableId);
        PresetIn(db.FolderPath("/User/Defaults/Wavetable Sub"), "Default.kdv", KWavetableId);
        PresetIn(db.FolderPath("/User/Synths"), "Op Synth.kdv", KOperatorId);
        PresetIn(db.FolderPath("/User/Defaults/Op"), "Op Default.kdv", KOperatorId);
        // Not in a user place.
        PresetIn(db.FolderPath("/Elsewhere/Mine"), "Stray.kdv", KWavetableId);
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
    int operatorFolder = 0;
    int sampler = 0;
    int wavetable = 0;
    int extra = 0;
    int brightLead = 0;
    int wavetableKeys = 0;
};

TEST_F(DevicesLabelTest, DeviceListExclusions) {
    // The shell device, hidden folders, other types, folders whose own place is no core place.
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 1, "", {})),
                UnorderedElementsAre("Operator", "Thumpkit", "Sampler", "Wavetable"));
    // Drum pads: without 'Thumpkit'.
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 1, "", {1, 1, 0})),
                UnorderedElementsAre("Operator", "Sampler", "Wavetable"));
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 1, "", {3, 4, 0})),
                UnorderedElementsAre("Operator", "Thumpkit", "Sampler", "Wavetable"));
    EXPECT_THAT(Label().KestrunDevicesFiltered(KPresetGroup, 1, "", {0, 2, 0}), IsEmpty());
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 2, "", {0, 2, 0})),
                ElementsAre("Reverb"));
    // A device type with no shell device binds the empty id; a folder without an id stays.
    EXPECT_THAT(Label().KestrunDevicesFiltered(KPresetGroup, 3, "", {}), IsEmpty());
    EXPECT_THAT(Names(Label().KestrunDevicesFiltered(KPresetGroup, 1, "thumpkit", {1, 1, 0})),
                IsEmpty());
}

TEST_F(DevicesLabelTest, SearchFormMarksDirectMatches) {
    using Marks = std::map<std::string, bool>;
    // Found itself.
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "operator", {})),
              (Marks{{"Operator", true}}));
    // Found only through a preset in a category folder of the group.
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "bright", {})),
              (Marks{{"Wavetable", false}}));
    // Through a preset in the folder of its own category, and one in a user place.
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "grand", {})),
              (Marks{{"Operator", false}}));
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "grand OR saw", {})),
              (Marks{{"Wavetable", false}, {"Operator", false}}));
    // Found both ways: once, as a direct match.
    EXPECT_EQ(DirectMarks(Label().KestrunDevicesFiltered(KPresetGroup, 1, "wavetable", {})),
              (Marks{{"Wavetable", true}}));
    // A preset in another folder, or outside the library, finds nothing.
    EXPECT_THAT(Label().KestrunDevicesFiltered(KPresetGroup, 1, "organ", {}), IsEmpty());
    EXPECT_THAT(Label().KestrunDevicesFiltered(KPresetGroup, 1, "stray", {}), IsEmpty());
    // The category folders of another group do not count.
    EXPECT_THAT(Label().KestrunDevicesFiltered(3, 1, "bright", {}), IsEmpty());
}

TEST_F(DevicesLabelTest, OtherUserPresets) {
    const TString wavetableId(KWavetableId);
    const TString operatorId(KOperatorId);
    EXPECT_THAT(
        Names(Label().OtherUserPresets(KPresetGroup, wavetableId, TString("Wavetable"), "")),
        ElementsAre("Wavetable Keys.kdv"));
    EXPECT_TRUE(Label().HasOtherPresetsFolder(KPresetGroup, wavetableId, TString("Wavetable"), ""));
    EXPECT_TRUE(
        Label().HasOtherPresetsFolder(KPresetGroup, wavetableId, TString("Wavetable"), "keys"));
    EXPECT_FALSE(
        Label().HasOtherPresetsFolder(KPresetGroup, wavetableId, TString("Wavetable"), "bright"));
    // Category folders of the group and the 'Defaults' folder of a user place never count.
    EXPECT_FALSE(Label().HasOtherPresetsFolder(KPresetGroup, operatorId, TString("Operator"), ""));
    EXPECT_THAT(Label().OtherUserPresets(KPresetGroup, operatorId, TString("Operator"), ""),
                IsEmpty());
    // With another group the folder 'Synths' is "other".
    EXPECT_THAT(Names(Label().OtherUserPresets(3, operatorId, TString("Operator"), "")),
                ElementsAre("Op Synth.kdv"));
    // A folder named after the device is its own.
    EXPECT_THAT(Names(Label().OtherUserPresets(KPresetGroup, wavetableId, TString("Other"), "")),
                UnorderedElementsAre("Wavetable Keys.kdv", "Own Folder.kdv"));
}

TEST_F(DevicesLabelTest, PresetFoldersAndPresetsOfADevice) {
    const TString wavetableId(KWavetableId);
    EXPECT_THAT(Texts(Label().PresetFoldersForDevice(KPresetGroup, wavetableId, "")),
                ElementsAre("Synths"));
    EXPECT_THAT(Texts(Label().PresetFoldersForDevice(KPresetGroup, wavetableId, "saw")),
                ElementsAre("Synths"));
    EXPECT_THAT(Label().PresetFoldersForDevice(KPresetGroup, wavetableId, "keys"), IsEmpty());
    EXPECT_THAT(Names(Label().PresetsForDevice(KPresetGroup, wavetableId, TString("Synths"), "")),
                UnorderedElementsAre("Bright Lead.kdv", "Saw Stack.kdv"));
    EXPECT_THAT(
        Names(Label().PresetsForDevice(KPresetGroup, wavetableId, TString("Synths"), "bright")),
        ElementsAre("Bright Lead.kdv"));
    EXPECT_THAT(Label().PresetsForDevice(KPresetGroup, wavetableId, TString("Pianos"), ""),
                IsEmpty());
    EXPECT_THAT(Names(Label().PresetsForDeviceFolder(wavetableId, TString("Wavetable"), "")),
                ElementsAre("Own Folder.kdv"));
    EXPECT_THAT(Label().PresetsForDeviceFolder(wavetableId, TString("Wavetable"), "keys"),
                IsEmpty());
}

TEST_F(DevicesLabelTest, DeviceIdOfADeviceFolder) {
    EXPECT_EQ(Label().DeviceIdForDeviceFolder(operatorFolder).ToStdString(), KOperatorId);
    EXPECT_EQ(Label().DeviceIdForDeviceFolder(sampler).Length(), 0);
    EXPECT_EQ(Label().DeviceIdForDeviceFolder(999999).Length(), 0);
}

TEST_F(DevicesLabelTest, ColouredCoreDeviceFolders) {
    const int pack = db.Place("/Packs/Core Library", 0);
    db.Metadata(pack, "pack-unique-id", KCoreLibraryProductId().ToStdString());
    const int packFolder = db.Folder(pack, "Instruments");
    FileRow colored = filedb_test::FolderRow();
    colored.colors = 3;
    const int blue = db.Folder(packFolder, "Operator Sounds", colored);
    db.Metadata(blue, "device-folder-equivalent", std::string(KOperatorId));
    db.Metadata(db.Folder(packFolder, "Plain"), "device-folder-equivalent",
                std::string(KOperatorId));
    // The device folder of the extra device lies in a place of kind 1.
    db.Metadata(db.Folder(packFolder, "Extra Sounds", colored), "device-folder-equivalent",
                std::string("device:kestrun:instr:Extra"));
    // A folder of another pack.
    const int other = db.Place("/Packs/Other", 0);
    db.Metadata(other, "pack-unique-id", std::string("packs.example/other"));
    db.Metadata(db.Folder(other, "Copy", colored), "device-folder-equivalent",
                std::string(KOperatorId));

    const std::vector<TColoredDeviceFolder> folders = Label().BuiltinDevicesWithColoredFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].mFolderId, blue);
    EXPECT_EQ(folders[0].mColors, 2);
    EXPECT_EQ(folders[0].mDeviceFolderId, operatorFolder);
}

TEST_F(DevicesLabelTest, FileKindLabel) {
    TByFileTypeLabelDbComponent& label = db.Database().ByFileTypeLabel();
    // Every bit of the mask is an excluded kind: nothing.
    EXPECT_THAT(label.AllFilesOrFoldersForMask("", 0x9B46), IsEmpty());
    EXPECT_THAT(label.AllFilesOrFoldersForMask("wavetable", 0x0100), IsEmpty());
    // Presets below the library; those in /Elsewhere are not.
    const std::vector<std::string> presets = Names(label.AllFilesOrFoldersForMask("", 0x0020));
    EXPECT_THAT(presets, ::testing::Contains("Wavetable Keys.kdv"));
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
