// The hosted device environment's label over a real file database: the kinds with patches for
// each filter, the patches (once per library place above them in the search form), the bare
// shell devices, the presets of a device file, the patch a preset refers to, and device files by
// subtype and product id.

#include "FileDbBuilder.h"
#include "RecordTexts.h"

#include <filedb/DeviceEnvironmentLabelStatements.h>
#include <filedb/DeviceEnvironmentNames.h>
#include <filedb/LabelQuery.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/velm_library/LibraryLabels.h>

#include <core/TException.h>
#include <core/TPtr.h>
#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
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

constexpr std::int32_t KPatchKind = 0x010;
constexpr std::int32_t KPresetKind = 0x020;

FileRow Patch(std::int32_t flags = 3) {
    FileRow row;
    row.fileType = SFourCC("kop-");
    row.fileKind = KPatchKind;
    row.flags = flags;
    return row;
}

FileRow Preset(std::int32_t flags = 3) {
    FileRow row;
    row.fileType = SFourCC("kdv-");
    row.fileKind = KPresetKind;
    row.flags = flags;
    return row;
}

TEST(DeviceEnvironmentNames, KindNamesAndShellDevices) {
    EXPECT_EQ(SO4VDeviceKindName(1), KOxelInstrumentName());
    EXPECT_EQ(SO4VDeviceKindName(2), KOxelAudioEffectName());
    EXPECT_EQ(SO4VDeviceKindName(4), KOxelMidiEffectName());
    for (const std::int32_t other : {0, 3, 8, -1}) {
        EXPECT_TRUE(SO4VDeviceKindName(other).Length() == 0) << other;
    }
    EXPECT_EQ(SO4VShellDeviceId(KOxelInstrumentName()).ToStdString(),
              "device:kestrun:instr:OxDeviceInstrument");
    EXPECT_EQ(SO4VShellDeviceId(KOxelAudioEffectName()).ToStdString(),
              "device:kestrun:audiofx:OxDeviceAudioEffect");
    EXPECT_EQ(SO4VShellDeviceId(KOxelMidiEffectName()).ToStdString(),
              "device:kestrun:midifx:OxDeviceMidiEffect");
    EXPECT_TRUE(SO4VShellDeviceId(TString("Instrument")).Length() == 0);
    EXPECT_TRUE(SO4VShellDeviceId(TString()).Length() == 0);
}

// A database that was never opened has no statements: a runner that reaches for one throws, so
// an answer from it shows that no query ran.
class ClosedDatabase {
public:
    ClosedDatabase() : mDatabase(new TFileDatabase(TFileDatabase::KOpenForUpdate)) {}
    TFileDatabase& operator*() const { return *mDatabase; }
    TFileDatabase* operator->() const { return mDatabase.Get(); }

private:
    TPtr<TFileDatabase> mDatabase;
};

TEST(DeviceEnvironmentLabelWithoutQuery, AnswersThatNeedNoDatabase) {
    ClosedDatabase closed;
    TO4VLabelDbComponent& label = closed->DeviceEnvironmentLabel();
    const std::vector<std::string> all = {"Oxel Instrument", "Oxel Audio Effect",
                                          "Oxel MIDI Effect"};
    // An unset filter (or kind 3) and a text too short to search with: all three kinds.
    EXPECT_EQ(Texts(label.CountTagFolders("", {})), all);
    EXPECT_EQ(Texts(label.CountTagFolders("ab", {})), all);
    EXPECT_EQ(Texts(label.CountTagFolders("", {3, 0, 0})), all);
    // Filter kinds other than 0 and 1: nothing.
    EXPECT_THAT(label.CountTagFolders("", {2, 1, 0}), IsEmpty());
    EXPECT_THAT(label.CountTagFolders("pads", {2, 4, 0x10}), IsEmpty());
    EXPECT_EQ(label.GetPatchRefByFileId(0).mPatchFileId, 0);
    EXPECT_TRUE(label.GetPatchRefByFileId(-3).mPatchName.Length() == 0);
    // What does need the database reaches for its statement.
    EXPECT_THROW(label.CountTagFolders("pads", {}), TException);
    EXPECT_THROW(label.GetPatchRefByFileId(1), TException);
}

class DeviceEnvironmentLabelTest : public ::testing::Test {
protected:
    DeviceEnvironmentLabelTest() {
        const int library = db.Place("/Lib", 0);
        const int nested = db.Place("/Lib/User", 1);
        const int patches = db.Folder(library, "Patches");
        warmPad = Patch(patches, "Warm Pad.kop", "Oxel Instrument");
        arpGen = Patch(patches, "Arp Gen.kop", "Oxel MIDI Effect");
        spaceVerb = Patch(patches, "Space Verb.kop", "Oxel Audio Effect");
        // Below two nested library places.
        deepBass = Patch(db.Folder(nested, "Bass"), "Deep Bass.kop", "Oxel Instrument");
        const int hidden = db.File(patches, "Hidden Lead.kop", ::Patch(2));
        db.SearchRow(hidden);
        db.Metadata(hidden, "device-name", std::string("Oxel Instrument"));
        // Outside the library.
        Patch(db.FolderPath("/Elsewhere"), "Stray Pad.kop", "Oxel Instrument");

        const int presets = db.Folder(library, "Presets");
        shimmer = db.File(presets, "Shimmer.kdv", Preset());
        db.SearchRow(shimmer);
        db.Metadata(shimmer, "patch-file", std::int64_t{spaceVerb});
        db.Metadata(shimmer, "patch-name", std::string("Space Verb"));
        const int ghost = db.File(presets, "Ghost.kdv", Preset(2));
        db.SearchRow(ghost);
        db.Metadata(ghost, "patch-file", std::int64_t{warmPad});
    }

    int Patch(int folder, const std::string& name, const std::string& kind) {
        const int id = db.File(folder, name, ::Patch());
        db.SearchRow(id);
        db.Metadata(id, "device-name", kind);
        return id;
    }

    TO4VLabelDbComponent& Label() { return db.Database().DeviceEnvironmentLabel(); }

    // A count statement run as it is registered.
    int Count(const char* sql, const std::string& kind, const std::string& pattern) {
        TLabelQuery query(db.Database(), sql);
        query->Bind(":devicename", kind);
        if (!pattern.empty()) {
            query->Bind(":pattern", pattern);
        }
        return query.Read([](TPtr<TDbStatement> statement) {
            std::int32_t count = -1;
            if (statement->Step()) {
                statement->GetColumn(0, count);
            }
            SReleaseStatement(statement);
            return count;
        });
    }

    FileDbBuilder db;
    int warmPad = 0;
    int arpGen = 0;
    int spaceVerb = 0;
    int deepBass = 0;
    int shimmer = 0;
};

TEST_F(DeviceEnvironmentLabelTest, KindsWithPatchesForEachFilter) {
    struct Case {
        const char* name;
        std::string text;
        THotSwapFilter filter;
        std::vector<std::string> kinds;
    };
    const std::vector<Case> cases = {
        {"UnsetShortText", "", {}, {"Oxel Instrument", "Oxel Audio Effect", "Oxel MIDI Effect"}},
        // Matches among MIDI-effect patches only.
        {"UnsetSearchMidiOnly", "arp gen", {}, {"Oxel MIDI Effect"}},
        // Found through the preset that refers to the patch.
        {"KindThreeSearchThroughPreset", "shimmer", {3, 0, 0}, {"Oxel Audio Effect"}},
        {"UnsetSearchSeveral", "(warm OR verb)", {}, {"Oxel Instrument", "Oxel Audio Effect"}},
        {"UnsetSearchNothing", "nothing", {}, {}},
        // A hidden preset refers to Warm Pad: it does not count.
        {"UnsetSearchHiddenPreset", "ghost", {}, {}},
        {"KindZeroAudioEffect", "", {0, 2, 0}, {"Oxel Audio Effect"}},
        {"KindZeroAudioEffectSearchOther", "warm", {0, 2, 0}, {}},
        {"KindZeroInstrumentSearch", "deep", {0, 1, 0}, {"Oxel Instrument"}},
        {"KindOneMidiEffect", "", {1, 4, 0}, {"Oxel MIDI Effect"}},
        {"KindZeroUnknownType", "", {0, 8, 0}, {}},
        {"KindTwo", "", {2, 1, 0}, {}},
        {"MalformedSearchText", "(warm", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Texts(Label().CountTagFolders(c.text, c.filter)), c.kinds) << c.name;
    }
}

TEST_F(DeviceEnvironmentLabelTest, PatchesOncePerLibraryPlaceInTheSearchForm) {
    // Plain form: the distinct patches of the kind, visible and in the library.
    EXPECT_THAT(Names(Label().PatchesOrBareDevices(KOxelInstrumentName(), "", false)),
                UnorderedElementsAre("Warm Pad.kop", "Deep Bass.kop"));
    // Search form: one row per patch and library place above it.
    EXPECT_THAT(Names(Label().PatchesOrBareDevices(KOxelInstrumentName(), "deep", false)),
                ElementsAre("Deep Bass.kop", "Deep Bass.kop"));
    EXPECT_THAT(Names(Label().PatchesOrBareDevices(KOxelAudioEffectName(), "shimmer", false)),
                ElementsAre("Space Verb.kop"));
    EXPECT_THAT(Label().PatchesOrBareDevices(KOxelMidiEffectName(), "warm", false), IsEmpty());
    EXPECT_EQ(Count(KCountO4VTagFolder_FileSearch_Query, "Oxel Instrument", "deep"), 2);
    EXPECT_EQ(Count(KCountO4VTagFolder_FileSearch_Query, "Oxel Instrument", "pad"), 1);
    // The plain count says only whether there is any.
    EXPECT_EQ(Count(KCountO4VTagFolder_ForDevice_Query, "Oxel Instrument", ""), 1);
    EXPECT_EQ(Count(KCountO4VTagFolder_ForDevice_Query, "Oxel Unknown", ""), 0);
}

TEST_F(DeviceEnvironmentLabelTest, BareShellDevicesBelowCorePlaces) {
    const std::string shell = SO4VShellDeviceId(KOxelInstrumentName()).ToStdString();
    const int core = db.Place("/Core", 8);
    const int device = db.File(core, "Oxel Instrument.kdv");
    db.SearchRow(device);
    db.Metadata(device, "device-folder", shell);
    // Below a place that is no core place, hidden, or of another shell device: not listed.
    db.Metadata(db.File(db.Place("/Mine", 1), "Copy.kdv"), "device-folder", shell);
    db.Metadata(db.File(core, "Hidden.kdv", {.flags = 2}), "device-folder", shell);
    db.Metadata(db.File(core, "Verb.kdv"), "device-folder",
                SO4VShellDeviceId(KOxelAudioEffectName()).ToStdString());
    // A name that is no kind binds the empty device id.
    db.Metadata(db.File(core, "No Device.kdv"), "device-folder", std::string());

    EXPECT_THAT(Names(Label().PatchesOrBareDevices(KOxelInstrumentName(), "", true)),
                ElementsAre("Oxel Instrument.kdv"));
    EXPECT_THAT(Names(Label().PatchesOrBareDevices(KOxelInstrumentName(), "instrument", true)),
                ElementsAre("Oxel Instrument.kdv"));
    EXPECT_THAT(Label().PatchesOrBareDevices(KOxelInstrumentName(), "verb", true), IsEmpty());
    EXPECT_THAT(Names(Label().PatchesOrBareDevices(TString("Instrument"), "", true)),
                ElementsAre("No Device.kdv"));
}

TEST_F(DeviceEnvironmentLabelTest, PresetsOfADeviceFileAndThePatchTheyReferTo) {
    EXPECT_THAT(Names(Label().KoxdPresets(spaceVerb, "")), ElementsAre("Shimmer.kdv"));
    EXPECT_THAT(Names(Label().KoxdPresets(spaceVerb, "shimmer")), ElementsAre("Shimmer.kdv"));
    EXPECT_THAT(Label().KoxdPresets(spaceVerb, "nothing"), IsEmpty());
    // The only preset of Warm Pad is hidden.
    EXPECT_THAT(Label().KoxdPresets(warmPad, ""), IsEmpty());

    const TPatchRef reference = Label().GetPatchRefByFileId(shimmer);
    EXPECT_EQ(reference.mPatchFileId, spaceVerb);
    EXPECT_EQ(reference.mPatchName.ToStdString(), "Space Verb");
    // A file without either value: the empty reference after both queries.
    const TPatchRef none = Label().GetPatchRefByFileId(arpGen);
    EXPECT_EQ(none.mPatchFileId, 0);
    EXPECT_TRUE(none.mPatchName.Length() == 0);
}

TEST_F(DeviceEnvironmentLabelTest, DeviceFilesBySubtypeAndProductId) {
    const std::int32_t generator = SFourCC("oxMG");
    FileRow row = ::Patch();
    row.subtype = generator;
    const int kindTwo = db.Place("/Kind2", 2);
    const int kindThree = db.Place("/Kind3", 3);
    const int library = db.Place("/Gen", 6);
    const int first = db.File(library, "First.kop", row);
    db.Metadata(first, "patch-product-ids", std::int64_t{7});
    const int second = db.File(library, "Second.kop", row);
    db.Metadata(second, "patch-product-ids", std::int64_t{8});
    const int third = db.File(kindTwo, "Third.kop", row);
    db.File(kindThree, "Outside.kop", row);
    row.flags = 2;
    db.File(library, "Hidden.kop", row);
    row.flags = 3;
    row.fileType = SFourCC("kdv-");
    db.File(library, "Other type.kdv", row);

    TO4VCommonDbComponent& common = db.Database().DeviceEnvironmentCommon();
    EXPECT_THAT(common.FilesWithSubtype(generator, std::nullopt),
                UnorderedElementsAre(first, second, third));
    EXPECT_THAT(common.FilesWithSubtype(generator, 7), ElementsAre(first));
    EXPECT_THAT(common.FilesWithSubtype(generator, 9), IsEmpty());
    EXPECT_THAT(common.FilesWithSubtype(SFourCC("oxMT"), std::nullopt), IsEmpty());
}

} // namespace
