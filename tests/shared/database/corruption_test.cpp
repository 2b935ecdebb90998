/*
 * Tests how a database wrapper reacts when SQLite reports a damaged file, and the helpers that
 * manage a marker file beside it. A step failing with SQLITE_CORRUPT or SQLITE_NOTADB logs a
 * warning and marks the wrapper: the callback runs once, and every later prepare, step or commit
 * fails with that code without reaching SQLite. With kWriteCorruptionMarker an empty
 * "<database>-corrupted.txt" is also written, and if that write fails the wrapper stays unmarked.
 * Other failures are passed back without marking anything. The second fixture runs the marker
 * helpers on real files in a temporary folder.
 */
#include "DatabaseTestSupport.h"

#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/DatabaseError.h>
#include <kestrun_test/DamagedFile.h>
#include <kestrun_test/SmallTmpfs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kdb = kestrun::database;
namespace sfs = std::filesystem;
using database_test::Connection;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The one query the tests prepare and step. Injected failures are keyed on this exact text, so the
// recorded calls read "sqlite3_step " followed by it.
const std::string kSelect = "SELECT id, name FROM t ORDER BY id";
// The expected warning line. Its "test:" prefix is the label passed as the wrapper's last
// constructor argument.
const char kWarning[] = "test: database corrupted; must be fixed on next start-up";

// Collects every error the wrapper passes to its corruption callback, so a test can check how
// often the callback ran and with which code.
struct CallbackRecord {
    std::vector<std::error_code> errors;
    // The lambda captures this, so the record must outlive any wrapper holding the callback. Each
    // test declares it before the wrapper.
    kdb::CorruptionCallback callback() {
        return [this](std::error_code error) { errors.push_back(error); };
    }
};

class CorruptionTest : public database_test::DatabaseFixture {
protected:
    // Adds two rows to table t, so a step that does reach SQLite returns a row and succeeds.
    CorruptionTest() { connection->exec("INSERT INTO t(name) VALUES('a'), ('b')"); }

    // Steps kSelect once; the step's result.
    static bool stepOnce(kdb::Database& database, std::error_code& error) {
        // Cleared first, so an error left over from an earlier call cannot satisfy the checks that
        // follow.
        error.clear();
        auto cursor = database.prepare(kSelect, error);
        // A null cursor means prepare already failed and set error, and no step is tried then.
        return cursor && cursor->step(error);
    }
    // Registers kSelect with the wrapper before the test injects failures. It uses EXPECT rather
    // than ASSERT because gtest's ASSERT macros only compile in functions returning void.
    static std::unique_ptr<kdb::Database> prepared(std::unique_ptr<kdb::Database> database) {
        std::error_code error;
        EXPECT_TRUE(database->prepareStatements({kSelect}, error));
        return database;
    }
};

// Uses real damage rather than an injected code: once every page past the first is rewritten,
// SQLite itself reports SQLITE_CORRUPT.
TEST_F(CorruptionTest, FileWithOverwrittenPagesIsMarkedOnce) {
    const std::string damaged = dir.file("damaged.db");
    {
        Connection writer(damaged);
        writer.exec("PRAGMA page_size = 4096");
        writer.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
        // printf('%0100d', i) pads each number to 100 characters, so 500 rows take about 50 KB and
        // spread the table over a dozen or more 4096-byte pages past the first.
        writer.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                    "INSERT INTO t(name) SELECT printf('%0100d', i) FROM n");
    }
    // Everything after the schema page.
    kestrun_test::Overwrite(damaged, 4096, std::string(sfs::file_size(damaged) - 4096, '\xa5'));
    Connection reader(damaged);
    CallbackRecord record;
    kestrun_test::LogCapture log;
    std::error_code error;
    {
        // The wrapper is scoped so that it is destroyed before the marker and the log are checked.
        kdb::Database database(reader.get(), error, kdb::kWriteCorruptionMarker, record.callback(),
                               "test");
        ASSERT_FALSE(error);
        ASSERT_TRUE(database.prepareStatements({kSelect}, error));
        // Both steps fail with the same code, but the check below expects the callback to have run
        // only for the first.
        EXPECT_FALSE(stepOnce(database, error));
        EXPECT_EQ(error, kdb::make_error_code(SQLITE_CORRUPT));
        EXPECT_FALSE(stepOnce(database, error));
        EXPECT_EQ(error, kdb::make_error_code(SQLITE_CORRUPT));
    }
    EXPECT_THAT(record.errors, ElementsAre(kdb::make_error_code(SQLITE_CORRUPT)));
    // The marker is an empty regular file named after the database plus "-corrupted.txt".
    EXPECT_TRUE(sfs::is_regular_file(damaged + "-corrupted.txt"));
    EXPECT_EQ(sfs::file_size(damaged + "-corrupted.txt"), 0u);
    EXPECT_THAT(log.lines(), Contains(kWarning));
    EXPECT_THAT(log.lines(), Contains(HasSubstr("test: Database query failed: The database disk "
                                                "image is malformed (")));
}

// SQLITE_NOTADB counts as corruption just as SQLITE_CORRUPT does; here it is injected on the step
// of kSelect.
TEST_F(CorruptionTest, SubstitutedNotADatabaseWritesTheMarker) {
    CallbackRecord record;
    auto database = prepared(makeDatabase(kdb::kWriteCorruptionMarker, record.callback()));
    api->inject("sqlite3_step", kSelect, SQLITE_NOTADB);
    kestrun_test::LogCapture log;
    std::error_code error;
    EXPECT_FALSE(stepOnce(*database, error));
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_NOTADB));
    EXPECT_THAT(record.errors, ElementsAre(kdb::make_error_code(SQLITE_NOTADB)));
    EXPECT_TRUE(sfs::is_regular_file(path + "-corrupted.txt"));
    EXPECT_THAT(log.lines(), Contains(kWarning));
}

// Flag 0 still marks the wrapper and runs the callback. It only leaves out the marker file.
TEST_F(CorruptionTest, WithoutTheFlagNoMarkerIsWrittenAndTheCallbackRunsOnce) {
    CallbackRecord record;
    auto database = prepared(makeDatabase(0, record.callback()));
    // Two failures are injected, so the second step fails even if it reaches SQLite. The callback
    // and the warning must still come only once.
    api->inject("sqlite3_step", kSelect, SQLITE_CORRUPT, 2);
    kestrun_test::LogCapture log;
    std::error_code error;
    EXPECT_FALSE(stepOnce(*database, error));
    EXPECT_FALSE(stepOnce(*database, error));
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_CORRUPT));
    EXPECT_THAT(record.errors, ElementsAre(kdb::make_error_code(SQLITE_CORRUPT)));
    EXPECT_FALSE(sfs::exists(path + "-corrupted.txt"));
    const std::vector<std::string> lines = log.lines();
    // Counted rather than matched, since Contains would also accept the warning appearing twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kWarning), 1);
}

// Busy, I/O, full and read-only failures are passed back unchanged, but they neither run the
// callback nor write a marker.
TEST_F(CorruptionTest, OtherFailuresAreNoCorruption) {
    CallbackRecord record;
    auto database = prepared(makeDatabase(kdb::kWriteCorruptionMarker, record.callback()));
    kestrun_test::LogCapture log;
    for (int result : {SQLITE_BUSY, SQLITE_IOERR, SQLITE_FULL, SQLITE_READONLY}) {
        api->inject("sqlite3_step", kSelect, result);
        std::error_code error;
        EXPECT_FALSE(stepOnce(*database, error));
        EXPECT_EQ(error, kdb::make_error_code(result));
    }
    EXPECT_TRUE(record.errors.empty());
    EXPECT_FALSE(sfs::exists(path + "-corrupted.txt"));
    std::error_code error;
    // The final step succeeds, which shows that none of those failures marked the wrapper.
    EXPECT_TRUE(stepOnce(*database, error));
}

// Once marked, even an open transaction cannot reach SQLite: prepare returns null, and step and
// commit fail, all with SQLITE_CORRUPT.
TEST_F(CorruptionTest, OnceMarkedNothingReachesSqlite) {
    CallbackRecord record;
    auto database = prepared(makeDatabase(0, record.callback()));
    std::error_code error;
    kdb::Transaction guard;
    database->beginTransaction(guard, true, error);
    api->inject("sqlite3_step", kSelect, SQLITE_CORRUPT);
    kestrun_test::LogCapture log;
    EXPECT_FALSE(stepOnce(*database, error));
    // Calls are cleared after the failing step, so the check below sees only what happened after
    // marking.
    api->clearCalls();

    EXPECT_EQ(database->prepareStatement("SELECT 1", error), nullptr);
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_CORRUPT));
    error.clear();
    EXPECT_FALSE(stepOnce(*database, error));
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_CORRUPT));
    error.clear();
    guard.commit(error);
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_CORRUPT));
    // The transaction begun above is still open on the raw connection. The next line rolls it back
    // directly with sqlite3_exec, going past the marked wrapper.
    EXPECT_TRUE(api->callsOf({"sqlite3_prepare_v2", "sqlite3_step"}).empty());
    EXPECT_THAT(record.errors, ElementsAre(kdb::make_error_code(SQLITE_CORRUPT)));
    ::sqlite3_exec(connection->get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// A callback that throws must not leave kSelect mid-step. The recorded calls show sqlite3_reset
// after sqlite3_step even though the exception escapes stepOnce.
TEST_F(CorruptionTest, ThrowingCallbackLeavesTheStatementReset) {
    auto database = prepared(
        makeDatabase(0, [](std::error_code error) { throw std::runtime_error(error.message()); }));
    api->inject("sqlite3_step", kSelect, SQLITE_CORRUPT);
    kestrun_test::LogCapture log;
    api->clearCalls();
    std::error_code error;
    EXPECT_THROW(stepOnce(*database, error), std::runtime_error);
    EXPECT_THAT(api->callsOf({"sqlite3_step", "sqlite3_reset"}),
                ElementsAre("sqlite3_step " + kSelect, "sqlite3_reset " + kSelect));
}

// When the marker cannot be created the wrapper stays unmarked. The warning and the failure are
// logged, but the callback never runs and later steps still reach SQLite.
TEST_F(CorruptionTest, UnwritableMarkerLeavesTheDatabaseUnmarked) {
    const std::string mountPoint = dir.file("ro");
    sfs::create_directory(mountPoint);
    kestrun_test::SmallTmpfs tmpfs(mountPoint, "1m");
    // Mounting can fail, and the test is skipped then.
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << tmpfs.error();
    }
    const std::string readOnlyPath = mountPoint + "/ro.db";
    {
        Connection writer(readOnlyPath);
        writer.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
        writer.exec("INSERT INTO t(name) VALUES('a')");
    }
    // The filesystem is made read-only after the database file exists, so opening still works but
    // creating the marker beside it fails with EROFS.
    ASSERT_TRUE(tmpfs.remountReadOnly()) << tmpfs.error();
    CallbackRecord record;
    kestrun_test::LogCapture log;
    {
        Connection reader(readOnlyPath, true);
        std::error_code error;
        // This constructor also takes the recording api, so failures can be injected on this
        // separate connection.
        kdb::Database database(api, reader.get(), error, kdb::kWriteCorruptionMarker,
                               record.callback(), "test");
        ASSERT_TRUE(database.prepareStatements({kSelect}, error));
        api->inject("sqlite3_step", kSelect, SQLITE_NOTADB);
        EXPECT_FALSE(stepOnce(database, error));
        EXPECT_EQ(error, kdb::make_error_code(SQLITE_NOTADB));
        // Not marked: the next step reaches SQLite and reads the row.
        EXPECT_TRUE(stepOnce(database, error));
        EXPECT_FALSE(error) << error.message();
    }
    EXPECT_TRUE(record.errors.empty());
    EXPECT_FALSE(sfs::exists(readOnlyPath + "-corrupted.txt"));
    EXPECT_THAT(log.lines(), Contains(kWarning));
    // The helper's error line quotes the marker path and ends with the system text for EROFS.
    EXPECT_THAT(log.lines(),
                Contains(AllOf(HasSubstr("Database: failed to create database corruption marker "
                                         "at \"" +
                                         readOnlyPath + "-corrupted.txt\" : "),
                               HasSubstr(std::strerror(EROFS)))));
    EXPECT_THAT(log.lines(), Contains("test: failed to write corrupted database indicator file. "
                                      "Database will not be rebuilt on next start-up."));
}

// The marker helpers on real files.
class CorruptionMarkerTest : public ::testing::Test {
protected:
    // Creates or truncates the file with the given text; the default makes an empty file.
    static void write(const std::string& file, const std::string& text = "") {
        std::ofstream(file, std::ios::binary) << text;
    }
    kestrun_test::TempDir dir{"kestrun-database"};
    // Path of a database file that exists only when a test writes it. The marker helpers work on
    // names beside it.
    std::string database = dir.file("lib.db");
};

TEST_F(CorruptionMarkerTest, MarkerPathAppendsItsSuffix) {
    EXPECT_EQ(kdb::corruptionMarkerPath(kestrun::filesystem::path("/a/b.db")).native(),
              "/a/b.db-corrupted.txt");
}

// The first write creates an empty marker. A second write on an existing marker succeeds without
// touching it.
TEST_F(CorruptionMarkerTest, WriteCreatesAnEmptyMarkerAndKeepsAnExistingOne) {
    EXPECT_TRUE(kdb::writeCorruptionMarker(database));
    const std::string marker = database + "-corrupted.txt";
    ASSERT_TRUE(sfs::is_regular_file(marker));
    EXPECT_EQ(sfs::file_size(marker), 0u);
    // Moved 48 hours back, so any rewrite would show as a changed time.
    const auto old = sfs::file_time_type::clock::now() - std::chrono::hours(48);
    sfs::last_write_time(marker, old);
    EXPECT_TRUE(kdb::writeCorruptionMarker(database));
    EXPECT_EQ(sfs::last_write_time(marker), old);
}

// With the parent folder missing, the write returns false, creates no folder and logs nothing.
TEST_F(CorruptionMarkerTest, WriteWithoutTheFolderFailsQuietly) {
    kestrun_test::LogCapture log;
    EXPECT_FALSE(kdb::writeCorruptionMarker(dir.file("missing/lib.db")));
    EXPECT_FALSE(sfs::exists(dir.file("missing")));
    EXPECT_TRUE(log.lines().empty());
}

// An existing marker path that is a folder still counts: the write succeeds and updates its time.
TEST_F(CorruptionMarkerTest, MarkerThatIsNoFileGetsItsTimeSet) {
    const std::string marker = database + "-corrupted.txt";
    sfs::create_directory(marker);
    const auto old = sfs::file_time_type::clock::now() - std::chrono::hours(48);
    sfs::last_write_time(marker, old);
    EXPECT_TRUE(kdb::writeCorruptionMarker(database));
    EXPECT_GT(sfs::last_write_time(marker), old);
}

// A symlink at the marker path pointing nowhere is not followed. Nothing appears at its target,
// the write fails, and exactly one error line is logged.
TEST_F(CorruptionMarkerTest, DanglingLinkIsNotFollowed) {
    const std::string marker = database + "-corrupted.txt";
    sfs::create_symlink(dir.file("elsewhere"), marker);
    kestrun_test::LogCapture log;
    EXPECT_FALSE(kdb::writeCorruptionMarker(database));
    EXPECT_FALSE(sfs::exists(dir.file("elsewhere")));
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr(
                                 "Database: failed to create database corruption marker at \"")));
}

// Removal reports whether a marker is gone afterwards. It returns true when there was none and
// after deleting one, and false when a non-empty folder blocks the path.
TEST_F(CorruptionMarkerTest, RemoveIsTrueWhenNoMarkerRemains) {
    EXPECT_TRUE(kdb::removeCorruptionMarker(database));
    write(database + "-corrupted.txt");
    EXPECT_TRUE(kdb::removeCorruptionMarker(database));
    EXPECT_FALSE(sfs::exists(database + "-corrupted.txt"));
    // A folder that is not empty cannot be removed.
    sfs::create_directories(database + "-corrupted.txt/inside");
    EXPECT_FALSE(kdb::removeCorruptionMarker(database));
}

// The damaged file is renamed to "<database>.corrupt" and the marker is deleted.
TEST_F(CorruptionMarkerTest, RemoveCorruptedDatabaseKeepsTheFilesAside) {
    write(database, "damaged");
    write(database + "-corrupted.txt");
    EXPECT_TRUE(kdb::removeCorruptedDatabase(database));
    EXPECT_FALSE(sfs::exists(database));
    EXPECT_FALSE(sfs::exists(database + "-corrupted.txt"));
    EXPECT_EQ(kestrun_test::read_file(database + ".corrupt"), "damaged");

    // A newer damaged file replaces the one kept before, with its write-ahead log.
    write(database, "newer");
    write(database + "-wal", "log");
    write(database + "-shm", "shared");
    write(database + ".corrupt-wal", "older log");
    kestrun_test::LogCapture log;
    // The second round shows that an earlier .corrupt and .corrupt-wal are overwritten, -wal moves
    // aside with the database, -shm is deleted, and the log names the .corrupt path.
    EXPECT_TRUE(kdb::removeCorruptedDatabase(database));
    EXPECT_EQ(kestrun_test::read_file(database + ".corrupt"), "newer");
    EXPECT_EQ(kestrun_test::read_file(database + ".corrupt-wal"), "log");
    EXPECT_FALSE(sfs::exists(database + "-wal"));
    EXPECT_FALSE(sfs::exists(database + "-shm"));
    EXPECT_THAT(log.lines(), Contains(HasSubstr("\"" + database + ".corrupt\"")));
}

TEST_F(CorruptionMarkerTest, RemoveCorruptedDatabaseEdgeCases) {
    // Nothing there at all.
    EXPECT_TRUE(kdb::removeCorruptedDatabase(database));
    // A folder that does not exist: nothing is touched.
    EXPECT_TRUE(kdb::removeCorruptedDatabase(dir.file("missing/lib.db")));
    EXPECT_FALSE(sfs::exists(dir.file("missing")));
    // The place to keep the file aside is taken by a folder: the file stays, the rest goes.
    write(database, "damaged");
    write(database + "-shm");
    // A non-empty folder at .corrupt makes the rename fail. The call returns false and the
    // database stays, yet -shm is still removed.
    sfs::create_directories(database + ".corrupt/x");
    EXPECT_FALSE(kdb::removeCorruptedDatabase(database));
    EXPECT_EQ(kestrun_test::read_file(database), "damaged");
    EXPECT_FALSE(sfs::exists(database + "-shm"));
}

} // namespace
