// The import and export component over a real database: colour tags, the pending-export and
// re-import marks, and the export records and id lists the exporter collects.

#include "FileDbBuilder.h"

#include <filedb/TImportExportDbComponent.h>

#include <core/TException.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using filedb_test::FileDbBuilder;
using filedb_test::FileRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The kind that Sample gives every sample row.
constexpr std::int32_t KSampleKind = 1;

// Builds a file row with kind, colour mask and flags. The defaults give colours 1 and flags 3, the
// base values the tests compare against.
FileRow Sample(std::int32_t colors = 1, std::int32_t flags = 3) {
    FileRow row;
    row.fileKind = KSampleKind;
    row.colors = colors;
    row.flags = flags;
    return row;
}

class ImportExportTest : public ::testing::Test {
protected:
    // The tree is place, folder Drums, Kick (1|4) and Snare (1), subfolder Toms (9) and Tom (1|16)
    // inside Toms. Snare is the only item with no colour besides bit 0, which decides which ids
    // the colour queries return.
    ImportExportTest() {
        place = db.Place("/Music/Library", 0);
        folder = db.Folder(place, "Drums");
        kick = db.File(folder, "Kick.wav", Sample(1 | 4));
        snare = db.File(folder, "Snare.wav", Sample());
        sub = db.Folder(folder, "Toms");
        // Folder takes no colour argument, so the Toms colours are written directly.
        db.Exec("UPDATE files SET colors = 9 WHERE file_id = ?1", {std::int64_t{sub}});
        tom = db.File(sub, "Tom.wav", Sample(1 | 16));
    }

    TImportExportDbComponent& Component() { return db.Database().ImportExport(); }
    long long Colors(int id) {
        return db.Scalar("SELECT colors FROM files WHERE file_id = ?1", {std::int64_t{id}});
    }
    long long Flags(int id) {
        return db.Scalar("SELECT flags FROM files WHERE file_id = ?1", {std::int64_t{id}});
    }
    // Every later statement on the files table fails.
    void BreakFilesTable() { db.Exec("ALTER TABLE files RENAME TO files_gone"); }

    FileDbBuilder db;
    int place = 0;
    int folder = 0;
    int kick = 0;
    int snare = 0;
    int sub = 0;
    int tom = 0;
};

// SetColors stores the given mask with bit 0 added, so 6 becomes 7 and 0 becomes 1. Its last
// argument decides whether 32 is added to the flags. Other flag bits such as 128 are kept either
// way.
TEST_F(ImportExportTest, SetColorsStoresTheWholeMaskWithBitZero) {
    db.Exec("UPDATE files SET flags = 3 | 128 WHERE file_id = ?1", {std::int64_t{snare}});
    Component().SetColors(snare, 0, false);
    EXPECT_EQ(Colors(snare), 1);
    EXPECT_EQ(Flags(snare), 3 | 128);
    Component().SetColors(snare, 6, true);
    EXPECT_EQ(Colors(snare), 7);
    EXPECT_EQ(Flags(snare), 3 | 128 | 32);
    // The whole mask replaces the colours; the flags stay as they are without the mark.
    Component().SetColors(kick, 8, false);
    EXPECT_EQ(Colors(kick), 9);
    EXPECT_EQ(Flags(kick), 3);
}

// One case: the colours before, the bit index, set or clear, and the expected colours after. name
// becomes the test name.
struct ColorCase {
    const char* name;
    std::int32_t before;
    std::int32_t index;
    bool set;
    std::int32_t after;
};

class SetColorTest : public ImportExportTest, public ::testing::WithParamInterface<ColorCase> {};

// Every case leaves the flags at 3 | 32, including cases that change no bit.
TEST_P(SetColorTest, ChangesOneBitAndMarksForExport) {
    const ColorCase& c = GetParam();
    db.Exec("UPDATE files SET colors = ?1 WHERE file_id = ?2",
            {std::int64_t{c.before}, std::int64_t{snare}});
    Component().SetColor(snare, c.index, c.set);
    EXPECT_EQ(Colors(snare), c.after);
    EXPECT_EQ(Flags(snare), 3 | 32);
}

// The index is taken modulo 32. 33 gives bit 1, so colours 1 become 1 | 2. 65 also gives bit 1, so
// 1|2|4 becomes 1|4. Bit 31 gives 0x80000001 as a signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Indexes, SetColorTest,
    ::testing::Values(
        ColorCase{"SetTwo", 1, 2, true, 1 | 4}, ColorCase{"ClearTwo", 1 | 4 | 8, 2, false, 1 | 8},
        // Clearing a colour the file lacks still marks it.
        ColorCase{"ClearAbsent", 1, 3, false, 1},
        // Index 0 is the no-colour bit: no colour changes either way.
        ColorCase{"SetZero", 1 | 4, 0, true, 1 | 4}, ColorCase{"ClearZero", 1 | 4, 0, false, 1 | 4},
        ColorCase{"SetThirtyOne", 1, 31, true, static_cast<std::int32_t>(0x80000001u)},
        // 32 and more are taken modulo 32.
        ColorCase{"SetThirtyThree", 1, 33, true, 1 | 2},
        ColorCase{"ClearSixtyFive", 1 | 2 | 4, 65, false, 1 | 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Asks whether any row has that bit set. Kick has bit 2, Tom bit 4 and Toms bit 3 (9 is 1|8). No
// row has bit 5 or bit 31.
TEST_F(ImportExportTest, FileWithColorExistsByIndex) {
    EXPECT_TRUE(Component().FileWithColorExists(2));
    EXPECT_TRUE(Component().FileWithColorExists(4));
    EXPECT_TRUE(Component().FileWithColorExists(3));
    EXPECT_FALSE(Component().FileWithColorExists(5));
    EXPECT_FALSE(Component().FileWithColorExists(31));
    // Bit 0 is set in every row.
    EXPECT_TRUE(Component().FileWithColorExists(0));
    // 34 mod 32 is 2, the bit Kick has.
    EXPECT_TRUE(Component().FileWithColorExists(34));
    Component().SetColor(snare, 31, true);
    EXPECT_TRUE(Component().FileWithColorExists(31));
    // 63 mod 32 is 31, the bit just set on Snare.
    EXPECT_TRUE(Component().FileWithColorExists(63));
}

// The item and its direct non-folder children go back to 1. The subfolder Toms keeps 9, and Tom,
// one level further down, keeps 17 (1|16).
TEST_F(ImportExportTest, ResetForItemAndNonFolderChildrenKeepsSubFolderColours) {
    db.Exec("UPDATE files SET colors = 3 WHERE file_id = ?1", {std::int64_t{folder}});
    Component().ResetColorForItemAndNonFolderChildren(folder);
    EXPECT_EQ(Colors(folder), 1);
    EXPECT_EQ(Colors(kick), 1);
    EXPECT_EQ(Colors(sub), 9);
    EXPECT_EQ(Colors(tom), 17);
}

TEST_F(ImportExportTest, ResetForItemAndDescendants) {
    Component().ResetColorForItemAndDescendants(folder);
    for (const int id : {folder, kick, snare, sub, tom}) {
        EXPECT_EQ(Colors(id), 1) << id;
    }
    // A root without descendants is reset too.
    Component().SetColors(tom, 4, false);
    Component().ResetColorForItemAndDescendants(tom);
    EXPECT_EQ(Colors(tom), 1);
}

// Only a file with a colour besides bit 0 takes mark 32. Snare, with colours 1, keeps flags 3
// through both calls. Resetting the list clears only the listed ids, so Tom keeps its mark.
TEST_F(ImportExportTest, PendingExportMarks) {
    Component().SetPendingExportFlagForColoredFile(snare);
    EXPECT_EQ(Flags(snare), 3);
    Component().SetPendingExportFlagForColoredFile(kick);
    EXPECT_EQ(Flags(kick), 3 | 32);
    Component().SetPendingExportFlagForAllColoredFiles();
    EXPECT_EQ(Flags(sub), 3 | 32);
    EXPECT_EQ(Flags(tom), 3 | 32);
    EXPECT_EQ(Flags(snare), 3);
    Component().ResetPendingExportFlag({kick, sub, snare});
    EXPECT_EQ(Flags(kick), 3);
    EXPECT_EQ(Flags(sub), 3);
    EXPECT_EQ(Flags(tom), 3 | 32);
}

// Id 0 adds no folder. Resetting a list that holds the unknown id 9999 still clears Toms without
// failing.
TEST_F(ImportExportTest, PendingReimportMarks) {
    Component().SetPendingReimportFlag(folder);
    Component().SetPendingReimportFlag(sub);
    Component().SetPendingReimportFlag(0);
    EXPECT_THAT(Component().GetAllFoldersNeedingReimport(), UnorderedElementsAre(folder, sub));
    Component().ResetPendingReimportFlag({sub, 9999});
    EXPECT_THAT(Component().GetAllFoldersNeedingReimport(), ElementsAre(folder));
}

// Each batch reset is all or nothing. When one row's update is refused, the call throws and the
// other rows of the list keep their marks.
TEST_F(ImportExportTest, BatchResetsAreAllOrNothing) {
    Component().SetPendingReimportFlag(folder);
    Component().SetPendingReimportFlag(sub);
    Component().SetPendingExportFlagForAllColoredFiles();
    db.Exec("CREATE TRIGGER refuse_tom BEFORE UPDATE ON files WHEN old.file_id = " +
            std::to_string(tom) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(Component().ResetPendingExportFlag({kick, sub, tom}), TException);
    EXPECT_EQ(Flags(kick), 3 | 32);
    // Toms still carries 64 from the reimport mark set above.
    EXPECT_EQ(Flags(sub), 3 | 32 | 64);
    db.Exec("DROP TRIGGER refuse_tom");
    db.Exec("CREATE TRIGGER refuse_sub BEFORE UPDATE ON files WHEN old.file_id = " +
            std::to_string(sub) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(Component().ResetPendingReimportFlag({folder, sub}), TException);
    EXPECT_EQ(Flags(folder), 3 | 64);
    db.Exec("DROP TRIGGER refuse_sub");
    Component().ResetPendingReimportFlag({folder, sub});
    EXPECT_THAT(Component().GetAllFoldersNeedingReimport(), IsEmpty());
}

// Only Kick qualifies: Snare has only bit 0 and Toms is a folder. Among the place's descendants,
// the coloured folder Toms counts as well.
TEST_F(ImportExportTest, IdLists) {
    EXPECT_THAT(Component().GetNonFolderChildrenWithColors(folder), ElementsAre(kick));
    EXPECT_THAT(Component().GetDescendantFilesWithColors(place),
                UnorderedElementsAre(kick, sub, tom));
    db.Metadata(kick, "user-keyword", "Punchy");
    db.Metadata(kick, "user-keyword", "Dry");
    db.Metadata(sub, "user-keyword", "Toms");
    db.Metadata(snare, "keyword", "Acoustic");
    // Once per user keyword of a child; each item once per place.
    EXPECT_THAT(Component().GetNonFolderChildrenWithUserKeywords(folder), ElementsAre(kick, kick));
    EXPECT_THAT(Component().GetUserKeywordAssignedItemsForPlace(place),
                UnorderedElementsAre(kick, sub));
}

// An export record holds the name, parent, colours without bit 0, ordinary keywords and user
// keywords. Other keys, such as device-name, are left out.
TEST_F(ImportExportTest, ExportRecordsGroupTheKeywordsOfEachFile) {
    db.Metadata(kick, "user-keyword", "Punchy");
    db.Metadata(kick, "keyword", "Drums|Kick");
    db.Metadata(kick, "keyword", "Acoustic");
    db.Metadata(kick, "device-name", "Not exported");
    db.Metadata(tom, "user-keyword", "Low");

    // The folder's records are its two direct files, Kick and Snare. The order is not fixed, so
    // Kick is picked by id.
    const std::vector<TFileExportData> folderRecords = Component().GetExportDataForFolder(folder);
    ASSERT_EQ(folderRecords.size(), 2u);
    const TFileExportData& first =
        folderRecords[0].mFileId == kick ? folderRecords[0] : folderRecords[1];
    EXPECT_EQ(first.mName, "Kick.wav");
    EXPECT_EQ(first.mParentId, folder);
    // Kick's stored colours 1|4 come out as 4.
    EXPECT_EQ(first.mColors, 4);
    EXPECT_THAT(first.mKeywords, UnorderedElementsAre(TString("Drums|Kick"), TString("Acoustic")));
    EXPECT_THAT(first.mUserKeywords, ElementsAre(TString("Punchy")));

    std::vector<int> ids;
    for (const TFileExportData& record : Component().GetExportDataForPlace(place)) {
        ids.push_back(record.mFileId);
        if (record.mFileId == tom) {
            EXPECT_THAT(record.mUserKeywords, ElementsAre(TString("Low")));
        }
    }
    // Every file below the place, each once; not the place itself.
    EXPECT_THAT(ids, UnorderedElementsAre(folder, kick, snare, sub, tom));

    // SetColor marks Kick and Tom for export, and those two are the pending items, each with its
    // one user keyword.
    Component().SetColor(kick, 3, true);
    Component().SetColor(tom, 3, true);
    const std::vector<TFileExportData> pending = Component().GetAllNonExportedItems();
    ASSERT_EQ(pending.size(), 2u);
    for (const TFileExportData& record : pending) {
        EXPECT_EQ(record.mUserKeywords.size(), 1u) << record.mName;
    }
}

TEST_F(ImportExportTest, OneFileExportRecord) {
    db.Metadata(kick, "keyword", "Acoustic");
    const std::optional<TFileExportData> record = Component().GetFileExportData(kick);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->mPlaceId, place);
    EXPECT_EQ(record->mFolderKind, 0);
    EXPECT_THAT(record->mKeywords, ElementsAre(TString("Acoustic")));

    // A place row gives itself as place.
    const std::optional<TFileExportData> placeRecord = Component().GetFileExportData(place);
    ASSERT_TRUE(placeRecord.has_value());
    EXPECT_EQ(placeRecord->mPlaceId, place);

    // A plug-in in no place lies in the plug-ins place.
    FileRow plugin;
    // Created with parent 0, so no place lies above it.
    plugin.fileType = KPluginTypeCode;
    const int pluginId = db.File(0, "Synth", plugin);
    const std::optional<TFileExportData> pluginRecord = Component().GetFileExportData(pluginId);
    ASSERT_TRUE(pluginRecord.has_value());
    EXPECT_EQ(pluginRecord->mFolderKind, 10);

    // An id with no row gives no record.
    EXPECT_FALSE(Component().GetFileExportData(9999).has_value());
}

// Ids of 0 or below return empty results without querying. The files table is renamed away, so any
// query would throw. The final call with a real id shows that the table really is broken.
TEST_F(ImportExportTest, IdsBelowOneRunNoQuery) {
    BreakFilesTable();
    for (const int id : {0, -1}) {
        EXPECT_FALSE(Component().GetFileExportData(id).has_value());
        EXPECT_THAT(Component().GetExportDataForFolder(id), IsEmpty());
        EXPECT_THAT(Component().GetExportDataForPlace(id), IsEmpty());
        EXPECT_THAT(Component().GetNonFolderChildrenWithColors(id), IsEmpty());
        EXPECT_THAT(Component().GetDescendantFilesWithColors(id), IsEmpty());
        EXPECT_THAT(Component().GetNonFolderChildrenWithUserKeywords(id), IsEmpty());
        EXPECT_THAT(Component().GetUserKeywordAssignedItemsForPlace(id), IsEmpty());
        Component().SetPendingReimportFlag(id);
        Component().SetPendingExportFlagForColoredFile(id);
    }
    // With an id the query runs, and meets the broken table.
    EXPECT_THROW(Component().GetExportDataForFolder(folder), TException);
}

} // namespace
