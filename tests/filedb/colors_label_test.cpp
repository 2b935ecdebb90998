// The colour labels over a real file database: the mask of each colour index (the top index
// included), files of several colours, the file kinds bound for each filter case, the main rows of
// each case, the merge with the preset-matched device folders, the plug-ins appended, the drum
// group kept out of the chain rows and the virtual-folder group of each device type.

#include "FileDbBuilder.h"

#include <filedb/TFileDatabase.h>

#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

using filedb_test::FileDbBuilder;
using filedb_test::FileRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr char KDrumGroupId[] = "device:kestrun:instr:DrumGroupDevice";
// The colour of the fixture's label: index 3.
constexpr std::int32_t KIndex = 3;
constexpr std::int32_t KColored = 1 | 8;

std::vector<std::string> Names(const std::vector<FileDataRecord>& records) {
    std::vector<std::string> names;
    for (const FileDataRecord& record : records) {
        names.push_back(record.mName.ToStdString());
    }
    return names;
}

// Names with their direct-match marks, in order.
std::vector<std::pair<std::string, bool>> Marks(const std::vector<FileDataRecord>& records) {
    std::vector<std::pair<std::string, bool>> marks;
    for (const FileDataRecord& record : records) {
        marks.emplace_back(record.mName.ToStdString(), record.mDirectMatch);
    }
    return marks;
}

FileRow Row(const char (&type)[5], std::int32_t kind, std::int32_t colors = KColored,
            std::int32_t deviceType = 0, const std::string& deviceId = {}) {
    FileRow row;
    row.fileType = SFourCC(type);
    row.fileKind = kind;
    row.colors = colors;
    row.deviceType = deviceType;
    row.deviceId = deviceId;
    return row;
}

// ---------------------------------------------------------------------------------------------

struct FileKindCase {
    const char* name;
    THotSwapFilter filter;
    std::int32_t kinds;
};

class ColourFileKindTest : public ::testing::TestWithParam<FileKindCase> {};

TEST_P(ColourFileKindTest, OfTheFilter) {
    EXPECT_EQ(TColorsLabelDbComponent::FileKindsOfFilter(GetParam().filter), GetParam().kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ColourFileKindTest,
    ::testing::Values(FileKindCase{"Unset", {0, 0, 0x20}, 0x64B9},
                      FileKindCase{"FileKind", {2, 0, 0x38C4}, 0x2080},
                      FileKindCase{"FileKindPluginsAndFolders", {2, 0, 0xC220}, 0x4020},
                      FileKindCase{"Anything", {3, 0, 0x7FFF}, 0x64B9},
                      FileKindCase{"Instrument", {0, 1, 0x20}, 0x20},
                      FileKindCase{"InstrumentWithoutMask", {0, 1, 0}, 0},
                      FileKindCase{"DrumChain", {1, 0, 0}, 0x2080},
                      FileKindCase{"DrumChainOfAnInstrument", {1, 1, 0x30}, 0x30},
                      FileKindCase{"AudioEffect", {0, 2, 0x20}, 0x64B9},
                      FileKindCase{"MidiEffect", {0, 4, 0}, 0x64B9}),
    [](const auto& info) { return std::string(info.param.name); });

class ColorsLabelTest : public ::testing::Test {
protected:
    ColorsLabelTest() {
        const int core = db.Place("/Core", 8);
        const int library = db.Place("/Lib", 0);
        const int plugins = db.Place("/Plugins", 10, "<plugins>");
        db.VirtualFolder(2, "Leads", {"Leads"});
        db.VirtualFolder(5, "Rooms", {"Rooms"});
        db.VirtualFolder(6, "Arps", {"Arps"});

        // Device folders of the core library.
        synth = db.File(core, "Synth", Row("dfld", 0x100, KColored, 1, "dev:synth"));
        db.SearchRow(synth, "Bright Synth");
        thumpkit = db.File(core, "Thumpkit", Row("dfld", 0x100, KColored, 1, KDrumGroupId));
        db.Metadata(thumpkit, "device-folder", KDrumGroupId);
        verb = db.File(core, "Verb", Row("dfld", 0x100, KColored, 2, "dev:verb"));
        arp = db.File(core, "Arp", Row("dfld", 0x100, KColored, 4, "dev:arp"));
        arpTwo = db.File(core, "Arp Two", Row("dfld", 0x100, KColored, 4, "dev:arp2"));
        oxel = db.File(core, "Oxel Instrument", Row("dfld", 0x100, KColored, 1, "dev:ox"));

        // Presets in category folders; the leads folder is coloured.
        leads = db.Folder(library, "Leads", Row("fldr", 0x200));
        Preset(leads, "Bright Lead.kdv", "kdv-", "dev:synth", "Leads", 1);
        brightKit = Preset(leads, "Bright Kit.kdg", "kdg-", KDrumGroupId, "Leads", KColored);
        Preset(leads, "Bright Ox.kdv", "kdv-", "dev:ox", "Leads", 1);
        const int rooms = db.Folder(library, "Rooms");
        Preset(rooms, "Bright Room.kdv", "kdv-", "dev:verb", "Rooms", 1);
        // A preset of a MIDI effect in a category folder of the audio effects' group.
        Preset(rooms, "Bright Arp Two.kdv", "kdv-", "dev:arp2", "Rooms", 1);
        Preset(db.Folder(library, "Arps"), "Bright Arp.kdv", "kdv-", "dev:arp", "Arps", 1);

        // Coloured files and folders.
        samples = db.Folder(library, "Samples", Row("fldr", 0x200));
        db.SearchRow(hit = db.File(samples, "Bright Hit.m4a", Row("aac-", 0x2000)));
        db.File(library, "Loop.wav", Row("wav-", 4));
        db.File(library, "Quiet.m4a", Row("aac-", 0x2000, 1 | 32));
        multi = db.File(library, "Multi.m4a", Row("aac-", 0x2000, 1 | 8 | 32));
        db.File(db.FolderPath("/Elsewhere"), "Outside.m4a", Row("aac-", 0x2000));
        kits = db.Folder(library, "Kits", Row("fldr", 0x200));
        bigKit = db.File(kits, "Big Kit.kdg", Row("kdg-", 0x20, KColored, 1));
        db.Metadata(bigKit, "cont-device-id", KDrumGroupId);
        // A plug-in preset that matches.
        db.SearchRow(
            db.File(library, "Bright Patch.vst3", Row("vst3", 0x4000, 1, 0, "dev:synthplug")));

        // Plug-ins: coloured with a device type each, and one without the colour.
        brightPlug = Plugin(plugins, "Bright Plug", "dev:brightplug", 2, KColored);
        synthPlug = Plugin(plugins, "Synth Plug", "dev:synthplug", 1, KColored);
        Plugin(plugins, "Plain Plug", "dev:plainplug", 1, 1);
    }

    int Preset(int folder, const std::string& name, const char (&type)[5],
               const std::string& device, const std::string& category, std::int32_t colors) {
        const int id = db.File(folder, name, Row(type, 0x20, colors, 1));
        db.Metadata(id, "cont-device-id", device);
        db.Metadata(id, "type", category);
        db.SearchRow(id);
        return id;
    }
    int Plugin(int place, const std::string& name, const std::string& device,
               std::int32_t deviceType, std::int32_t colors) {
        const int id = db.File(place, name, Row("plug", 0x8000, colors, deviceType, device));
        db.Metadata(id, "device-path", "VST3::" + name);
        db.SearchRow(id);
        return id;
    }

    std::vector<FileDataRecord> Query(const std::string& search, const THotSwapFilter& filter,
                                      std::int32_t index = KIndex) {
        return Label().ColorsLabelQuery(index, search, filter);
    }
    TColorsLabelDbComponent& Label() { return db.Database().ColorsLabel(); }

    FileDbBuilder db;
    int synth = 0, thumpkit = 0, verb = 0, arp = 0, arpTwo = 0, oxel = 0;
    int leads = 0, brightKit = 0, samples = 0, hit = 0, multi = 0, kits = 0, bigKit = 0;
    int brightPlug = 0, synthPlug = 0;
};

TEST_F(ColorsLabelTest, EachIndexBindsItsMask) {
    EXPECT_THAT(Names(Query("", {}, 5)), UnorderedElementsAre("Quiet.m4a", "Multi.m4a"));
    // Modulo 32.
    EXPECT_THAT(Names(Query("", {}, 37)), UnorderedElementsAre("Quiet.m4a", "Multi.m4a"));
    EXPECT_THAT(Query("", {}, 30), IsEmpty());
    // The top index: its bit is the sign bit of the stored int32.
    db.Database().ImportExport().SetColor(hit, 31, true);
    EXPECT_THAT(Names(Query("", {}, 31)), ElementsAre("Bright Hit.m4a"));
    EXPECT_THAT(Names(Query("bright", {}, 31)), ElementsAre("Bright Hit.m4a"));
    EXPECT_THAT(Names(Query("", {2, 0, 0x38C4}, 31)), ElementsAre("Bright Hit.m4a"));
    // Index 0 is the bit every row without a colour carries: the sound files, the folders above
    // them and the library place.
    EXPECT_THAT(Names(Query("", {2, 0, 0x2000}, 0)),
                UnorderedElementsAre("Lib", "Samples", "Bright Hit.m4a", "Quiet.m4a", "Multi.m4a"));
}

TEST_F(ColorsLabelTest, AFileOfSeveralColoursIsInEachOfTheirLabels) {
    for (const std::int32_t index : {0, 3, 5}) {
        bool found = false;
        for (const FileDataRecord& record : Query("", {}, index)) {
            found = found || record.mFileId == multi;
        }
        EXPECT_TRUE(found) << index;
    }
    for (const std::int32_t index : {1, 2, 4, 31}) {
        for (const FileDataRecord& record : Query("", {}, index)) {
            EXPECT_NE(record.mFileId, multi) << index;
        }
    }
}

TEST(ColorsLabelDeathTest, NegativeIndexIsAProgrammingError) {
    FileDbBuilder db;
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            db.Database().ColorsLabel().ColorsLabelQuery(-1, "", {});
        },
        testing::KilledBySignal(SIGABRT), testing::HasSubstr("index >= 0"));
}

TEST_F(ColorsLabelTest, UnsetFilterWithoutSearch) {
    // Files of the kinds 0x64B9 (no folders, no device folders, no excluded kinds), then the
    // coloured enabled plug-ins.
    const std::vector<FileDataRecord> rows = Query("", {});
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::string> names = Names(rows);
    EXPECT_THAT(
        std::vector<std::string>(names.begin(), names.begin() + 4),
        UnorderedElementsAre("Bright Kit.kdg", "Bright Hit.m4a", "Multi.m4a", "Big Kit.kdg"));
    EXPECT_THAT(Marks({rows[4], rows[5]}),
                UnorderedElementsAre(Pair("Bright Plug", false), Pair("Synth Plug", false)));
    EXPECT_EQ(rows[4].mFileType, SFourCC("plug"));
    EXPECT_EQ(rows[5].mDevicePath.ToStdString(), "VST3::" + rows[5].mName.ToStdString());
}

TEST_F(ColorsLabelTest, UnsetFilterWithSearchMergesInFileIdOrderThenPlugins) {
    // Grouped rows: direct matches, the folders above matches, the device folders found through
    // their presets (the shells left out); merged with the device folders of each device type
    // whose presets in their group's category folders match (the shell among them).
    EXPECT_THAT(Marks(Query("bright", {})),
                ElementsAre(Pair("Synth", false), Pair("Thumpkit", false), Pair("Verb", false),
                            Pair("Arp", false), Pair("Arp Two", false),
                            Pair("Oxel Instrument", false), Pair("Leads", false),
                            Pair("Bright Kit.kdg", true), Pair("Samples", false),
                            Pair("Bright Hit.m4a", true), Pair("Bright Plug", false),
                            Pair("Synth Plug", false)));
    // Only the plug-in found through its preset.
    EXPECT_THAT(Names(Query("patch", {})), ElementsAre("Synth Plug"));
    // A search text that is no query lists nothing of the main rows or the plug-ins.
    EXPECT_THAT(Query("bright AND", {}), IsEmpty());
}

TEST_F(ColorsLabelTest, InstrumentFilterKeepsADirectMatchOnce) {
    // Synth matches itself (1) and through its presets (0): kept once, as a direct match.
    EXPECT_THAT(Marks(Query("bright", {0, 1, 0x20})),
                ElementsAre(Pair("Synth", true), Pair("Thumpkit", false),
                            Pair("Oxel Instrument", false), Pair("Leads", false),
                            Pair("Bright Kit.kdg", true), Pair("Synth Plug", false)));
    EXPECT_THAT(Names(Query("", {0, 1, 0x20})),
                UnorderedElementsAre("Synth", "Thumpkit", "Oxel Instrument", "Leads",
                                     "Bright Kit.kdg", "Kits", "Big Kit.kdg", "Synth Plug"));
}

TEST_F(ColorsLabelTest, DrumGroupFilesNeverInTheChainRows) {
    EXPECT_THAT(Names(Query("", {1, 1, 0x20})),
                UnorderedElementsAre("Synth", "Oxel Instrument", "Leads", "Synth Plug"));
    // Thumpkit is neither in the main rows nor among the preset-matched device folders.
    EXPECT_THAT(Marks(Query("bright", {1, 1, 0x20})),
                ElementsAre(Pair("Synth", true), Pair("Oxel Instrument", false),
                            Pair("Leads", false), Pair("Synth Plug", false)));
    EXPECT_THAT(Names(Label().HotSwapDeviceRows(KIndex, "bright", {1, 0, 0})),
                UnorderedElementsAre("Synth", "Oxel Instrument"));
}

TEST_F(ColorsLabelTest, EachDeviceTypeUsesItsVirtualFolderGroup) {
    EXPECT_THAT(Names(Label().HotSwapDeviceRows(KIndex, "bright", {0, 1, 0})),
                UnorderedElementsAre("Synth", "Thumpkit", "Oxel Instrument"));
    EXPECT_THAT(Names(Label().HotSwapDeviceRows(KIndex, "bright", {0, 2, 0})), ElementsAre("Verb"));
    // Arp Two's preset lies in a category folder of the audio effects.
    EXPECT_THAT(Names(Label().HotSwapDeviceRows(KIndex, "bright", {0, 4, 0})), ElementsAre("Arp"));
    EXPECT_THAT(Label().HotSwapDeviceRows(KIndex, "bright", {0, 8, 0}), IsEmpty());
    EXPECT_THAT(Label().HotSwapDeviceRows(KIndex, "bright", {2, 0, 0x38C4}), IsEmpty());
}

TEST_F(ColorsLabelTest, MidiEffectFilter) {
    // Main rows: Arp and Arp Two through their own-category presets; extra rows: group 6.
    EXPECT_THAT(Marks(Query("bright", {0, 4, 0})),
                ElementsAre(Pair("Arp", false), Pair("Arp Two", false)));
    EXPECT_THAT(Names(Query("", {0, 4, 0})), UnorderedElementsAre("Arp", "Arp Two"));
    EXPECT_THAT(Names(Query("", {0, 2, 0})), UnorderedElementsAre("Verb", "Bright Plug"));
}

TEST_F(ColorsLabelTest, FileKindFilterAppendsNoPlugins) {
    EXPECT_THAT(Names(Query("", {2, 0, 0x38C4})),
                UnorderedElementsAre("Samples", "Bright Hit.m4a", "Multi.m4a"));
    EXPECT_THAT(Marks(Query("bright", {2, 0, 0x38C4})),
                ElementsAre(Pair("Samples", false), Pair("Bright Hit.m4a", true)));
    // Folders are never a kind that is asked for.
    EXPECT_THAT(Query("", {2, 0, 0x8200}), IsEmpty());
}

TEST_F(ColorsLabelTest, AnythingFilter) {
    // With a search text there are no main rows: the device rows of its device type and the
    // plug-ins.
    EXPECT_THAT(
        Marks(Query("bright", {3, 2, 0x7FFF})),
        ElementsAre(Pair("Verb", false), Pair("Bright Plug", false), Pair("Synth Plug", false)));
    EXPECT_THAT(Names(Query("bright", {3, 0, 0x7FFF})), ElementsAre("Bright Plug", "Synth Plug"));
    // Without one: the file kinds of its mask, and every coloured plug-in.
    EXPECT_THAT(Names(Query("", {3, 0, 0x38C4})),
                UnorderedElementsAre("Samples", "Bright Hit.m4a", "Multi.m4a", "Bright Plug",
                                     "Synth Plug"));
}

TEST_F(ColorsLabelTest, StatementsOfTheRunners) {
    EXPECT_FALSE(Label().ColourStatement(KIndex, "bright", {3, 0, 0}));
    EXPECT_TRUE(Label().ColourStatement(KIndex, "br", {3, 0, 0}));
    EXPECT_TRUE(Label().PluginStatement(KIndex, "bright", {2, 0, 0}));
}

} // namespace
