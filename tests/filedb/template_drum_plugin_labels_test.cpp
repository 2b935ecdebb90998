// The templates, drums, plug-ins and user-folder labels over a real file database: the sets below
// templates folders, the drum category of every filter and what each drum runner lists for it,
// the "Drum Hits" entry answered without a query, the sample statements, the enabled plug-ins with
// their presets and their removal, and the user folders for each filter branch.

#include "FileDbBuilder.h"

#include <filedb/PluginsLabelStatements.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/TDbStatement.h>

#include <core/TException.h>
#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using filedb_test::FileDbBuilder;
using filedb_test::FileRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Drum-group presets carry this id as cont-device-id, and the bare device carries it as
// device-folder. A kit with another id, such as Other Rack, must stay out of the thump kit lists.
constexpr char KDrumGroupId[] = "device:kestrun:instr:DrumGroupDevice";

// Names are kept in returned order: ElementsAre checks that order, while UnorderedElementsAre
// ignores it.
std::vector<std::string> Names(const std::vector<FileDataRecord>& records) {
    std::vector<std::string> names;
    for (const FileDataRecord& record : records) {
        names.push_back(record.mName.ToStdString());
    }
    return names;
}

std::vector<std::string> Texts(const std::vector<TString>& texts) {
    std::vector<std::string> out;
    for (const TString& text : texts) {
        out.push_back(text.ToStdString());
    }
    return out;
}

// The array reference accepts only a four-character literal plus its terminator. fileKind is set
// only for a kind >= 0, so the default -1 keeps FileRow's own kind. Flags default to 3; the tests
// pass 0 or 2 for entries their comments call hidden.
FileRow Typed(const char (&type)[5], std::int32_t kind = -1, std::int32_t flags = 3) {
    FileRow row;
    row.fileType = SFourCC(type);
    if (kind >= 0) {
        row.fileKind = kind;
    }
    row.flags = flags;
    return row;
}

// ---------------------------------------------------------------------------------------------
// Templates

TEST(TemplatesLabelTest, SetsBelowTemplatesFoldersUnderAPlace) {
    // Only kvs- files somewhere below a tmpl folder that lies under a place are expected in the
    // templates label.
    FileDbBuilder db;
    const int library = db.Place("/Lib", 1);
    const int templates = db.Folder(library, "Templates", Typed("tmpl"));
    db.SearchRow(db.File(templates, "Basic Set.kvs", Typed("kvs-")));
    // Hidden sets are listed too, also deeper down.
    db.SearchRow(db.File(db.Folder(templates, "Old"), "Hidden Basic.kvs", Typed("kvs-", -1, 0)));
    // Not a set; not below a templates folder.
    db.File(templates, "Loop.wav");
    db.File(library, "Loose Set.kvs", Typed("kvs-"));
    // Below a templates folder that lies under no place.
    db.File(db.Folder(db.FolderPath("/Elsewhere"), "T", Typed("tmpl")), "Stray.kvs", Typed("kvs-"));

    TTemplatesLabelDbComponent& label = db.Database().TemplatesLabel();
    // An empty text lists both sets below /Lib/Templates, the hidden one included.
    EXPECT_THAT(Names(label.AllSongsFromProjectTemplates("")),
                UnorderedElementsAre("Basic Set.kvs", "Hidden Basic.kvs"));
    // "hidden" matches only the set whose name contains that word.
    EXPECT_THAT(Names(label.AllSongsFromProjectTemplates("hidden")),
                ElementsAre("Hidden Basic.kvs"));
    // Too short to search with: the whole label.
    EXPECT_EQ(label.AllSongsFromProjectTemplates("hi").size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Drums

struct DrumCategoryCase {
    // The filter is given as a three-value THotSwapFilter initializer; category is the number
    // SDrumCategory must return for it.
    const char* name;
    THotSwapFilter filter;
    std::int32_t category;
};

class DrumCategoryTest : public ::testing::TestWithParam<DrumCategoryCase> {};

TEST_P(DrumCategoryTest, OfTheFilter) {
    EXPECT_EQ(SDrumCategory(GetParam().filter), GetParam().category);
}

// A first value of 1 or 3 gives 2 whatever follows. A first value of 2 gives 1 only for the mask
// 0x38C4: 0x38C0, one bit less, gives 3. With a first value of 0, a second value of 1 gives 2,
// while 2 or 4 give 3, and all zeros give 0 even with a mask. The name generator turns each case
// name into the test's suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Drums, DrumCategoryTest,
                         ::testing::Values(DrumCategoryCase{"Unset", {}, 0},
                                           DrumCategoryCase{"UnsetWithMask", {0, 0, 0x38C4}, 0},
                                           DrumCategoryCase{"Instrument", {0, 1, 0}, 2},
                                           DrumCategoryCase{"AudioEffect", {0, 2, 0}, 3},
                                           DrumCategoryCase{"MidiEffect", {0, 4, 0}, 3},
                                           DrumCategoryCase{"DrumChain", {1, 0, 0}, 2},
                                           DrumCategoryCase{"Anything", {3, 2, 0}, 2},
                                           DrumCategoryCase{"AudioKinds", {2, 0, 0x38C4}, 1},
                                           DrumCategoryCase{"OtherKinds", {2, 0, 0x38C0}, 3},
                                           DrumCategoryCase{
                                               "AudioKindsAfterExclusion", {2, 0, 0x2080}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DrumsWithoutQuery, DrumHitsOfAShortSearchTextNeedNoDatabase) {
    // Closed: no statement is registered, so any query would throw.
    TPtr<TFileDatabase> closed(new TFileDatabase(TFileDatabase::KOpenForUpdate));
    TDrumsLabelDbComponent& drums = closed->DrumsLabel();
    // Empty or two-character texts are treated as no search, so Drum Hits is answered directly for
    // the instrument and drum-chain categories.
    EXPECT_THAT(Texts(drums.DoVirtualFoldersExist("", {})), ElementsAre("Drum Hits"));
    EXPECT_THAT(Texts(drums.DoVirtualFoldersExist("ab", {0, 1, 0})), ElementsAre("Drum Hits"));
    EXPECT_THAT(Texts(drums.DoVirtualFoldersExist("", {1, 0, 0})), ElementsAre("Drum Hits"));
    // For the category of effects, no Drum Hits is listed and no other method lists anything.
    EXPECT_THAT(drums.DoVirtualFoldersExist("", {0, 2, 0}), IsEmpty());
    EXPECT_THAT(drums.AllThumpKits("", {2, 0, 0x38C4}), IsEmpty());
    EXPECT_THAT(drums.FindVirtualFolders("", {2, 0, 1}), IsEmpty());
    EXPECT_THAT(drums.FindFilesInVirtualFolder(TString("Kicks"), "", {0, 4, 0}), IsEmpty());
    // A text that passes the rule, and the sample category, run their query.
    EXPECT_THROW(drums.DoVirtualFoldersExist("kick", {}), TException);
    EXPECT_THROW(drums.DoVirtualFoldersExist("", {2, 0, 0x38C4}), TException);
}

// An opened database with no rows still answers Drum Hits for the unsearched case without a query,
// but the searched and sample forms query and find nothing.
TEST(DrumsEmptyDatabase, DrumHitsAnsweredOnlyWithoutSearch) {
    FileDbBuilder db;
    TDrumsLabelDbComponent& drums = db.Database().DrumsLabel();
    EXPECT_THAT(Texts(drums.DoVirtualFoldersExist("", {})), ElementsAre("Drum Hits"));
    EXPECT_THAT(drums.DoVirtualFoldersExist("kick", {}), IsEmpty());
    EXPECT_THAT(drums.DoVirtualFoldersExist("", {2, 0, 0x38C4}), IsEmpty());
}

class DrumsLabelTest : public ::testing::Test {
protected:
    DrumsLabelTest() {
        const int library = db.Place("/Lib", 1);
        // /Lib/Nested lies inside /Lib, so files in the kick folder are below two library places.
        const int nested = db.Place("/Lib/Nested", 4);
        const int core = db.Place("/Core", 8);
        // These three virtual folders share group 3. "Empty" names a folder that never appears in
        // the tree, so no result lists it.
        db.VirtualFolder(3, "Kicks", {"Kick Folder"});
        db.VirtualFolder(3, "Snares", {"Snare Folder"});
        db.VirtualFolder(3, "Empty", {"Nothing Here"});
        // A category folder of another group.
        db.VirtualFolder(1, "Toms", {"Tom Folder"});

        // Below two nested library places.
        const int kicks = db.Folder(nested, "Kick Folder");
        db.SearchRow(db.File(kicks, "Deep Kick.m4a", Typed("aac-")));
        db.SearchRow(db.File(kicks, "Hidden Kick.m4a", Typed("aac-", -1, 2)));
        // The group file has kind 0x20 and device-name metadata but no device-type, and is still
        // expected among the instrument entries of Kicks.
        db.SearchRow(group = db.File(kicks, "Kit Group.kdg", Typed("kdg-", 0x20)));
        db.Metadata(group, "device-name", "Instrument Group");
        db.SearchRow(preset = db.File(kicks, "Boom Preset.kdv", Typed("kdv-")));
        db.Metadata(preset, "device-type", "Instrument");
        // A device preset of an audio effect and a sound of an excluded kind are no entries.
        const int effect = db.File(kicks, "Room.kdv", Typed("kdv-"));
        db.Metadata(effect, "device-type", "Audio Effect");
        db.File(kicks, "Loop.wav");

        // Only instrument entries in the snares.
        const int snares = db.Folder(library, "Snare Folder");
        db.SearchRow(snarePreset = db.File(snares, "Crack.kdv", Typed("kdv-")));
        db.Metadata(snarePreset, "device-type", "Instrument");
        // Samples in a category folder of another group, and outside the library.
        db.File(db.Folder(library, "Tom Folder"), "Tom.m4a", Typed("aac-"));
        db.File(db.Folder(db.FolderPath("/Elsewhere"), "Kick Folder"), "Far Kick.m4a",
                Typed("aac-"));

        // Drum-group presets and the bare device.
        const int kits = db.Folder(library, "Kits");
        // Only Big Kit has both the drum-group id and a search row; Hidden Kit has the same id but
        // flags 2 and no search row.
        db.SearchRow(kit = db.File(kits, "Big Kit.kdg", Typed("kdg-")));
        db.Metadata(kit, "cont-device-id", KDrumGroupId);
        const int hiddenKit = db.File(kits, "Hidden Kit.kdg", Typed("kdg-", -1, 2));
        db.Metadata(hiddenKit, "cont-device-id", KDrumGroupId);
        const int otherRack = db.File(kits, "Other Rack.kdg", Typed("kdg-"));
        db.Metadata(otherRack, "cont-device-id", "device:kestrun:instr:Brassel");
        // The bare device is a dfld entry of kind 0x100 in the core place, found through its
        // device-folder metadata rather than cont-device-id.
        db.SearchRow(bare = db.File(core, "Thumpkit", Typed("dfld", 0x100, 2)));
        db.Metadata(bare, "device-folder", KDrumGroupId);
    }

    TDrumsLabelDbComponent& Drums() { return db.Database().DrumsLabel(); }

    FileDbBuilder db;
    // File ids recorded in the constructor for tests that refer back to particular entries.
    int group = 0;
    int preset = 0;
    int snarePreset = 0;
    int kit = 0;
    int bare = 0;
};

TEST_F(DrumsLabelTest, ThumpKitsForEachFilterCase) {
    // With these three filters, thump kits and the bare device are listed.
    for (const THotSwapFilter& filter :
         {THotSwapFilter{}, THotSwapFilter{0, 1, 0}, THotSwapFilter{3, 0, 0}}) {
        EXPECT_THAT(Names(Drums().AllThumpKits("", filter)), ElementsAre("Big Kit.kdg"));
        // The bare device is listed hidden as it is.
        EXPECT_THAT(Names(Drums().BareThumpKitFromCoreLibrary("", filter)),
                    ElementsAre("Thumpkit"));
    }
    // With these three filters, neither thump kits nor the bare device are listed.
    for (const THotSwapFilter& filter :
         {THotSwapFilter{1, 1, 0}, THotSwapFilter{2, 0, 0x38C4}, THotSwapFilter{0, 2, 0}}) {
        EXPECT_THAT(Drums().AllThumpKits("", filter), IsEmpty());
        EXPECT_THAT(Drums().BareThumpKitFromCoreLibrary("", filter), IsEmpty());
    }
    EXPECT_THAT(Names(Drums().AllThumpKits("big", {})), ElementsAre("Big Kit.kdg"));
    // Searching the kits for "thumpkit" finds nothing, because the bare device is reached only
    // through BareThumpKitFromCoreLibrary, which matches it by its own name.
    EXPECT_THAT(Drums().AllThumpKits("thumpkit", {}), IsEmpty());
    EXPECT_THAT(Names(Drums().BareThumpKitFromCoreLibrary("thumpkit", {})),
                ElementsAre("Thumpkit"));
}

TEST_F(DrumsLabelTest, DrumHitsForEachCategory) {
    // "boom" matches Boom Preset below the Kicks folder, which is enough for Drum Hits.
    EXPECT_THAT(Texts(Drums().DoVirtualFoldersExist("boom", {})), ElementsAre("Drum Hits"));
    EXPECT_THAT(Drums().DoVirtualFoldersExist("nowhere", {}), IsEmpty());
    EXPECT_THAT(Texts(Drums().DoVirtualFoldersExist("", {2, 0, 0x38C4})), ElementsAre("Drum Hits"));
    // The search form of the samples asks for any matching child of the category folder.
    EXPECT_THAT(Texts(Drums().DoVirtualFoldersExist("boom", {2, 0, 0x38C4})),
                ElementsAre("Drum Hits"));
    // Crack.kdv matches "crack" but is not a sample, so the sample form of the search finds no
    // child.
    EXPECT_THAT(Drums().DoVirtualFoldersExist("crack", {2, 0, 0x38C4}), IsEmpty());
    // The filter {0, 4, 0} has category 3, which never lists Drum Hits whatever the text.
    EXPECT_THAT(Drums().DoVirtualFoldersExist("boom", {0, 4, 0}), IsEmpty());
}

TEST_F(DrumsLabelTest, VirtualFoldersForEachCategory) {
    // Empty has no folder and Toms belongs to group 1, so only Kicks and Snares are listed.
    EXPECT_THAT(Texts(Drums().FindVirtualFolders("", {})), UnorderedElementsAre("Kicks", "Snares"));
    EXPECT_THAT(Texts(Drums().FindVirtualFolders("", {1, 0, 0})),
                UnorderedElementsAre("Kicks", "Snares"));
    EXPECT_THAT(Texts(Drums().FindVirtualFolders("crack", {0, 1, 0})), ElementsAre("Snares"));
    // Samples: only the kicks hold a file of an audio kind (the toms are of another group).
    EXPECT_THAT(Texts(Drums().FindVirtualFolders("", {2, 0, 0x38C4})), ElementsAre("Kicks"));
    EXPECT_THAT(Texts(Drums().FindVirtualFolders("boom", {2, 0, 0x38C4})), ElementsAre("Kicks"));
    EXPECT_THAT(Drums().FindVirtualFolders("crack", {2, 0, 0x38C4}), IsEmpty());
    // The mask 0x2080 puts the filter in category 3, so no virtual folder is listed.
    EXPECT_THAT(Drums().FindVirtualFolders("", {2, 0, 0x2080}), IsEmpty());
}

TEST_F(DrumsLabelTest, FilesOfAVirtualFolder) {
    // Instruments: the group device, the instrument preset and the visible sample, each once
    // although two library places lie above them.
    EXPECT_THAT(Names(Drums().FindFilesInVirtualFolder(TString("Kicks"), "", {})),
                UnorderedElementsAre("Deep Kick.m4a", "Kit Group.kdg", "Boom Preset.kdv",
                                     "Hidden Kick.m4a"));
    EXPECT_THAT(Names(Drums().FindFilesInVirtualFolder(TString("Kicks"), "boom", {0, 1, 0})),
                ElementsAre("Boom Preset.kdv"));
    // The filter {3, 0, 0} has the same category as the instrument filters and lists only the
    // instrument preset of Snares.
    EXPECT_THAT(Names(Drums().FindFilesInVirtualFolder(TString("Snares"), "", {3, 0, 0})),
                ElementsAre("Crack.kdv"));
}

// The sample statements yield one row per library place above a file, so each kick sample appears
// twice.
TEST_F(DrumsLabelTest, SampleStatementsForExactlyTheAudioMaskOncePerNestedPlace) {
    // Once per library place above the sample: twice. Hidden samples are listed too.
    EXPECT_THAT(Names(Drums().FindFilesInVirtualFolder(TString("Kicks"), "", {2, 0, 0x38C4})),
                UnorderedElementsAre("Deep Kick.m4a", "Deep Kick.m4a", "Hidden Kick.m4a",
                                     "Hidden Kick.m4a"));
    EXPECT_THAT(Names(Drums().FindFilesInVirtualFolder(TString("Kicks"), "deep", {2, 0, 0x38C4})),
                ElementsAre("Deep Kick.m4a", "Deep Kick.m4a"));
    EXPECT_THAT(Drums().FindFilesInVirtualFolder(TString("Snares"), "", {2, 0, 0x38C4}), IsEmpty());
    // Only the exact mask 0x38C4 selects the sample statements; 0x38C5, which contains every bit
    // of it, lists nothing.
    for (const std::int32_t mask : {0x38C5, 0x2080, 0x7FFF}) {
        EXPECT_THAT(Drums().FindFilesInVirtualFolder(TString("Kicks"), "", {2, 0, mask}), IsEmpty())
            << mask;
    }
}

// An unbalanced quote makes the text no valid search query. Both methods return an empty list
// without throwing.
TEST_F(DrumsLabelTest, ASearchTextThatIsNoQueryListsNothing) {
    EXPECT_THAT(Drums().FindFilesInVirtualFolder(TString("Kicks"), "\"kick", {}), IsEmpty());
    EXPECT_THAT(Drums().DoVirtualFoldersExist("\"kick", {}), IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Plug-ins

class PluginsLabelTest : public ::testing::Test {
protected:
    PluginsLabelTest() {
        const int library = db.Place("/Lib", 0);
        // The plug-in place is named "<plugins>"; every record listed from it must carry this id
        // and name.
        plugins = db.Place("/Plugins", 10, "<plugins>");
        alpha = Plugin("Alpha Synth", "dev:alpha", "Instrument", 1);
        beta = Plugin("Beta Verb", "dev:beta", "Audio Effect", 2);
        disabled = Plugin("Gamma Disabled", "dev:gamma", "Instrument", 1);
        // The disabled entry gets flag 16 and place id 0, which matches what
        // KSetDisabledPluginStmt leaves on a plug-in.
        db.Exec("UPDATE files SET flags = flags | 16, place_id = 0 WHERE file_id = ?1",
                {std::int64_t{disabled}});
        // Its place row is gone.
        placeless = Plugin("Delta Placeless", "dev:delta", "Instrument", 1);
        // Pointing the place id 1000 past the library leaves this plug-in under a place id that no
        // place row has.
        db.Exec("UPDATE files SET place_id = ?1 WHERE file_id = ?2",
                {std::int64_t{library + 1000}, std::int64_t{placeless}});
        // Without a device path.
        pathless = db.File(plugins, "Epsilon Pathless", Plug("dev:epsilon", 1));

        const int presets = db.Folder(library, "Presets");
        db.SearchRow(db.File(presets, "Warm Pad.vst3", Preset("dev:alpha")));
        db.SearchRow(db.File(presets, "Dark Lead.vst3", Preset("dev:alpha")));
        // Flags 2 makes Cold Room the hidden preset; no visible preset is left for dev:beta.
        db.SearchRow(db.File(presets, "Cold Room.vst3", Preset("dev:beta", 2)));
        // Outside the library.
        db.SearchRow(db.File(db.FolderPath("/Elsewhere"), "Warm Far.vst3", Preset("dev:alpha")));
    }

    // A plug entry whose deviceId links it to presets. The tests pair deviceType 1 with
    // "Instrument" metadata and 2 with "Audio Effect".
    static FileRow Plug(const std::string& deviceId, std::int32_t deviceType) {
        FileRow row = Typed("plug");
        row.deviceId = deviceId;
        row.deviceType = deviceType;
        return row;
    }
    static FileRow Preset(const std::string& deviceId, std::int32_t flags = 3) {
        FileRow row = Typed("vst3", -1, flags);
        row.deviceId = deviceId;
        return row;
    }
    // Adds a plug entry with device-path "VST3::" plus its name, its device-type metadata and a
    // search row, and returns its file id.
    int Plugin(const std::string& name, const std::string& deviceId, const std::string& type,
               std::int32_t deviceType) {
        const int id = db.File(plugins, name, Plug(deviceId, deviceType));
        db.Metadata(id, "device-path", "VST3::" + name);
        db.Metadata(id, "device-type", type);
        db.SearchRow(id);
        return id;
    }
    TPluginsLabelDbComponent& Label() { return db.Database().PluginsLabel(); }
    // Counts plug rows, binding the four-character code as a 64-bit integer, as the files table
    // stores it.
    long long Plugs() {
        return db.Scalar("SELECT COUNT(*) FROM files WHERE file_type = ?1",
                         {std::int64_t{SFourCC("plug")}});
    }

    FileDbBuilder db;
    int plugins = 0;
    int alpha = 0;
    int beta = 0;
    int disabled = 0;
    int placeless = 0;
    int pathless = 0;
};

TEST_F(PluginsLabelTest, EnabledPluginsWithPlaceAndPath) {
    // Only Alpha and Beta have a place row, a device path and no disabled flag.
    const std::vector<FileDataRecord> all = Label().LoadAllEnabledPlugins("", {});
    EXPECT_THAT(Names(all), UnorderedElementsAre("Alpha Synth", "Beta Verb"));
    for (const FileDataRecord& record : all) {
        EXPECT_EQ(record.mFileType, SFourCC("plug"));
        EXPECT_EQ(record.mPlaceId, plugins);
        EXPECT_EQ(record.mPlaceName.ToStdString(), "<plugins>");
        EXPECT_EQ(record.mDevicePath.ToStdString(), "VST3::" + record.mName.ToStdString());
    }
    // The filter {3, 2, 0} lets both through, while {0, 1, 0} and {0, 2, 0} keep only the plug-in
    // with the matching device type, and {0, 4, 0} keeps none.
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("", {3, 2, 0})),
                UnorderedElementsAre("Alpha Synth", "Beta Verb"));
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("", {0, 1, 0})), ElementsAre("Alpha Synth"));
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("", {0, 2, 0})), ElementsAre("Beta Verb"));
    EXPECT_THAT(Label().LoadAllEnabledPlugins("", {0, 4, 0}), IsEmpty());
}

TEST_F(PluginsLabelTest, SearchMatchesThePluginOrAVisiblePresetBelowTheLibrary) {
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("alpha", {})), ElementsAre("Alpha Synth"));
    // "warm" matches Warm Pad, a visible preset below the library, and lists its plug-in once,
    // even though Warm Far also matches outside the library.
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("warm", {})), ElementsAre("Alpha Synth"));
    // The matching preset is hidden; the disabled and placeless entries never come.
    EXPECT_THAT(Label().LoadAllEnabledPlugins("cold", {}), IsEmpty());
    EXPECT_THAT(Label().LoadAllEnabledPlugins("gamma", {}), IsEmpty());
    EXPECT_THAT(Label().LoadAllEnabledPlugins("delta", {}), IsEmpty());
    // The filter is applied after the match: Alpha is an instrument, so the effect filter drops
    // it.
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("warm", {0, 1, 0})),
                ElementsAre("Alpha Synth"));
    EXPECT_THAT(Label().LoadAllEnabledPlugins("warm", {0, 2, 0}), IsEmpty());
}

TEST_F(PluginsLabelTest, PresetsOfAPlugin) {
    // Presets are chosen by the plug-in's device id, whatever folder they sit in.
    EXPECT_THAT(Names(Label().PluginPresets(TString("dev:alpha"), "")),
                UnorderedElementsAre("Warm Pad.vst3", "Dark Lead.vst3"));
    EXPECT_THAT(Names(Label().PluginPresets(TString("dev:alpha"), "dark")),
                ElementsAre("Dark Lead.vst3"));
    // The plug-in's own entry matches: all its presets.
    EXPECT_THAT(Names(Label().PluginPresets(TString("dev:alpha"), "alpha")),
                UnorderedElementsAre("Warm Pad.vst3", "Dark Lead.vst3"));
    EXPECT_THAT(Label().PluginPresets(TString("dev:alpha"), "beta"), IsEmpty());
    // Beta's only preset is hidden, so none is listed.
    EXPECT_THAT(Label().PluginPresets(TString("dev:beta"), ""), IsEmpty());
}

TEST_F(PluginsLabelTest, SynchronisationStatements) {
    // Every entry with a device path, disabled or placeless.
    TPtr<TDbStatement> all(db.Database().FindStatement(KLoadAllPluginsQuery));
    ASSERT_TRUE(all);
    std::vector<int> ids;
    while (all->Step()) {
        std::int32_t id = 0;
        all->GetColumn(0, id);
        ids.push_back(id);
    }
    // Reset returns the shared statement to its start so the next user can step it again.
    all->Reset();
    EXPECT_THAT(ids, UnorderedElementsAre(alpha, beta, disabled, placeless));

    TPtr<TDbStatement> disable(db.Database().FindStatement(KSetDisabledPluginStmt));
    // Parameters are bound strictly in this program, so ":fileid" and ":placeid" must be names
    // these statements contain.
    disable->Bind(":fileid", std::int32_t{alpha});
    disable->Execute();
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("", {})), ElementsAre("Beta Verb"));
    EXPECT_EQ(db.Scalar("SELECT place_id FROM files WHERE file_id = ?1", {std::int64_t{alpha}}), 0);
    TPtr<TDbStatement> enable(db.Database().FindStatement(KUnsetDisabledPluginStmt));
    // Bind returns the statement, so binds can be chained; the re-enabled plug-in then appears
    // under the plug-ins place.
    enable->Bind(":placeid", std::int32_t{plugins})->Bind(":fileid", std::int32_t{disabled});
    enable->Execute();
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("", {})),
                UnorderedElementsAre("Beta Verb", "Gamma Disabled"));
}

TEST_F(PluginsLabelTest, RemoveAllPluginFilesLeavesNoPlugRow) {
    // Only plug rows are removed: the preset Warm Pad stays, and a second call on no plug rows
    // does not throw.
    Label().RemoveAllPluginFiles();
    EXPECT_EQ(Plugs(), 0);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM files WHERE name = 'Warm Pad.vst3'"), 1);
    EXPECT_THAT(Label().LoadAllEnabledPlugins("", {}), IsEmpty());
    // Nothing left to remove.
    Label().RemoveAllPluginFiles();
    EXPECT_EQ(Plugs(), 0);
}

TEST_F(PluginsLabelTest, RemoveAllPluginFilesKeepsEverythingWhenADeleteFails) {
    const long long before = Plugs();
    const long long metadata = db.Scalar("SELECT COUNT(*) FROM metadata");
    // The delete of the last entry fails after the others have been deleted.
    db.Exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.files WHEN old.file_id = " +
            std::to_string(pathless) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(Label().RemoveAllPluginFiles(), TException);
    db.Exec("DROP TRIGGER temp.refuse");
    // Both counts equal their earlier values, so the plug rows deleted before the failure were
    // restored along with their metadata.
    EXPECT_EQ(Plugs(), before);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM metadata"), metadata);
    EXPECT_THAT(Names(Label().LoadAllEnabledPlugins("", {})),
                UnorderedElementsAre("Alpha Synth", "Beta Verb"));
    // The database is usable afterwards.
    Label().RemoveAllPluginFiles();
    EXPECT_EQ(Plugs(), 0);
}

// ---------------------------------------------------------------------------------------------
// User folders

class UserFoldersTest : public ::testing::Test {
protected:
    UserFoldersTest() {
        // Five user places with 2 as their second argument, each holding one kind of content,
        // beside a library place with 0.
        instruments = db.Place("/U/Instruments", 2);
        samples = db.Place("/U/Samples", 2);
        kits = db.Place("/U/Kits", 2);
        effects = db.Place("/U/Effects", 2);
        videos = db.Place("/U/Videos", 2);
        // A library place is never a user folder.
        const int library = db.Place("/Lib", 0);

        const int synth = db.File(db.Folder(instruments, "Sub"), "Synth.kdg", Typed("kdg-", 0x20));
        db.Metadata(synth, "device-type", "Instrument");
        db.File(db.Folder(samples, "Sub"), "Hit.m4a", Typed("aac-"));
        const int kit = db.File(kits, "Kit.kdg", Typed("kdg-", 0x20));
        db.Metadata(kit, "device-type", "Instrument");
        // Type "Thumpkit" is what makes the drum chain branch leave this kit out.
        db.Metadata(kit, "type", "Thumpkit");
        const int verb = db.File(effects, "Verb.kdv", Typed("kdv-", 0x20));
        db.Metadata(verb, "device-type", "Audio Effect");
        // Only an excluded kind (64) and folders.
        db.File(db.Folder(videos, "Clips"), "Clip.mp4", Typed("mp4-"));
        // An instrument in the library place; no filter may list that place.
        const int other = db.File(library, "Lib Synth.kdg", Typed("kdg-", 0x20));
        db.Metadata(other, "device-type", "Instrument");
    }

    // Returns the ids of the places that are listed as user folders for the filter.
    std::vector<std::int32_t> Fetch(const THotSwapFilter& filter) {
        return db.Database().FetchUserFolder().FetchUserFolders(filter);
    }

    FileDbBuilder db;
    int instruments = 0;
    int samples = 0;
    int kits = 0;
    int effects = 0;
    int videos = 0;
};

TEST_F(UserFoldersTest, EachFilterBranch) {
    // With no category, or the first value 3, every user place is listed, including the one
    // holding only video and folders.
    EXPECT_THAT(Fetch({}), UnorderedElementsAre(instruments, samples, kits, effects, videos));
    EXPECT_THAT(Fetch({3, 1, 0}),
                UnorderedElementsAre(instruments, samples, kits, effects, videos));
    // Instrument target: by device type or by kind.
    EXPECT_THAT(Fetch({0, 1, 0}), UnorderedElementsAre(instruments, kits));
    // With the mask 0x38C4, the samples place joins by the kind of its file, while the other two
    // places come in by device type.
    EXPECT_THAT(Fetch({0, 1, 0x38C4}), UnorderedElementsAre(instruments, kits, samples));
    // Drum chain: the kit of type 'Thumpkit' does not count.
    EXPECT_THAT(Fetch({1, 1, 0x38C4}), UnorderedElementsAre(instruments, samples));
    EXPECT_THAT(Fetch({2, 0, 0x38C4}), ElementsAre(samples));
    EXPECT_THAT(Fetch({0, 2, 0}), ElementsAre(effects));
    // The filter {0, 4, 0x38C4} lists no place, even with the audio mask.
    EXPECT_THAT(Fetch({0, 4, 0x38C4}), IsEmpty());
}

TEST_F(UserFoldersTest, MasksLoseTheExcludedKindsAndFoldersBeforeBinding) {
    // Every user folder holds a folder (0x200) or a file of kind 64, but those bits are cleared.
    EXPECT_THAT(Fetch({2, 0, 0x300}), IsEmpty());
    EXPECT_THAT(Fetch({2, 0, 0x340}), IsEmpty());
    EXPECT_THAT(Fetch({1, 0, 0x340}), IsEmpty());
    // Adding 0x340 to the instrument filter gives the same places as no mask, and the remaining
    // bits of 0x2340 still select only the samples place.
    EXPECT_THAT(Fetch({0, 1, 0x0340}), UnorderedElementsAre(instruments, kits));
    EXPECT_THAT(Fetch({2, 0, 0x2340}), ElementsAre(samples));
}

} // namespace
