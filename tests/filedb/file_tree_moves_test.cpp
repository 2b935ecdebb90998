// Moving, renaming, copying and deleting rows and their subtrees, on real database files and real
// folders on disk. After every case the ancestor pairs must equal a recursive walk of parent_id.

#include "AncestorInvariant.h"
#include "FileDbBuilder.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/Path.h>

#include <core/TException.h>
#include <core/TString.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

namespace kfs = kestrun::filesystem;

// Two places with a small tree each, mirrored by real files and folders on disk:
//   A/Drums/{Kick.wav (coloured, metadata, feature values), Snare.wav, Sub/Hat.wav}
//   B/Keys/Piano.wav
struct Tree {
    // Real files are created before any rows, so every move, copy and delete works on a tree that
    // also exists on disk. Then the rows are added top down: places, folders, files, metadata,
    // search rows and one feature value row.
    Tree() {
        // All paths in the cases resolve under this "lib" folder inside the builder's directory.
        base = db.Dir().file("lib");
        for (const char* file :
             {"A/Drums/Kick.wav", "A/Drums/Snare.wav", "A/Drums/Sub/Hat.wav", "B/Keys/Piano.wav"}) {
            const std::filesystem::path path = base + "/" + file;
            std::filesystem::create_directories(path.parent_path());
            // Each file is given the four bytes "data" so that it exists as a real file.
            std::ofstream(path) << "data";
        }
        placeA = db.Place(base + "/A", 0);
        placeB = db.Place(base + "/B", 0);
        drums = db.Folder(placeA, "Drums");
        // Only Kick is built from a row with colors 3. Snare stays uncoloured, which is why
        // renaming it sets no export mark.
        FileRow coloured;
        coloured.colors = 3;
        kick = db.File(drums, "Kick.wav", coloured);
        snare = db.File(drums, "Snare.wav");
        sub = db.Folder(drums, "Sub");
        hat = db.File(sub, "Hat.wav");
        keys = db.Folder(placeB, "Keys");
        piano = db.File(keys, "Piano.wav");
        db.Metadata(kick, "title", "Deep Kick");
        db.Metadata(snare, "title", "Snare");
        // Piano gets two values under the same key, one naming the Drums row and one naming Kick.
        // The folder delete case checks which of the two survives.
        db.Metadata(piano, "kvn-factory-sample", std::int64_t{drums});
        db.Metadata(piano, "kvn-factory-sample", std::int64_t{kick});
        // Only the four files get search rows, so deleting the Drums subtree leaves exactly
        // Piano's.
        for (int id : {kick, snare, hat, piano}) {
            db.SearchRow(id);
        }
        // Kick is the only file with a feature value row, so fe_values drops from 1 to 0 when
        // Drums is deleted.
        db.Exec("INSERT INTO fe_values (file_id, data, hash) VALUES (?1, x'01', 7)",
                {std::int64_t{kick}});
        // Bit 1024 is set directly in SQL on top of the flags the builder wrote.
        db.Exec("UPDATE files SET flags = flags | 1024 WHERE file_id = ?1", {std::int64_t{kick}});
    }

    TFileDatabase& Db() { return db.Database(); }
    // For example, At("B/Drums") is base + "/B/Drums".
    kfs::path At(const std::string& relative) const { return kfs::path(base + "/" + relative); }
    // The column text is pasted into the SQL, so callers may pass an expression such as
    // coalesce(aggr_id, 0); only the id is bound.
    long long Column(const std::string& column, int fileId) {
        return db.Scalar("SELECT " + column + " FROM files WHERE file_id = ?1",
                         {std::int64_t{fileId}});
    }
    std::string Name(int fileId) {
        return db.Text("SELECT name FROM files WHERE file_id = ?1", {std::int64_t{fileId}});
    }
    // This is true only when the lookup by id yields that same id back.
    bool Exists(int fileId) { return Column("file_id", fileId) == fileId; }
    // The argument is the raw SQL after FROM: a table name, optionally followed by a WHERE clause.
    long long Count(const std::string& sql) { return db.Scalar("SELECT count(*) FROM " + sql); }
    // This returns the sys text of the search row that the file's aggr_id points to.
    std::string Sys(int fileId) {
        return db.Text("SELECT s.sys FROM search_aggregation AS s JOIN files AS f "
                       "ON f.aggr_id = s.rowid WHERE f.file_id = ?1",
                       {std::int64_t{fileId}});
    }
    // The copy and delete cases expect update_count to read 0 or -1 depending on the operation.
    long long Counter() {
        return db.Scalar("SELECT value FROM fe_values_record WHERE key = 'update_count'");
    }
    // Every row and pair of the tables a refused operation must leave alone.
    std::string Snapshot() {
        // Rows from each table are tagged: files rows are bare, then 'a', 'm', 'v' and 's'.
        // Everything is sorted by its text before being joined, so two snapshots match exactly
        // when the contents match, whatever the row order.
        return db.Text("SELECT group_concat(r, ';') FROM ("
                       "SELECT file_id || ',' || parent_id || ',' || name || ',' || flags || ','"
                       " || place_id || ',' || coalesce(aggr_id, '') AS r FROM files"
                       " UNION ALL SELECT 'a' || file_id || ',' || ancestor_id FROM ancestors"
                       " UNION ALL SELECT 'm' || file_id || ',' || key || ',' || value_id"
                       " FROM metadata UNION ALL SELECT 'v' || file_id FROM fe_values"
                       " UNION ALL SELECT 's' || rowid FROM search_aggregation ORDER BY 1)");
    }

    // The builder provides the database, its directory and the SQL helpers that every accessor
    // above goes through.
    FileDbBuilder db;
    std::string base;
    // These are the ids the constructor assigned; the cases refer to rows only through them.
    int placeA = 0, placeB = 0, drums = 0, kick = 0, snare = 0, sub = 0, hat = 0, keys = 0,
        piano = 0;
};

// The name becomes the test's suffix, and run acts on a Tree built fresh for that case.
struct TreeCase {
    const char* name;
    std::function<void(Tree&)> run;
};

class FileTreeCaseTest : public ::testing::TestWithParam<TreeCase> {};

// A new Tree per case keeps the cases independent. Whatever a case does, the mismatch query must
// count zero rows afterwards.
TEST_P(FileTreeCaseTest, KeepsTheAncestorPairsAndDoesWhatItSays) {
    Tree tree;
    GetParam().run(tree);
    EXPECT_EQ(tree.db.Scalar(KAncestorMismatchSql), 0);
}

const TreeCase KTreeCases[] = {
    {"FileToAnotherFolderOfThePlace",
     [](Tree& t) {
         // The count is taken before the move so the move can be shown to keep Kick's metadata.
         const long long metadataRows =
             t.Count("metadata WHERE file_id = " + std::to_string(t.kick));
         // On success MoveFile returns the moved row's id; the refusal cases below expect 0
         // instead.
         EXPECT_EQ(t.Db().MoveFile(t.kick, t.At("A/Drums/Sub/Kick.wav")), t.kick);
         EXPECT_EQ(t.Column("parent_id", t.kick), t.sub);
         EXPECT_EQ(t.Column("place_id", t.kick), t.placeA);
         // The folder that was left is marked for re-import, and the coloured Kick is marked for
         // export.
         EXPECT_EQ(t.Column("flags", t.drums) & KPendingReimport, KPendingReimport);
         EXPECT_EQ(t.Column("flags", t.kick) & KPendingExport, KPendingExport);
         EXPECT_EQ(t.Count("metadata WHERE file_id = " + std::to_string(t.kick)), metadataRows);
         // rfind with position 0 only matches at the start, so this checks that sys begins with
         // the file's name.
         EXPECT_EQ(t.Sys(t.kick).rfind("Kick.wav", 0), 0u) << t.Sys(t.kick);
         EXPECT_EQ(t.Count("fe_values WHERE file_id = " + std::to_string(t.kick)), 1);
     }},
    {"RenameInTheSameFolder",
     [](Tree& t) {
         const long long pairs = t.Count("ancestors");
         const long long oldSearchRow = t.Column("aggr_id", t.snare);
         EXPECT_EQ(t.Db().MoveFile(t.snare, t.At("A/Drums/Clap.wav")), t.snare);
         EXPECT_EQ(t.Name(t.snare), "Clap.wav");
         EXPECT_EQ(t.Column("parent_id", t.snare), t.drums);
         EXPECT_EQ(t.Count("ancestors"), pairs);
         // A rename gives the row a new search row instead of keeping the old aggr_id.
         EXPECT_NE(t.Column("aggr_id", t.snare), oldSearchRow);
         EXPECT_EQ(t.Sys(t.snare).rfind("Clap.wav", 0), 0u);
         // An uncoloured file is not marked for export.
         EXPECT_EQ(t.Column("flags", t.snare) & KPendingExport, 0);
     }},
    {"FolderToAnotherPlace",
     [](Tree& t) {
         // Moving a folder to another place moves its whole subtree there: all five rows take
         // placeB.
         EXPECT_EQ(t.Db().MoveFile(t.drums, t.At("B/Drums")), t.drums);
         EXPECT_EQ(t.Column("parent_id", t.drums), t.placeB);
         for (int id : {t.drums, t.kick, t.snare, t.sub, t.hat}) {
             EXPECT_EQ(t.Column("place_id", id), t.placeB) << id;
         }
         // Pairs inside the subtree stay; a folder leaving marks no folder for re-import.
         EXPECT_EQ(t.Count("ancestors WHERE file_id = " + std::to_string(t.hat) +
                           " AND ancestor_id IN (" + std::to_string(t.sub) + "," +
                           std::to_string(t.drums) + ")"),
                   2);
         // After the move no pair names placeA as an ancestor any more.
         EXPECT_EQ(t.Column("flags", t.placeA) & KPendingReimport, 0);
         EXPECT_EQ(t.Count("ancestors WHERE ancestor_id = " + std::to_string(t.placeA)), 0);
     }},
    {"FileOntoAnExistingFile",
     [](Tree& t) {
         // Snare's search row id is kept so the replaced row's search row can be checked as gone.
         const long long snareSearch = t.Column("aggr_id", t.snare);
         // Moving onto an existing file deletes the row already there, with its metadata and
         // search row, and the moved row takes that name.
         EXPECT_EQ(t.Db().MoveFile(t.kick, t.At("A/Drums/Snare.wav")), t.kick);
         EXPECT_FALSE(t.Exists(t.snare));
         EXPECT_EQ(t.Count("metadata WHERE file_id = " + std::to_string(t.snare)), 0);
         EXPECT_EQ(t.Count("search_aggregation WHERE rowid = " + std::to_string(snareSearch)), 0);
         EXPECT_EQ(t.Name(t.kick), "Snare.wav");
     }},
    {"FileIntoMissingFolders",
     [](Tree& t) {
         // The missing folders New and Deep are created as rows in place A, and the folder that
         // was left (Sub) is marked.
         EXPECT_EQ(t.Db().MoveFile(t.hat, t.At("A/New/Deep/Hat.wav")), t.hat);
         const int deep = static_cast<int>(t.Column("parent_id", t.hat));
         EXPECT_EQ(t.Name(deep), "Deep");
         EXPECT_EQ(t.Name(static_cast<int>(t.Column("parent_id", deep))), "New");
         EXPECT_EQ(t.Column("place_id", t.hat), t.placeA);
         EXPECT_EQ(t.Column("flags", t.sub) & KPendingReimport, KPendingReimport);
     }},
    {"FolderOntoAnExistingFolderOfAnotherPlace",
     [](Tree& t) {
         // The existing Keys folder and the Piano row below it are deleted. Sub then takes the
         // name Keys under placeB, and its child Hat follows it to placeB.
         EXPECT_EQ(t.Db().MoveFile(t.sub, t.At("B/Keys")), t.sub);
         EXPECT_FALSE(t.Exists(t.keys));
         EXPECT_FALSE(t.Exists(t.piano));
         EXPECT_EQ(t.Name(t.sub), "Keys");
         EXPECT_EQ(t.Column("parent_id", t.sub), t.placeB);
         EXPECT_EQ(t.Column("place_id", t.hat), t.placeB);
     }},
    {"PlaceFolderIntoAnotherPlaceKeepsTheInnerPlace",
     [](Tree& t) {
         // The rows below B stay listed under B, which now lies inside A.
         EXPECT_EQ(t.Db().MoveFile(t.placeB, t.At("A/B")), t.placeB);
         // Piano still belongs to placeB, not to placeA, even though its place folder now lies
         // inside A.
         EXPECT_EQ(t.Column("place_id", t.piano), t.placeB);
     }},
    {"FileOntoItsOwnLocationKeepsIt",
     [](Tree& t) {
         // Moving a row onto its own path returns its id and keeps both the row and its single
         // metadata row.
         EXPECT_EQ(t.Db().MoveFile(t.kick, t.At("A/Drums/Kick.wav")), t.kick);
         EXPECT_TRUE(t.Exists(t.kick));
         EXPECT_EQ(t.Count("metadata WHERE file_id = " + std::to_string(t.kick)), 1);
         EXPECT_EQ(t.Column("parent_id", t.kick), t.drums);
     }},
    {"FolderBelowItselfIsRefused",
     [](Tree& t) {
         // The first call would need the missing folders New and Drums below Sub; the snapshot
         // shows that they are not created either.
         const std::string before = t.Snapshot();
         EXPECT_EQ(t.Db().MoveFile(t.drums, t.At("A/Drums/Sub/New/Drums")), 0);
         EXPECT_EQ(t.Db().MoveFile(t.drums, t.At("A/Drums/Sub")), 0);
         EXPECT_EQ(t.Snapshot(), before);
     }},
    {"MoveOntoAnAncestorIsRefused",
     [](Tree& t) {
         const std::string before = t.Snapshot();
         // Both moves aim at Drums, which is an ancestor of the row being moved, and both return
         // 0.
         EXPECT_EQ(t.Db().MoveFile(t.hat, t.At("A/Drums")), 0);
         EXPECT_EQ(t.Db().MoveFile(t.sub, t.At("A/Drums")), 0);
         EXPECT_EQ(t.Snapshot(), before);
     }},
    {"RefusalInsideACallersTransactionLeavesNothing",
     [](Tree& t) {
         const std::string before = t.Snapshot();
         // The caller opens a write transaction. A refusal inside it must write nothing, even
         // though the outer transaction is then committed.
         kestrun::database::Transaction outer;
         t.Db().BeginTransaction(outer, true);
         EXPECT_EQ(t.Db().MoveFile(t.drums, t.At("A/Drums/Sub/New/Drums")), 0);
         EXPECT_EQ(t.Db().CopyFileToPath(t.drums, t.At("A/Drums/Sub/Copy"), true), 0);
         CommitTransactionOrThrow(outer);
         EXPECT_EQ(t.Snapshot(), before);
     }},
    {"MissingRowMovedToAnotherFolderThrowsAndLeavesNothing",
     [](Tree& t) {
         const std::string before = t.Snapshot();
         // Id 9999 has no row, and the missing folder Nowhere must not be created before the
         // throw.
         EXPECT_THROW(t.Db().MoveFile(9999, t.At("A/Nowhere/X.wav")), TException);
         EXPECT_EQ(t.Snapshot(), before);
     }},
    {"TargetOfAnotherKindIsRefused",
     [](Tree& t) {
         const std::string before = t.Snapshot();
         TResourceIdentity keyword = TResourceIdentity::FromPath(t.At("A/Drums/X.wav"), 0);
         // The identity is built from a path and then given kind 2, and both calls return 0 for
         // it.
         keyword.mKind = 2;
         EXPECT_EQ(t.Db().MoveFileRow(t.kick, keyword), 0);
         EXPECT_EQ(t.Db().CopyFile(t.kick, keyword, false), 0);
         EXPECT_EQ(t.Snapshot(), before);
     }},
    {"CopyOfAFolderWithItsSubtree",
     [](Tree& t) {
         const long long rows = t.Count("files");
         // Copying Drums with its children adds 5 rows. Under placeB that makes the 2 rows Keys
         // and Piano plus the 5 copies.
         const int copy = t.Db().CopyFileToPath(t.drums, t.At("B/Drums Copy"), true);
         ASSERT_GT(copy, 0);
         EXPECT_EQ(t.Count("files"), rows + 5);
         EXPECT_EQ(t.Name(copy), "Drums Copy");
         EXPECT_EQ(t.Count("files WHERE place_id = " + std::to_string(t.placeB)), 2 + 5);
         const int kickCopy =
             static_cast<int>(t.db.Scalar("SELECT file_id FROM files WHERE parent_id = ?1 AND "
                                          "name = 'Kick.wav'",
                                          {std::int64_t{copy}}));
         ASSERT_GT(kickCopy, 0);
         // The copied Kick has flags 3 | KHasFeatureValues and colors 1. It gets no search row,
         // gets its own feature value row, and leaves the counter at 0.
         EXPECT_EQ(t.Column("flags", kickCopy), 3 | KHasFeatureValues);
         EXPECT_EQ(t.Column("colors", kickCopy), 1);
         EXPECT_EQ(t.Column("coalesce(aggr_id, 0)", kickCopy), 0);
         EXPECT_EQ(t.Count("fe_values WHERE file_id = " + std::to_string(kickCopy)), 1);
         EXPECT_EQ(t.Counter(), 0);
         // String values share their stored text.
         EXPECT_EQ(t.Count("metadata_values WHERE value = 'Deep Kick'"), 1);
         EXPECT_EQ(t.Count("metadata WHERE file_id = " + std::to_string(kickCopy)), 1);
         // The source stays.
         EXPECT_EQ(t.Column("parent_id", t.drums), t.placeA);
     }},
    {"CopyWithoutItsChildren",
     [](Tree& t) {
         const long long rows = t.Count("files");
         // Without children only the folder row itself is copied, and the counter reads -1.
         const int copy = t.Db().CopyFileToPath(t.drums, t.At("A/Drums2"), false);
         ASSERT_GT(copy, 0);
         EXPECT_EQ(t.Count("files"), rows + 1);
         EXPECT_EQ(t.Db().CountChildren(copy), 0);
         EXPECT_EQ(t.Counter(), -1);
     }},
    {"CopyOntoAnExistingFileReplacesIt",
     [](Tree& t) {
         // Copying onto Piano's path deletes the Piano row and names the new row Piano.wav, while
         // Kick stays where it was.
         const int copy = t.Db().CopyFileToPath(t.kick, t.At("B/Keys/Piano.wav"), false);
         ASSERT_GT(copy, 0);
         EXPECT_FALSE(t.Exists(t.piano));
         EXPECT_EQ(t.Name(copy), "Piano.wav");
         EXPECT_TRUE(t.Exists(t.kick));
     }},
    {"CopyOntoItselfOrIntoItsSubtreeIsRefused",
     [](Tree& t) {
         const std::string before = t.Snapshot();
         // The three calls copy a file onto itself, a folder into its own subtree, and a folder
         // onto its parent.
         EXPECT_EQ(t.Db().CopyFileToPath(t.kick, t.At("A/Drums/Kick.wav"), false), 0);
         EXPECT_EQ(t.Db().CopyFileToPath(t.drums, t.At("A/Drums/Sub/Copy"), true), 0);
         EXPECT_EQ(t.Db().CopyFileToPath(t.sub, t.At("A/Drums"), true), 0);
         EXPECT_EQ(t.Snapshot(), before);
     }},
    {"CopyOfAMissingRowGivesZero",
     [](Tree& t) {
         // CopyFileRow is called inside an explicit transaction. For the missing id 9999 it
         // returns 0 and leaves Keys' content as it was.
         kestrun::database::Transaction guard;
         t.Db().BeginTransaction(guard, true);
         EXPECT_EQ(t.Db().CopyFileRow(9999, t.keys, false), 0);
         CommitTransactionOrThrow(guard);
         EXPECT_EQ(t.Name(t.piano), "Piano.wav");
     }},
    {"CopyOfARootRowHasNoAncestorPairs",
     [](Tree& t) {
         // This picks a row with parent_id 0. Copying it with parent 0 gives the copy no ancestor
         // pairs.
         const int root =
             static_cast<int>(t.db.Scalar("SELECT file_id FROM files WHERE parent_id = 0"));
         kestrun::database::Transaction guard;
         t.Db().BeginTransaction(guard, true);
         const int copy = t.Db().CopyFileRow(root, 0, false);
         CommitTransactionOrThrow(guard);
         ASSERT_GT(copy, 0);
         EXPECT_EQ(t.Count("ancestors WHERE file_id = " + std::to_string(copy)), 0);
     }},
    {"DeleteOfAFolder",
     [](Tree& t) {
         // Deleting Drums removes its subtree together with Kick's feature values. The counter
         // reads 0 and only Piano's search row remains.
         t.Db().DeleteFileTree(t.drums);
         for (int id : {t.drums, t.kick, t.snare, t.sub, t.hat}) {
             EXPECT_FALSE(t.Exists(id)) << id;
         }
         EXPECT_EQ(t.Count("fe_values"), 0);
         EXPECT_EQ(t.Counter(), 0);
         // The reference to the folder goes; the one to a row below it stays.
         EXPECT_EQ(t.Count("metadata WHERE file_id = " + std::to_string(t.piano) +
                           " AND value_id = " + std::to_string(t.drums)),
                   0);
         EXPECT_EQ(t.Count("metadata WHERE file_id = " + std::to_string(t.piano) +
                           " AND value_id = " + std::to_string(t.kick)),
                   1);
         EXPECT_EQ(t.Count("search_aggregation"), 1);
         EXPECT_EQ(t.Column("flags", t.placeA) & KPendingReimport, 0);
     }},
    {"DeleteOfAFileMarksItsFolder",
     [](Tree& t) {
         // Deleting a file marks the folder that held it for re-import, and the counter reads -1.
         t.Db().DeleteFileTree(t.hat);
         EXPECT_FALSE(t.Exists(t.hat));
         EXPECT_EQ(t.Column("flags", t.sub) & KPendingReimport, KPendingReimport);
         EXPECT_EQ(t.Counter(), -1);
     }},
    {"DeleteOfARootFileMarksNothing",
     [](Tree& t) {
         // A file row with parent 0 has no folder, so deleting it sets bit 64 on no row.
         const int loose = t.db.File(0, "Loose.wav");
         t.Db().DeleteFileTree(loose);
         EXPECT_FALSE(t.Exists(loose));
         EXPECT_EQ(t.Count("files WHERE flags & 64 = 64"), 0);
     }},
    {"PurgeLeavesSearchRowsAndFeatureValues",
     [](Tree& t) {
         const long long search = t.Count("search_aggregation");
         // A purge removes the rows and their metadata but leaves the search and fe_values row
         // counts as they were.
         t.Db().PurgeFileTree(t.drums);
         EXPECT_FALSE(t.Exists(t.kick));
         EXPECT_EQ(t.Count("search_aggregation"), search);
         EXPECT_EQ(t.Count("fe_values"), 1);
         EXPECT_EQ(t.Count("metadata WHERE file_id = " + std::to_string(t.kick)), 0);
     }},
    {"PlaceIdMoves",
     [](Tree& t) {
         // Drums itself keeps placeA while the rows below it move to placeB. Moving placeB to 77
         // then covers Kick, Snare, Sub and Hat plus Keys and Piano, which is 4 + 2 rows.
         t.Db().MovePlaceIdBelow(t.placeA, t.drums, t.placeB);
         EXPECT_EQ(t.Column("place_id", t.drums), t.placeA);
         EXPECT_EQ(t.Column("place_id", t.hat), t.placeB);
         t.Db().MovePlaceId(t.placeB, 77);
         EXPECT_EQ(t.Count("files WHERE place_id = 77"), 4 + 2);
         EXPECT_EQ(t.Db().GetPlaceId(t.hat), 77);
         // For a missing row the optional form returns empty and the plain form throws.
         EXPECT_FALSE(t.Db().GetPlaceIdOptional(9999).has_value());
         EXPECT_THROW(t.Db().GetPlaceId(9999), TException);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileTreeCaseTest, ::testing::ValuesIn(KTreeCases),
                         [](const ::testing::TestParamInfo<TreeCase>& info) {
                             // Each case name becomes the test name suffix.
                             return std::string(info.param.name);
                         });

TEST(FileTreeQueriesTest, FolderTestAndChildren) {
    Tree t;
    EXPECT_TRUE(t.Db().IsFolder(t.drums));
    EXPECT_FALSE(t.Db().IsFolder(t.kick));
    // IsFolder is false both for a file and for an id with no row.
    EXPECT_FALSE(t.Db().IsFolder(9999));
    // The 42 already in the vector stays first: CountChildren appends the children Kick, Snare and
    // Sub after it, in that order, and returns 3.
    std::vector<std::int32_t> children{42};
    EXPECT_EQ(t.Db().CountChildren(t.drums, &children), 3);
    EXPECT_EQ(children, (std::vector<std::int32_t>{42, t.kick, t.snare, t.sub}));
    EXPECT_EQ(t.Db().CountChildren(t.drums), 3);
    EXPECT_EQ(t.Db().CountChildren(9999), 0);
}

TEST(FileTreeQueriesTest, ExportAndReimportMarks) {
    Tree t;
    // Only the coloured Kick gets the export mark. Passing 0 marks nothing, so Sub is the only row
    // with bit 64.
    t.Db().ImportExport().SetPendingExportFlagForColoredFile(t.snare);
    t.Db().ImportExport().SetPendingExportFlagForColoredFile(t.kick);
    t.Db().ImportExport().SetPendingReimportFlag(t.sub);
    t.Db().ImportExport().SetPendingReimportFlag(0);
    EXPECT_EQ(t.Column("flags", t.snare) & KPendingExport, 0);
    EXPECT_EQ(t.Column("flags", t.kick) & KPendingExport, KPendingExport);
    EXPECT_EQ(t.Count("files WHERE flags & 64 = 64"), 1);
    EXPECT_EQ(t.Column("flags", t.sub) & KPendingReimport, KPendingReimport);
}

} // namespace
} // namespace filedb_test
