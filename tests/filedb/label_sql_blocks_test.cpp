// The SQL pieces that label statements are written from, run over a small library.

#include "FileDbBuilder.h"

#include <filedb/LabelSqlBlocks.h>
#include <filedb/RowReaders.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using filedb_test::FileDbBuilder;
using ::testing::UnorderedElementsAre;

// Builds a small tree: "/Lib" (kind 0) holds "/Lib/User" (kind 1), which holds "/Lib/User/Inner"
// (kind 2), while "/Other" (kind 2) stands apart and holds the folder "Kick". Each place gets one
// file, so a file name in a result shows which place matched, and hidden.wav, with flags 2, sits
// directly in the library.
class LabelSqlBlocksTest : public ::testing::Test {
protected:
    LabelSqlBlocksTest() {
        library = db.Place("/Lib", 0);
        user = db.Place("/Lib/User", 1);
        inner = db.Place("/Lib/User/Inner", 2);
        other = db.Place("/Other", 2);
        db.File(library, "a.wav");
        db.File(user, "b.wav");
        db.File(inner, "e.wav");
        db.File(other, "c.wav");
        db.File(library, "hidden.wav", {.flags = 2});
        kick = db.Folder(other, "Kick");
    }

    // Puts the file column list and "FROM files AS f" in front of the condition, so every block
    // must be given the alias "f". Only the names are kept, in no set order, which is why the
    // tests compare with UnorderedElementsAre.
    std::vector<std::string> Names(const std::string& where) {
        TPtr<TDbStatement> statement;
        const std::string sql = KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " + where;
        db.Database().GetStatementRegistry().Prepare(statement, sql.c_str());
        std::vector<std::string> names;
        for (const FileDataRecord& record : SQueryToFileDataVector(statement)) {
            names.push_back(record.mName.ToStdString());
        }
        return names;
    }

    FileDbBuilder db;
    int library = 0, user = 0, inner = 0, other = 0, kick = 0;
};

// Lib is not below itself, and nothing under /Other qualifies; the visibility block is what
// removes hidden.wav.
TEST_F(LabelSqlBlocksTest, AncestorFormIsBelowTheLibraryKinds) {
    EXPECT_THAT(Names(KESTRUN_SQL_BELOW_LIBRARY("f") " AND " KESTRUN_SQL_VISIBLE("f")),
                UnorderedElementsAre("User", "Inner", "a.wav", "b.wav", "e.wav"));
}

TEST_F(LabelSqlBlocksTest, PlaceFormTakesPlacesOfTheKindsAndPlacesBelowThem) {
    // Only rows whose place is a user-kind place, or lies below one, qualify: User itself sits in
    // the library and is left out, b.wav and Inner sit in User, e.wav sits in Inner. /Other shares
    // Inner's kind 2 but is below no user place, so c.wav and Kick are absent.
    EXPECT_THAT(Names(KESTRUN_SQL_IN_PLACES_OF_KINDS("f", KESTRUN_SQL_USER_KINDS)),
                UnorderedElementsAre("Inner", "b.wav", "e.wav"));
    // The visibility block is needed here because hidden.wav sits in the library itself; with it
    // the result equals the below-library form's.
    EXPECT_THAT(Names(KESTRUN_SQL_IN_PLACES_OF_KINDS(
                    "f", KESTRUN_SQL_CORE_KINDS) " AND " KESTRUN_SQL_VISIBLE("f")),
                UnorderedElementsAre("User", "Inner", "a.wav", "b.wav", "e.wav"));
}

TEST_F(LabelSqlBlocksTest, AnyPlaceFormTakesPlacesAndWhatTheyHold) {
    // The kind mask leaves out every .wav row, so the result shows that the places themselves,
    // top-level ones included, and the folder Kick all count as under a place.
    EXPECT_THAT(Names(KESTRUN_SQL_UNDER_A_PLACE("f") " AND f.file_kind & 0x300 <> 0"),
                UnorderedElementsAre("Lib", "User", "Inner", "Other", "Kick"));
}

TEST_F(LabelSqlBlocksTest, MetadataValuesAndVirtualFolderMatch) {
    const int preset = db.File(library, "s.kdv", {.fileType = SFourCC("kdv-")});
    db.Metadata(preset, "device-name", "Instrument 02");
    // The block yields the values a row holds under the key, so IN matches only the preset; no row
    // has a device-type value, so EXISTS is false for every row.
    EXPECT_THAT(Names("'Instrument 02' IN (" KESTRUN_SQL_METADATA_VALUES("f", "device-name") ")"),
                UnorderedElementsAre("s.kdv"));
    EXPECT_THAT(Names("EXISTS (" KESTRUN_SQL_METADATA_VALUES("f", "device-type") ")"),
                ::testing::IsEmpty());

    db.VirtualFolder(1, "Drums", {"Kick", "Snare"});
    db.VirtualFolder(2, "Hits", {"a.wav"});
    // Kick is the only registered name that has a row, since there is no Snare. The named form
    // also needs the folder name, so 'Drums' under the second number matches nothing.
    EXPECT_THAT(Names(KESTRUN_SQL_VFOLDER_MATCH("f", "1")), UnorderedElementsAre("Kick"));
    EXPECT_THAT(Names(KESTRUN_SQL_NAMED_VFOLDER_MATCH("f", "2", "'Hits'")),
                UnorderedElementsAre("a.wav"));
    EXPECT_THAT(Names(KESTRUN_SQL_NAMED_VFOLDER_MATCH("f", "2", "'Drums'")), ::testing::IsEmpty());
}

TEST_F(LabelSqlBlocksTest, SearchMatchForms) {
    const int found = db.File(library, "Deep Kick.wav");
    db.SearchRow(found);
    db.SearchRow(db.File(library, "Snare.wav"));
    db.Exec("UPDATE files SET aggr_id = NULL WHERE aggr_id IS NULL");
    TPtr<TDbStatement> statement;
    const char* sql = KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_SEARCH_MATCH(
        "f") " UNION ALL " KESTRUN_FILE_SELECT_LIST
             " FROM files AS f WHERE " KESTRUN_SQL_SEARCH_MATCH_UNINDEXED("f");
    db.Database().GetStatementRegistry().Prepare(statement, sql);
    // One binding of :pattern serves both halves of the UNION ALL, and each half must yield only
    // Deep Kick, so the result holds it twice.
    statement->Bind(":pattern", std::string("kick"));
    const std::vector<FileDataRecord> records = SQueryToFileDataVector(statement);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mFileId, found);
    EXPECT_EQ(records[1].mFileId, found);
}

TEST_F(LabelSqlBlocksTest, GroupedStatementListsEachFileOnceWithItsBestMatch) {
    TPtr<TDbStatement> statement;
    // Each branch tags its rows with a match flag: a.wav comes once with 1 and twice with 0, and
    // the place branch adds the library's hidden.wav and User. UNION drops the exact duplicate,
    // and the grouping then keeps one row per file with the better flag, so a.wav ends with 1.
    db.Database().GetStatementRegistry().Prepare(
        statement, KESTRUN_SQL_GROUPED_BEGIN KESTRUN_SQL_BRANCH_SELECT_LIST(
                       "1") " FROM files AS f WHERE f.name = 'a.wav' "
                            "UNION " KESTRUN_SQL_BRANCH_SELECT_LIST(
                                "0") " FROM files AS f WHERE f.place_id = "
                                     ":placeid "
                                     "UNION " KESTRUN_SQL_BRANCH_SELECT_LIST(
                                         "0") " FROM files AS f WHERE f.name = "
                                              "'a."
                                              "wav'" KESTRUN_SQL_GROUPED_END);
    statement->Bind(":placeid", std::int32_t{library});
    std::vector<std::string> rows;
    for (const FileDataRecord& record : SQueryToFileDataVector(statement)) {
        rows.push_back(record.mName.ToStdString() + "|" + (record.mDirectMatch ? "1" : "0") + "|" +
                       record.mFileTypeShortName.ToStdString());
    }
    EXPECT_THAT(rows, UnorderedElementsAre("a.wav|1|Wave", "hidden.wav|0|Wave", "User|0|Folder"));
}

} // namespace
