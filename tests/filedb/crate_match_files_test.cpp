// The crate and matching-files components over a small tree: shown and unshown rows, device
// types by metadata, the drum-group exclusion, the bound file-kind masks and the search forms.

#include "FileDbBuilder.h"

#include <filedb/TCrateDbComponent.h>
#include <filedb/TMatchFilesDbComponent.h>

#include <kestrun_test/CaseName.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using filedb_test::FileDbBuilder;
using filedb_test::FileRow;
using ::testing::IsEmpty;

constexpr std::int32_t KSampleKind = 1;
constexpr std::int32_t KPresetKind = 0x20;
constexpr std::int32_t KFolderKind = 0x100;

FileRow Kind(std::int32_t kind, std::int32_t flags = 3) {
    FileRow row;
    row.fileKind = kind;
    row.flags = flags;
    return row;
}

FileRow FolderOfKind() {
    FileRow row = filedb_test::FolderRow();
    row.fileKind = KFolderKind;
    return row;
}

// Name -> direct_match; a name twice fails.
std::map<std::string, bool> Listed(const std::vector<FileDataRecord>& records) {
    std::map<std::string, bool> listed;
    for (const FileDataRecord& record : records) {
        EXPECT_TRUE(listed.emplace(record.mName.ToStdString(), record.mDirectMatch).second)
            << record.mName.ToStdString() << " listed twice";
    }
    return listed;
}

class ListingTreeTest : public ::testing::Test {
protected:
    ListingTreeTest() {
        place = db.Place("/Music/Library", 0);
        // The crate: grandchildren below two folders.
        crate = db.Folder(place, "Crate", FolderOfKind());
        const int a = db.Folder(crate, "A", FolderOfKind());
        db.SearchRow(db.File(a, "kick one.wav", Kind(KSampleKind)));
        const int toms = db.Folder(a, "Toms", FolderOfKind());
        db.SearchRow(db.File(toms, "kick deep.wav", Kind(KSampleKind)));
        const int b = db.Folder(crate, "B", FolderOfKind());
        db.SearchRow(db.File(b, "snare.wav", Kind(KSampleKind)));
        db.SearchRow(db.File(b, "kick hidden.wav", Kind(KSampleKind, 1)));
        db.SearchRow(db.File(b, "kick excluded.wav", Kind(0x40)));
        db.SearchRow(db.File(b, "loop.wav", Kind(0x4000)));

        // The matching files: children of one folder.
        match = db.Folder(place, "Match", FolderOfKind());
        const int piano = Device(match, "Piano.kdg", "Instrument");
        // A child of a preset of the same kind: the preset fits twice.
        Device(piano, "Piano Layer.kdg", "Instrument");
        Device(match, "Wash.kdv", "Audio Effect");
        const int kit = Device(match, "Kit.kdg", "Instrument");
        db.Metadata(kit, "type", "Thumpkit");
        const int group = Device(match, "Pads.kdg", "Instrument");
        db.Metadata(group, "device-folder", "device:kestrun:instr:DrumGroupDevice");
        const int racks = db.Folder(match, "Racks", FolderOfKind());
        db.SearchRow(racks);
        Device(racks, "Strings.kdg", "Instrument");
        db.SearchRow(db.File(match, "kick.wav", Kind(KSampleKind)));
        Device(match, "Hidden.kdg", "Instrument", 1);
        Device(match, "Untyped.kdg", "");
        db.SearchRow(db.File(match, "excluded.wav", Kind(0x40)));
    }

    int Device(int parent, const std::string& name, const std::string& deviceType,
               std::int32_t flags = 3) {
        const int id = db.File(parent, name, Kind(KPresetKind, flags));
        db.Metadata(id, "device-type", deviceType);
        db.SearchRow(id);
        return id;
    }

    std::map<std::string, bool> GrandChildren(const std::string& text, THotSwapFilter filter,
                                              int grandparent = 0) {
        return Listed(db.Database().Crate().SearchGrandChildren(grandparent ? grandparent : crate,
                                                                text, filter));
    }
    std::map<std::string, bool> Children(const std::string& text, THotSwapFilter filter) {
        return Listed(db.Database().MatchFiles().GetHotSwapChildren(match, text, filter));
    }

    FileDbBuilder db;
    int place = 0;
    int crate = 0;
    int match = 0;
};

using Rows = std::map<std::string, bool>;

TEST_F(ListingTreeTest, GrandChildren) {
    // Without a filter every shown grandchild of a kind not excluded (folders are excluded).
    EXPECT_EQ(GrandChildren("", {}),
              (Rows{{"kick one.wav", true}, {"snare.wav", true}, {"loop.wav", true}}));
    EXPECT_EQ(GrandChildren("ab", {}).size(), 3u);
    // A search lists the matches and, indirectly, the grandchild folders that hold one.
    EXPECT_EQ(GrandChildren("kick", {}), (Rows{{"kick one.wav", true}, {"Toms", false}}));
    EXPECT_EQ(GrandChildren("deep", {}), (Rows{{"Toms", false}}));
    // A file-kind filter: the grandchildren of the kind and the folders above such a file.
    EXPECT_EQ(GrandChildren("", {2, 0, KSampleKind}),
              (Rows{{"kick one.wav", true}, {"snare.wav", true}, {"Toms", true}}));
    EXPECT_EQ(GrandChildren("", {2, 0, 0x4000}), (Rows{{"loop.wav", true}}));
    EXPECT_EQ(GrandChildren("kick", {0, 1, KSampleKind}),
              (Rows{{"kick one.wav", true}, {"Toms", false}}));
    // The excluded kinds never count.
    EXPECT_THAT(GrandChildren("", {2, 0, 0x40}), IsEmpty());
    EXPECT_THAT(GrandChildren("kick", {2, 0, 0x40}), IsEmpty());
    // Other filters list nothing; so does an id below 1.
    for (const THotSwapFilter filter :
         {THotSwapFilter{0, 2, 0x7FFF}, THotSwapFilter{1, 0, 0x7FFF}, THotSwapFilter{3, 0, 1}}) {
        EXPECT_THAT(GrandChildren("", filter), IsEmpty());
        EXPECT_THAT(GrandChildren("kick", filter), IsEmpty());
    }
    EXPECT_THAT(db.Database().Crate().SearchGrandChildren(0, "", {}), IsEmpty());
}

struct ChildrenCase {
    const char* name;
    THotSwapFilter filter;
    std::string search;
    Rows rows;
};

const std::vector<ChildrenCase>& ChildrenCases() {
    static const std::vector<ChildrenCase> cases = {
        // Without a filter the mask is every kind less the excluded ones.
        {"Unset",
         {},
         "",
         {{"Piano.kdg", true},
          {"Wash.kdv", true},
          {"Kit.kdg", true},
          {"Pads.kdg", true},
          {"kick.wav", true},
          {"Untyped.kdg", true}}},
        {"UnsetSearch", {}, "strings", {{"Racks", false}}},
        {"UnsetSearchDirect", {}, "kick", {{"kick.wav", true}}},
        {"KindAboveThreeIsUnset",
         {5, 2, 0x20},
         "",
         {{"Piano.kdg", true},
          {"Wash.kdv", true},
          {"Kit.kdg", true},
          {"Pads.kdg", true},
          {"kick.wav", true},
          {"Untyped.kdg", true}}},
        // By device type, joined with the metadata values.
        {"AudioEffect", {0, 2, 0}, "", {{"Wash.kdv", true}}},
        {"AudioEffectSearch", {0, 2, 0}, "wash", {{"Wash.kdv", true}}},
        // A type without a display name binds the empty text.
        {"TypeWithoutName", {0, 8, 0}, "", {{"Untyped.kdg", true}}},
        // Instruments by value id, or files of the mask.
        {"Instrument",
         {0, 1, 0},
         "",
         {{"Piano.kdg", true}, {"Kit.kdg", true}, {"Pads.kdg", true}, {"Racks", true}}},
        {"InstrumentOrSample",
         {0, 1, KSampleKind},
         "",
         {{"Piano.kdg", true},
          {"Kit.kdg", true},
          {"Pads.kdg", true},
          {"Racks", true},
          {"kick.wav", true}}},
        {"InstrumentSearchThroughDescendant", {0, 1, 0}, "strings", {{"Racks", false}}},
        // A descendant whose parent matches.
        {"InstrumentSearchThroughParent", {0, 1, 0}, "racks", {{"Racks", true}}},
        {"InstrumentSearchDirect", {0, 1, 0}, "piano", {{"Piano.kdg", true}}},
        // A device chain in an instrument: no drum kits, not the drum group.
        {"ChainInRack", {1, 1, 0}, "", {{"Piano.kdg", true}, {"Racks", true}}},
        {"ChainInRackSearch", {1, 1, 0}, "kit", {}},
        {"ChainInRackSearchDescendant", {1, 1, 0}, "strings", {{"Racks", false}}},
        // File kinds: a child that fits itself and through a descendant comes once.
        {"FileKind",
         {2, 0, KPresetKind},
         "",
         {{"Piano.kdg", true},
          {"Wash.kdv", true},
          {"Kit.kdg", true},
          {"Pads.kdg", true},
          {"Racks", true},
          {"Untyped.kdg", true}}},
        {"AnythingExcludedKinds", {3, 0, 0x40}, "", {}},
        {"FileKindSearch", {2, 0, KPresetKind}, "piano", {{"Piano.kdg", true}}},
        {"FileKindSearchMatchingFolder", {2, 0, KPresetKind}, "racks", {{"Racks", true}}},
        {"FileKindSearchDescendant", {2, 0, KPresetKind}, "layer", {{"Piano.kdg", false}}},
    };
    return cases;
}

class HotSwapChildrenTest : public ListingTreeTest,
                            public ::testing::WithParamInterface<ChildrenCase> {};

TEST_P(HotSwapChildrenTest, Lists) {
    EXPECT_EQ(Children(GetParam().search, GetParam().filter), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Filters, HotSwapChildrenTest, ::testing::ValuesIn(ChildrenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListingTreeTest, ValueIdFormsWithoutTheValueRows) {
    // No value row holds "Thumpkit": that part of the exclusion keeps every file.
    db.Exec("UPDATE metadata_values SET value = 'Thumpkit (old)' WHERE value = 'Thumpkit'");
    EXPECT_EQ(Children("", {1, 1, 0}),
              (Rows{{"Piano.kdg", true}, {"Kit.kdg", true}, {"Racks", true}}));
    // No value row holds "Instrument": only the file kinds match.
    db.Exec("UPDATE metadata_values SET value = 'Instrument (old)' WHERE value = 'Instrument'");
    EXPECT_EQ(Children("", {0, 1, KSampleKind}), (Rows{{"kick.wav", true}}));
    EXPECT_THAT(Children("", {1, 1, 0}), IsEmpty());
}

TEST_F(ListingTreeTest, ValueIdFormTakesTheFirstValueRow) {
    // The piano and its layer point to a second row with the same text: the join form finds it,
    // the value-id form does not.
    db.Exec("INSERT INTO metadata_values (value) VALUES ('Audio Effect')");
    const long long second = db.Scalar("SELECT max(id) FROM metadata_values");
    db.Exec("UPDATE metadata SET value_id = ?1 WHERE value_id = (SELECT id FROM metadata_values "
            "WHERE value = 'Instrument') AND file_id IN (SELECT file_id FROM files WHERE name "
            "LIKE 'Piano%')",
            {std::int64_t{second}});
    EXPECT_EQ(Children("", {0, 2, 0}), (Rows{{"Wash.kdv", true}, {"Piano.kdg", true}}));
    db.Exec("UPDATE metadata_values SET value = 'Instrument' WHERE id = ?1",
            {std::int64_t{second}});
    EXPECT_EQ(Children("", {0, 1, 0}),
              (Rows{{"Kit.kdg", true}, {"Pads.kdg", true}, {"Racks", true}}));
}

TEST_F(ListingTreeTest, ParentZeroListsTheRowsWithoutParent) {
    // The root row "/" holds files of the kinds.
    EXPECT_EQ(Listed(db.Database().MatchFiles().GetHotSwapChildren(0, "", {2, 0, 0x7FFF})),
              (Rows{{"/", true}}));
}

class MalformedListingSearchTest : public ListingTreeTest,
                                   public ::testing::WithParamInterface<std::string> {};

TEST_P(MalformedListingSearchTest, ListsNothingAndKeepsTheDatabase) {
    const std::string& text = GetParam();
    EXPECT_THAT(GrandChildren(text, {}), IsEmpty());
    EXPECT_THAT(GrandChildren(text, {2, 0, KSampleKind}), IsEmpty());
    for (const THotSwapFilter filter :
         {THotSwapFilter{}, THotSwapFilter{0, 1, 1}, THotSwapFilter{0, 2, 0},
          THotSwapFilter{1, 1, 0}, THotSwapFilter{2, 0, 0x20}}) {
        EXPECT_THAT(Children(text, filter), IsEmpty());
    }
    EXPECT_FALSE(db.Database().IsDatabaseMarkedCorrupted());
    EXPECT_FALSE(std::ifstream(db.FilePath() + ".corrupt").good());
    EXPECT_EQ(GrandChildren("kick", {}).size(), 2u);
    EXPECT_EQ(Children("kick", {}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedListingSearchTest,
                         ::testing::Values("\"kick", "(kick", "kick)", "kick OR", "a AND (b OR"),
                         [](const auto& info) { return kestrun_test::CaseName(info.param); });

} // namespace
