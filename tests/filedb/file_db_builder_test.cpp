// The test builder itself: the rows it writes are those the file database would hold, and a
// statement stepped with a parameter never bound fails the test.

#include "FileDatabaseTestSupport.h"
#include "FileDbBuilder.h"

#include <filedb/FileRowStatements.h>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using filedb_test::FileDbBuilder;
using filedb_test::Rows;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(FileDbBuilderTest, PlacesFoldersAndFilesCarryAncestorsAndPlaceIds) {
    FileDbBuilder db;
    // The second argument shows up in both folder_kind and level below (0 here, 1 for User);
    // without a third argument, the place's name is the last path component.
    const int library = db.Place("/Music/Library", 0);
    const int user = db.Place("/Music/Library/User", 1, "My Sounds");
    const int drums = db.Folder(user, "Drums");
    // Only size and colors are given; the other columns take the builder's defaults, which the
    // check below reads as type 'wav-', kind 4, flags 3 and no device.
    const int kick = db.File(drums, "Kick.wav", {.fileSize = 10, .colors = 0x21});

    // File ids below the place's id are the rows the builder made for the path's upper parts: the
    // root "/" with parent 0, then "Music".
    EXPECT_THAT(Rows(db.Handle(), "SELECT name, parent_id = 0 FROM files WHERE file_id < " +
                                      std::to_string(library) + " ORDER BY file_id"),
                ElementsAre("/|1", "Music|0"));
    EXPECT_THAT(
        Rows(db.Handle(), "SELECT file_id, folder_kind, level, name FROM places ORDER BY level"),
        ElementsAre(std::to_string(library) + "|0|0|Library",
                    std::to_string(user) + "|1|1|My Sounds"));
    // Every folder above the file, up to the root row.
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM ancestors WHERE file_id = ?1", {std::int64_t{kick}}),
              5);
    // A file's place is its nearest enclosing place, which is User rather than Library.
    EXPECT_EQ(db.Scalar("SELECT place_id FROM files WHERE file_id = ?1", {std::int64_t{kick}}),
              user);
    // A place row itself carries the id of the place above it.
    EXPECT_EQ(db.Scalar("SELECT place_id FROM files WHERE file_id = ?1", {std::int64_t{user}}),
              library);
    EXPECT_THAT(Rows(db.Handle(), "SELECT file_type = str2fourcc('wav-'), file_kind, file_size, "
                                  "colors, flags, device_id IS NULL FROM files WHERE file_id = " +
                                      std::to_string(kick)),
                ElementsAre("1|4|10|33|3|1"));
    // A folder made by Folder has one of the 0x300 bits set in file_kind.
    EXPECT_EQ(db.Scalar("SELECT file_kind & 0x300 <> 0 FROM files WHERE file_id = ?1",
                        {std::int64_t{drums}}),
              1);
    // A path already made is found again.
    EXPECT_EQ(db.FolderPath("/Music/Library/User/Drums"), drums);
}

TEST(FileDbBuilderTest, MetadataSearchRowsAndVirtualFolders) {
    FileDbBuilder db;
    const int place = db.Place("/Lib", 0);
    const int a = db.File(place, "FooBar.wav");
    const int b = db.File(place, "Other.wav");
    // Written twice, the same text is stored once in metadata_values, and both metadata rows point
    // at its id.
    db.Metadata(a, "device-name", "Grabbet");
    db.Metadata(b, "device-name", "Grabbet");
    // An integer value goes straight into value_id, as the check for 2 below shows, with no
    // metadata_values row.
    db.Metadata(a, "device-type", std::int64_t{2});
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM metadata_values WHERE value = 'Grabbet'"), 1);
    EXPECT_THAT(Rows(db.Handle(), "SELECT md.file_id, mv.value FROM metadata AS md JOIN "
                                  "metadata_values AS mv ON mv.id = md.value_id WHERE md.key = "
                                  "metadatakeyid('device-name') ORDER BY md.file_id"),
                ElementsAre(std::to_string(a) + "|Grabbet", std::to_string(b) + "|Grabbet"));
    EXPECT_EQ(db.Scalar("SELECT value_id FROM metadata WHERE key = metadatakeyid('device-type')"),
              2);

    db.SearchRow(a);
    // The third argument is searched when the MATCH names the whole table, but not when it names
    // only the sys column.
    db.SearchRow(b, "Other.wav", "Drums");
    // Through the tokenizer: a word inside a compound name is found.
    EXPECT_THAT(Rows(db.Handle(), "SELECT f.name FROM files AS f JOIN search_aggregation AS s "
                                  "ON s.rowid = f.aggr_id WHERE s.sys MATCH 'bar'"),
                ElementsAre("FooBar.wav"));
    EXPECT_THAT(Rows(db.Handle(), "SELECT f.name FROM files AS f JOIN search_aggregation AS s "
                                  "ON s.rowid = f.aggr_id WHERE search_aggregation MATCH 'drums'"),
                ElementsAre("Other.wav"));

    // The first argument is stored as group_id, and each pattern becomes one vfolder_patterns row.
    const int drums = db.VirtualFolder(1, "Drums", {"Kick", "Snare"});
    EXPECT_THAT(Rows(db.Handle(), "SELECT vf.group_id, vf.name, vp.name FROM vfolders AS vf "
                                  "JOIN vfolder_patterns AS vp ON vp.vfolder_id = vf.vfolder_id "
                                  "ORDER BY vp.name"),
                ElementsAre("1|Drums|Kick", "1|Drums|Snare"));
    EXPECT_GT(drums, 0);
}

TEST(FileDbBuilderTest, StepWithAnUnboundParameterFailsTheTest) {
    FileDbBuilder db;
    const int root = db.Root();
    // Every FindStatement below is paired with SReleaseStatement.
    TPtr<TDbStatement> statement(db.Database().FindStatement(KGetFileQuery));
    ASSERT_TRUE(statement);
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // :fileid is never bound before this step; the builder reports that as a gtest failure,
        // which the fake reporter intercepts for this thread instead of failing the test.
        statement->Step();
        SReleaseStatement(statement);
    }
    // Exactly one failure is recorded, and its message names the unbound parameter.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_THAT(failures.GetTestPartResult(0).message(), HasSubstr(":fileid"));

    // Bound once, the parameter stays bound for later runs of the prepared statement.
    statement = db.Database().FindStatement(KGetFileQuery);
    statement->Bind(":fileid", std::int32_t{root});
    EXPECT_TRUE(statement->Step());
    SReleaseStatement(statement);
    // The statement is found again and stepped with no new bind, and it still returns the root
    // row.
    statement = db.Database().FindStatement(KGetFileQuery);
    EXPECT_TRUE(statement->Step());
    SReleaseStatement(statement);
}

} // namespace
