/*
 * Tests ADatabaseTransaction against a TTestControl whose connection is recorded by newerApi. Each
 * test counts the exact SQL each step ran and reads row counts through a separate connection. The
 * cases cover rollback on release without commit, a second commit doing nothing, an inner writer
 * released uncommitted forcing the outer commit to throw, a transaction outliving Close,
 * CommitTransactionOrThrow on guards, and the no-op transaction that issues no steps.
 */
#include "ControlTestSupport.h"

#include <kestrun/database/DatabaseTransaction.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using database_test::TTestControl;

namespace {

class DatabaseTransactionTest : public database_test::OlderDatabaseFixture {
protected:
    DatabaseTransactionTest()
        : newerApi(std::make_shared<database_test::RecordingSqliteApi>()),
          control(new TTestControl(true, table, newerApi)) {
        // Calls made while opening are cleared, so step counts see only what a test does.
        control->OpenFile(kestrun::filesystem::path(dir.file("lib.db")), {});
        newerApi->clearCalls();
    }

    void Insert(const char* name) {
        control->Execute((std::string("INSERT INTO items(name) VALUES ('") + name + "')").c_str());
    }
    // Reads through its own connection after the transaction has ended, so the count is what
    // reached the file.
    long long Rows() const {
        database_test::Connection reader(dir.file("lib.db"), true);
        return reader.scalar("SELECT count(*) FROM items");
    }
    // Counts recorded steps whose text is exactly this SQL.
    int Steps(const std::string& sql) const {
        return database_test::CountOf(newerApi->callsOf({"sqlite3_step"}), "sqlite3_step " + sql);
    }

    std::shared_ptr<database_test::RecordingSqliteApi> newerApi;
    TPtr<TTestControl> control;
};

TEST_F(DatabaseTransactionTest, ReleasedUncommittedChangesNothing) {
    {
        TPtr<ADatabaseTransaction> transaction(new ADatabaseTransaction(*control));
        Insert("a");
    }
    // Released without Commit: exactly one ROLLBACK is sent and no row is kept.
    EXPECT_EQ(Steps("ROLLBACK"), 1);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(DatabaseTransactionTest, CommittedTwiceCommitsOnce) {
    TPtr<ADatabaseTransaction> transaction(new ADatabaseTransaction(*control));
    EXPECT_EQ(Steps("BEGIN EXCLUSIVE"), 1);
    Insert("a");
    IDatabaseTransaction& face = *transaction;
    // The second Commit through the interface does nothing, and releasing afterwards sends no
    // ROLLBACK.
    face.Commit();
    face.Commit();
    transaction = nullptr;
    EXPECT_EQ(Steps("COMMIT"), 1);
    EXPECT_EQ(Steps("ROLLBACK"), 0);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(DatabaseTransactionTest, InnerWriterRolledBackMakesTheOuterCommitThrow) {
    TPtr<ADatabaseTransaction> outer(new ADatabaseTransaction(*control));
    Insert("outer");
    {
        TPtr<ADatabaseTransaction> inner(new ADatabaseTransaction(*control));
        Insert("inner");
        // Released without a commit, as when an exception passed through the inner writer.
    }
    EXPECT_THROW(outer->Commit(), TException);
    // Only one BEGIN EXCLUSIVE was sent, so the inner transaction joined the outer one. No COMMIT
    // follows and neither row is kept.
    EXPECT_EQ(Steps("BEGIN EXCLUSIVE"), 1);
    EXPECT_EQ(Steps("COMMIT"), 0);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(DatabaseTransactionTest, TransactionThatOutlivesTheConnectionDoesNothing) {
    TPtr<ADatabaseTransaction> transaction(new ADatabaseTransaction(*control));
    Insert("a");
    control->Close();
    // After Close the commit throws and the later release changes nothing, so the insert is lost.
    EXPECT_THROW(transaction->Commit(), TException);
    transaction = nullptr;
    EXPECT_EQ(Rows(), 0);
}

TEST_F(DatabaseTransactionTest, CommitTransactionOrThrowOnAnInactiveGuardDoesNothing) {
    kestrun::database::Transaction guard;
    // An inactive guard, whether default-made or already committed, is a no-op, so only one COMMIT
    // is sent.
    EXPECT_NO_THROW(CommitTransactionOrThrow(guard));
    kestrun::database::Transaction active = control->BeginTransaction();
    ASSERT_TRUE(active.active());
    Insert("a");
    CommitTransactionOrThrow(active);
    EXPECT_FALSE(active.active());
    EXPECT_NO_THROW(CommitTransactionOrThrow(active));
    EXPECT_EQ(Steps("COMMIT"), 1);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(DatabaseTransactionTest, NoopTransactionNeitherBeginsNorCommits) {
    {
        TPtr<ANoopDatabaseTransaction> transaction(new ANoopDatabaseTransaction());
        Insert("a");
        transaction->Commit();
    }
    EXPECT_TRUE(newerApi->callsOf({"sqlite3_step"}).empty());
    EXPECT_EQ(Rows(), 1);
}

} // namespace
