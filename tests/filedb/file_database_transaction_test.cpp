// The writers' transactions (nesting, an inner writer's failure, several processes' worth of
// connections on one file) and the exit maintenance.

#include "FileDatabaseFixture.h"

#include <filedb/FileRowStatements.h>

#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using filedb_test::Connection;
using filedb_test::FileDatabaseTest;
using filedb_test::Run;
using filedb_test::Scalar;
using filedb_test::TTestFileDatabase;

namespace {

// The mode every connection in these tests opens with; the writers below need it to begin their
// write transactions.
constexpr std::int32_t KUpdate = TFileDatabase::KOpenForUpdate;

// A writer: one row in a transaction of its own, or in the caller's.
void InsertRow(TFileDatabase& database, std::int64_t type, bool fail = false) {
    // The transaction guard is declared before the insert, so a throw from the fail branch leaves
    // this scope without ever reaching the commit.
    kestrun::database::Transaction guard;
    // When the caller already holds a transaction, this call joins it instead of starting its own;
    // the trace test sees one BEGIN EXCLUSIVE for two nested writers.
    database.BeginTransaction(guard, true);
    Run(database, KInsertFileStmt, {{":parentid", 0}, {":filetype", type}});
    if (fail) {
        // The throw comes after the insert, so the failed writer's row is already written inside
        // the shared transaction; the next test shows that this row and the earlier ones all
        // vanish.
        throw TException(TLocalizedText(u"writer failed"));
    }
    // This line runs only when fail is false; in a nested writer it sends no COMMIT of its own.
    CommitTransactionOrThrow(guard);
}

TEST_F(FileDatabaseTest, NestedWritersIssueOneBeginAndOneCommit) {
    CreateFile();
    TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate));
    // Tracing is turned on before OpenFile, and the log capture only starts after opening, so the
    // counts below see just the nested writers' statements.
    database->SetTraceSql(true);
    upgrade.database = database.Get();
    database->OpenFile(Path(), upgrade.Callback());
    kestrun_test::LogCapture log;
    {
        kestrun::database::Transaction outer;
        database->BeginTransaction(outer, true);
        InsertRow(*database, 1);
        InsertRow(*database, 2);
        CommitTransactionOrThrow(outer);
    }
    const std::vector<std::string> lines = log.lines();
    // Two inner BeginTransaction calls inside the outer one produce a single BEGIN.
    EXPECT_EQ(database_test::CountOf(lines, "BEGIN EXCLUSIVE"), 1);
    // Three CommitTransactionOrThrow calls produce one COMMIT, sent by the outer scope.
    EXPECT_EQ(database_test::CountOf(lines, ": COMMIT"), 1);
    EXPECT_EQ(database_test::CountOf(lines, "/*KInsertFileStmt*/"), 2);
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 2);
    database->Close();
}

TEST_F(FileDatabaseTest, InnerWritersFailureLeavesNothingAndTheOuterCommitThrows) {
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    {
        kestrun::database::Transaction outer;
        database->BeginTransaction(outer, true);
        InsertRow(*database, 1);
        // The failing writer's row and the first writer's row now sit in one transaction that
        // cannot commit.
        EXPECT_THROW(InsertRow(*database, 2, true), TException);
        // Instead of committing the first writer's row, the outer commit reports the inner
        // failure.
        EXPECT_THROW(CommitTransactionOrThrow(outer), TException);
    }
    // Zero rows: the first writer's insert, made before the failure, is gone along with the failed
    // one.
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 0);
    // The next writer starts afresh.
    InsertRow(*database, 3);
    // One row, of type 3: the failed transaction left nothing that blocks or taints a fresh
    // writer.
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 1);
    database->Close();
}

// Four threads each open their own connection on one file, and each inserts 40 rows in 40 separate
// transactions, so their writers contend for the file.
TEST_F(FileDatabaseTest, FourConnectionsOnOneFileLoseNoRow) {
    CreateFile();
    constexpr int KThreads = 4;
    constexpr int KRows = 40;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed; an empty string means that
    // thread finished without a TException.
    std::vector<std::string> failures(KThreads);
    for (int t = 0; t < KThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                // Every thread opens and closes a connection of its own; no connection is shared
                // between threads.
                TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate));
                filedb_test::UpgradeRecord record;
                record.database = database.Get();
                database->OpenFile(Path(), record.Callback());
                for (int row = 0; row < KRows; ++row) {
                    // The file type holds the thread number, so the per-type counts below show
                    // whose rows went missing.
                    InsertRow(*database, t);
                }
                database->Close();
            } catch (const TException& exception) {
                // The exception is caught inside the thread, because an exception escaping a
                // std::thread body terminates the process.
                failures[t] = exception.GetText().ToStdString();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
    // Checked through a fresh connection, after every thread has joined and closed its database.
    Connection connection(file, true);
    // 4 threads × 40 rows = 160 rows.
    EXPECT_EQ(connection.scalar("SELECT count(*) FROM files"), KThreads * KRows);
    for (int t = 0; t < KThreads; ++t) {
        EXPECT_EQ(
            connection.scalar("SELECT count(*) FROM files WHERE file_type = " + std::to_string(t)),
            KRows);
    }
}

TEST_F(FileDatabaseTest, ExitMaintenanceNeedsTheMaintenanceOption) {
    CreateFile();
    {
        // A file with a device, a linked device, a device linked only by a row that is gone, a
        // metadata value nobody refers to and a search row nobody owns.
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        // The stale data is written with raw SQL through the underlying database, bypassing the
        // file database's own writers.
        IDatabase& db = *database->GetDatabase();
        db.Execute("INSERT INTO files (file_id, name) VALUES (1, 'kept')");
        db.Execute("INSERT INTO devices (id, dev_identifier) VALUES (1, 'device:a:instr:linked'), "
                   "(2, 'device:a:instr:unlinked'), (3, 'device:a:instr:gone')");
        // The link (99, 3) names a file id with no row, so device 3 is reachable only through a
        // dangling link.
        db.Execute("INSERT INTO file_devices (file_id, devices_id) VALUES (1, 1), (99, 3)");
        db.Execute("INSERT INTO metadata_values (id, value) VALUES (1, 'used'), (2, 'unused')");
        // Only metadata value 1 is referred to; value 2 is left unreferenced.
        db.Execute("INSERT INTO metadata (file_id, key, value_id) VALUES "
                   "(1, metadatakeyid('device-id'), 1)");
        db.Execute("INSERT INTO search_aggregation (sys, tags) VALUES ('orphan', '')");
        database->Close();
    }
    // The counts are joined as devices/file_devices/metadata_values/search_aggregation; the data
    // as inserted gives "3/2/2/1".
    const auto counts = [&](TFileDatabase& database) {
        return std::to_string(Scalar(database, "SELECT count(*) FROM devices")) + "/" +
               std::to_string(Scalar(database, "SELECT count(*) FROM file_devices")) + "/" +
               std::to_string(Scalar(database, "SELECT count(*) FROM metadata_values")) + "/" +
               std::to_string(Scalar(database, "SELECT count(*) FROM search_aggregation"));
    };
    {
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        // Opened without KMaintenance, the cleanup removes nothing.
        database->CleanupAndAnalyze();
        EXPECT_EQ(counts(*database), "3/2/2/1");
        database->Close();
    }
    kestrun_test::LogCapture log;
    TPtr<TTestFileDatabase> database =
        Open(KUpdate | TFileDatabase::KMaintenance | TFileDatabase::KWriteAheadLog);
    // With KMaintenance, the unlinked device 2, the dangling link (99, 3) with its device 3, the
    // unused value 2 and the orphan search row all go, giving "1/1/1/0".
    database->CleanupAndAnalyze();
    EXPECT_EQ(counts(*database), "1/1/1/0");
    EXPECT_EQ(Scalar(*database, "SELECT dev_identifier = 'device:a:instr:linked' FROM devices"), 1);
    // Each cleanup step logs its line exactly once.
    EXPECT_EQ(database_test::CountOf(log.lines(), "Database: Cleanup metadata: "), 1);
    EXPECT_EQ(database_test::CountOf(log.lines(), "Database: Cleanup search aggregation: "), 1);
    database->Close();
    // Closed, the maintenance does nothing.
    EXPECT_NO_THROW(database->CleanupAndAnalyze());
}

} // namespace
