// The set of library places, the plug-ins place, unavailable places, place questions about files
// and virtual folders, on real database files; and a reader on a second connection while the
// places are replaced.

#include "FileDbBuilder.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/filesystem/Path.h>
#include <kestrun_test/LogCapture.h>

#include <core/TException.h>
#include <core/TString.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace filedb_test {
namespace {

namespace kfs = kestrun::filesystem;

// Exercises the place set that TFileDatabase keeps, on a real database built by FileDbBuilder.
// Each test stores a list through StoreLibraryFolders, StoreUnavailablePlaces or
// StoreVirtualFolders and then checks the tables by raw SQL. Before every test the fixture builds
// one small tree: Music holds Top.wav and the folder Drums with Kick.wav, and Samples holds
// Sample.wav; their file ids are kept. Folder builds one list entry from a file id, a folder kind
// and a name. Places, PlaceIds and Plugins flatten the state into strings or ids, so a whole state
// can be compared before and after a call. The last test opens a second read-only SQLite
// connection and checks that each of its reads sees one complete set while the writer keeps
// swapping two.
TLibraryFolder Folder(int id, std::int32_t kind, const char* name = "Place") {
    return TLibraryFolder{id, kind, TString::FromUtf8(name)};
}

class PlacesTest : public ::testing::Test {
protected:
    // Builds the tree under lib in the test directory; each folder is made before its files,
    // because File takes the id of its parent folder.
    PlacesTest() {
        base = db.Dir().file("lib");
        music = db.FolderPath(base + "/Music");
        nested = db.FolderPath(base + "/Music/Drums");
        kick = db.File(nested, "Kick.wav");
        top = db.File(music, "Top.wav");
        samples = db.FolderPath(base + "/Samples");
        sample = db.File(samples, "Sample.wav");
    }

    TFileDatabase& Db() { return db.Database(); }
    // Reads one column of the files row with the given id; the column name is pasted into the SQL
    // and the id is bound as parameter 1.
    long long Column(const std::string& column, int fileId) {
        return db.Scalar("SELECT " + column + " FROM files WHERE file_id = ?1",
                         {std::int64_t{fileId}});
    }
    // file id, kind, level and name of every place.
    std::string Places() {
        return db.Text("SELECT group_concat(r, ';') FROM (SELECT file_id || ',' || folder_kind || "
                       "',' || level || ',' || name AS r FROM places ORDER BY file_id)");
    }
    // Each file as file_id:place_id, ordered by id, so two calls compare equal only if no file
    // changed its place.
    std::string PlaceIds() {
        return db.Text("SELECT group_concat(r, ';') FROM (SELECT file_id || ':' || place_id AS r "
                       "FROM files ORDER BY file_id)");
    }
    // The file id of the plug-ins place, found by folder kind 10 rather than by name.
    int Plugins() {
        return static_cast<int>(db.Scalar("SELECT file_id FROM places WHERE folder_kind = 10"));
    }

    FileDbBuilder db;
    std::string base;
    // File ids of the tree, filled in by the constructor.
    int music = 0, nested = 0, kick = 0, top = 0, samples = 0, sample = 0;
};

TEST_F(PlacesTest, TheSameListTwiceChangesNothing) {
    const std::vector<TLibraryFolder> list{Folder(music, 0, "Music"),
                                           Folder(samples, 6, "Samples")};
    // Two folders that do not nest give two level-0 places; with the plug-ins place that makes
    // three roots.
    const std::vector<TLibraryFolder> roots = Db().StoreLibraryFolders(list);
    EXPECT_EQ(roots.size(), 3u);
    EXPECT_EQ(Column("place_id", kick), music);
    EXPECT_EQ(Column("place_id", sample), samples);
    const std::string places = Places();
    const std::string placeIds = PlaceIds();
    // Snapshot of the whole state, so the second identical store can be shown to rewrite no place,
    // no place id of a file and not the plug-ins place id.
    const int plugins = Plugins();
    ASSERT_GT(plugins, 0);
    Db().StoreLibraryFolders(list);
    EXPECT_EQ(Places(), places);
    EXPECT_EQ(PlaceIds(), placeIds);
    EXPECT_EQ(Plugins(), plugins);
}

TEST_F(PlacesTest, TheEmptyListLeavesThePluginsPlace) {
    Db().StoreLibraryFolders({Folder(music, 0)});
    // An empty list removes every library place but keeps the plug-ins place, which is then the
    // only root returned.
    const std::vector<TLibraryFolder> roots = Db().StoreLibraryFolders({});
    const int plugins = Plugins();
    EXPECT_EQ(Places(), std::to_string(plugins) + ",10,0,Plugins");
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].mFileId, plugins);
    EXPECT_EQ(roots[0].mFolderKind, KPluginsFolderKind);
    // The plug-ins place is also a row of files, named KPluginsRootName.
    EXPECT_EQ(db.Text("SELECT name FROM files WHERE file_id = ?1", {std::int64_t{plugins}}),
              KPluginsRootName);
    // Files of the removed place are listed under what held it: nothing.
    EXPECT_EQ(Column("place_id", kick), 0);
}

TEST_F(PlacesTest, ANestedPlaceAddedAndRemovedAgain) {
    Db().StoreLibraryFolders({Folder(music, 0)});
    // Drums lies inside Music and so gets level 1; the level comes from nesting, not from the kind
    // passed, since the concurrency test stores Drums with kind 0 and still reads level 1.
    const std::vector<TLibraryFolder> roots =
        Db().StoreLibraryFolders({Folder(music, 0), Folder(nested, 1, "Drums")});
    EXPECT_EQ(db.Scalar("SELECT level FROM places WHERE file_id = ?1", {std::int64_t{nested}}), 1);
    // A file takes the place id of its nearest enclosing place, and a place's own row takes the
    // place above it: Kick.wav goes to Drums, while Drums itself and Top.wav go to Music.
    EXPECT_EQ(Column("place_id", kick), nested);
    EXPECT_EQ(Column("place_id", nested), music);
    EXPECT_EQ(Column("place_id", top), music);
    // Only level-0 places are roots.
    std::set<int> rootIds;
    for (const TLibraryFolder& root : roots) {
        rootIds.insert(root.mFileId);
    }
    EXPECT_EQ(rootIds, (std::set<int>{music, Plugins()}));

    // Dropping Drums again moves Kick.wav back to the next place up, Music.
    Db().StoreLibraryFolders({Folder(music, 0)});
    EXPECT_EQ(Column("place_id", kick), music);
    EXPECT_EQ(Column("place_id", nested), music);
}

TEST_F(PlacesTest, MarkedFilesAddedBackAreOutdatedAndUnmarked) {
    // Sets bit 8 in the flags of every file before the store.
    db.Exec("UPDATE files SET flags = flags | 8");
    // Drums is given with KNoPlaceRow and Samples with kind 0. The files under both, the folders
    // included, lose KUnusedMark and gain KOutdated. Top.wav is under no folder in the list and
    // keeps KUnusedMark.
    Db().StoreLibraryFolders({Folder(nested, TLibraryFolder::KNoPlaceRow), Folder(samples, 0)});
    for (int id : {nested, kick, samples, sample}) {
        EXPECT_EQ(Column("flags", id) & (KUnusedMark | KOutdated), KOutdated) << id;
    }
    EXPECT_EQ(Column("flags", top) & (KUnusedMark | KOutdated), KUnusedMark);
    // Kind -1 makes no place; ids below 1 are passed by.
    Db().StoreLibraryFolders({Folder(0, 0), Folder(-5, 0), Folder(nested, -1)});
    // Only the plug-ins place is left: ids 0 and -5 are passed by, and kind -1 creates no row.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM places"), 1);
}

TEST_F(PlacesTest, AnAddedPlaceWithoutARowThrowsAndLeavesTheOldSet) {
    Db().StoreLibraryFolders({Folder(music, 0)});
    const std::string places = Places();
    const std::string placeIds = PlaceIds();
    try {
        // 9999 is no files row, so the store throws, and the old places and place ids come back
        // unchanged: the store is all or nothing.
        Db().StoreLibraryFolders({Folder(9999, 0)});
        FAIL() << "no exception";
    } catch (const TException& exception) {
        EXPECT_EQ(exception.GetText().ToStdString(), "Unknown File Id");
    }
    EXPECT_EQ(Places(), places);
    EXPECT_EQ(PlaceIds(), placeIds);
}

TEST_F(PlacesTest, ReadOnlyRootsAndPlaceAncestors) {
    // Music carries kind 6, while Drums and Samples carry kind 1. Only paths under Music, or Music
    // itself, answer true here; Kick.wav answers true through Music even though Drums has kind 1.
    Db().StoreLibraryFolders({Folder(music, 6), Folder(nested, 1), Folder(samples, 1)});
    EXPECT_TRUE(Db().IsBelowReadOnlyLibraryRoot(kfs::path(base + "/Music/Drums/Kick.wav")));
    EXPECT_TRUE(Db().IsBelowReadOnlyLibraryRoot(kfs::path(base + "/Music")));
    EXPECT_FALSE(Db().IsBelowReadOnlyLibraryRoot(kfs::path(base + "/Samples/Sample.wav")));
    // A path in no place is not below a read-only root.
    EXPECT_FALSE(Db().IsBelowReadOnlyLibraryRoot(kfs::path(base + "/Nowhere.wav")));
    // Ancestors are listed from the outermost place inward, ending with the place that holds the
    // file; an unknown id gives an empty list.
    EXPECT_EQ(Db().GetPlaceAncestors(kick), (std::vector<std::int32_t>{music, nested}));
    EXPECT_TRUE(Db().GetPlaceAncestors(9999).empty());
}

TEST_F(PlacesTest, UnavailablePlacesAndTheirLogLines) {
    // Captures the log lines written during the store so the two lines for it can be matched.
    kestrun_test::LogCapture capture;
    // A path in the library is stored by its file id; a path outside maps to 0, is logged with 0
    // and stores no row.
    Db().StoreUnavailablePlaces({kfs::path(base + "/Samples"), kfs::path("/not/in/the/library")});
    EXPECT_EQ(db.Text("SELECT group_concat(file_id) FROM unavail_places"), std::to_string(samples));
    const std::string unknown =
        "DbGarbageCollect: Store unvailable place for path /not/in/the/library -> 0";
    const std::string known = "DbGarbageCollect: Store unvailable place for path " + base +
                              "/Samples -> " + std::to_string(samples);
    int found = 0;
    for (const std::string& line : capture.lines()) {
        // Lines are matched by their end, since a captured line may carry text before the message.
        const auto ends = [&line](const std::string& text) {
            return line.size() >= text.size() &&
                   line.compare(line.size() - text.size(), text.size(), text) == 0;
        };
        found += (ends(unknown) ? 1 : 0) + (ends(known) ? 1 : 0);
    }
    // One line for each of the two paths.
    EXPECT_EQ(found, 2);
    // The used places include it.
    EXPECT_EQ(db.Scalar("SELECT folder_kind FROM used_places WHERE file_id = ?1",
                        {std::int64_t{samples}}),
              KUnavailablePlaceFolderKind);
    // An empty list clears every unavailable place.
    Db().StoreUnavailablePlaces({});
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM unavail_places"), 0);
}

TEST_F(PlacesTest, VirtualFolders) {
    // Turns literals into TString patterns.
    auto patterns = [](std::initializer_list<const char*> texts) {
        std::vector<TString> result;
        for (const char* text : texts) {
            result.push_back(TString::FromUtf8(text));
        }
        return result;
    };
    Db().StoreVirtualFolders({TVirtualFolder{TString::FromUtf8("Drums"), 1, patterns({"a", "b"})},
                              TVirtualFolder{TString::FromUtf8("Keys"), 2, patterns({"c", "d"})}});
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM vfolders"), 2);
    // Each pattern row points to its folder by the folder's rowid, so the join pairs every folder
    // name with its patterns.
    EXPECT_EQ(db.Text("SELECT group_concat(r, ';') FROM (SELECT v.name || ':' || p.name AS r "
                      "FROM vfolder_patterns AS p JOIN vfolders AS v ON v.rowid = p.vfolder_id "
                      "ORDER BY p.name)"),
              "Drums:a;Drums:b;Keys:c;Keys:d");
    // An empty list removes the folders and their patterns as well.
    Db().StoreVirtualFolders({});
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM vfolders"), 0);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM vfolder_patterns"), 0);
}

// While one connection replaces the places again and again, a reader on its own connection
// sees, in every read transaction, one whole set: places, levels and the place ids of files.
TEST(PlacesConcurrencyTest, AReaderSeesOnlyAWholeSet) {
    // The write-ahead log lets the reader connection read while the writer commits.
    FileDbBuilder db({}, TFileDatabase::KOpenForUpdate | TFileDatabase::KWriteAheadLog);
    const std::string base = db.Dir().file("lib");
    const int music = db.FolderPath(base + "/Music");
    const int nested = db.FolderPath(base + "/Music/Drums");
    const int kick = db.File(nested, "Kick.wav");
    TFileDatabase& database = db.Database();
    database.StoreLibraryFolders({Folder(music, 0)});

    sqlite3* reader = nullptr;
    // A second, read-only connection on the same file, separate from TFileDatabase.
    ASSERT_EQ(sqlite3_open_v2(db.FilePath().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    // Waits up to 2000 ms on a locked database instead of failing at once.
    sqlite3_busy_timeout(reader, 2000);
    // One statement reads the non-plug-ins places with their levels and the place id of Kick.wav,
    // so both halves come from the same read transaction.
    const std::string state =
        "SELECT (SELECT group_concat(file_id || ',' || level, ';') FROM "
        "(SELECT * FROM places WHERE folder_kind <> 10 ORDER BY file_id)) || '|' || "
        "(SELECT place_id FROM files WHERE file_id = " +
        std::to_string(kick) + ")";
    const std::string setOne = std::to_string(music) + ",0|" + std::to_string(music);
    // With music 3 and nested 4, the only two results allowed are 3,0|3 and 3,0;4,1|4.
    const std::string setTwo =
        std::to_string(music) + ",0;" + std::to_string(nested) + ",1|" + std::to_string(nested);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // Holds wrong results, at most five, or the prepare error.
    std::vector<std::string> wrong;
    std::thread readerThread([&] {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(reader, state.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            wrong.emplace_back(sqlite3_errmsg(reader));
            return;
        }
        while (!done.load()) {
            // A step that yields no row is not counted; the statement is reset and run again.
            if (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                const std::string seen = text != nullptr ? reinterpret_cast<const char*>(text) : "";
                if (seen != setOne && seen != setTwo && wrong.size() < 5) {
                    wrong.push_back(seen);
                }
                ++reads;
            }
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
    });
    // Alternates between the two sets 100 times.
    for (int round = 0; round < 100; ++round) {
        database.StoreLibraryFolders({Folder(music, 0), Folder(nested, 0, "Drums")});
        database.StoreLibraryFolders({Folder(music, 0)});
    }
    // Waits for at least 50 reads, so the check rests on real reads even if the writer finishes
    // first.
    while (reads.load() < 50) {
        std::this_thread::yield();
    }
    done = true;
    readerThread.join();
    sqlite3_close(reader);
    EXPECT_TRUE(wrong.empty()) << wrong.front();
}

} // namespace
} // namespace filedb_test
