// The migration framework: the table of steps, the chain search, UpdateDB and its log lines, and
// what the real open does with a chain that is missing or fails.

#include "FileDatabaseFixture.h"
#include "MigrationFixtures.h"

#include <filedb/VersionTranslators.h>

#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using filedb_test::Connection;
using filedb_test::MigrationCallback;
using filedb_test::Rows;
using filedb_test::Scalar;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace sfs = std::filesystem;

namespace {

// Flattens a found chain into its (from, to) pairs; the chain is dereferenced, so callers check
// has_value first.
std::vector<std::pair<int, int>> Steps(const TVersionTranslatorChain& chain) {
    std::vector<std::pair<int, int>> steps;
    for (const TVersionTranslatorEntry& entry : *chain) {
        steps.emplace_back(entry.from, entry.to);
    }
    return steps;
}

// Keeps only lines that begin with UpdateDB:; rfind from position 0 can match only at the start,
// so it acts as a prefix test.
std::vector<std::string> UpdateLines(const kestrun_test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines()) {
        if (line.rfind("UpdateDB:", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Entries 0 to 34 climb from 18 to 53 and entries 36 to 53 from 1200 to 1218. As every step must
// rise and end where the next begins, 35 versions over 35 entries and 18 over 18 force each of
// them to be a single step, leaving entry 35 as the only jump.
TEST(VersionTranslatorTable, LeadsFrom18To1218InConnectedSteps) {
    const TVersionTranslatorTable& table = GetVersionTranslators();
    ASSERT_EQ(table.size(), 54u);
    EXPECT_EQ(table.front().from, 18);
    EXPECT_EQ(table.back().to, 1218);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_GT(table[i].to, table[i].from);
        EXPECT_TRUE(table[i].translator);
        if (i + 1 < table.size()) {
            EXPECT_EQ(table[i].to, table[i + 1].from);
        }
    }
    EXPECT_EQ(table[35].from, 53);
    EXPECT_EQ(table[35].to, 1200);
}

// Every thread sees the one table, built once, also when all of them ask first.
TEST(VersionTranslatorTable, ConcurrentFirstUseBuildsOneTable) {
    // Eight threads each record the table's address; equal addresses show a single table, and the
    // size check shows it was complete when each thread saw it.
    std::vector<const TVersionTranslatorTable*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &GetVersionTranslators(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const TVersionTranslatorTable* table : seen) {
        EXPECT_EQ(table, seen.front());
        EXPECT_EQ(table->size(), 54u);
    }
}

// A start below the first entry is taken from the first entry, so 5 and 18 both give all 54 steps.
// No chain is found when the start lies in the gap after 53, when the target ends no entry, when
// start and target are equal, when the target is lower, or when the table is empty.
TEST(VersionTranslatorChain, SearchCases) {
    const TVersionTranslatorTable& table = GetVersionTranslators();
    const struct {
        const char* name;
        int from;
        int to;
        std::size_t steps; // 0: no chain
        std::pair<int, int> first;
        std::pair<int, int> last;
    } cases[] = {
        {"below the table", 5, 1218, 54, {18, 19}, {1217, 1218}},
        {"first entry", 18, 1218, 54, {18, 19}, {1217, 1218}},
        {"oldest supported", 19, 1218, 53, {19, 20}, {1217, 1218}},
        {"jump", 53, 1218, 19, {53, 1200}, {1217, 1218}},
        {"inside the table", 1200, 1205, 5, {1200, 1201}, {1204, 1205}},
        {"first half", 19, 53, 34, {19, 20}, {52, 53}},
        {"gap after 53", 54, 1218, 0, {}, {}},
        {"inside the gap", 100, 1218, 0, {}, {}},
        {"target no entry ends at", 40, 60, 0, {}, {}},
        {"current version", 1218, 1218, 0, {}, {}},
        {"downwards", 1205, 1200, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TVersionTranslatorChain chain = FindVersionTranslatorChain(table, c.from, c.to);
        if (c.steps == 0) {
            EXPECT_FALSE(chain.has_value());
            continue;
        }
        ASSERT_TRUE(chain.has_value());
        const std::vector<std::pair<int, int>> steps = Steps(chain);
        EXPECT_EQ(steps.size(), c.steps);
        EXPECT_EQ(steps.front(), c.first);
        EXPECT_EQ(steps.back(), c.last);
    }
    EXPECT_FALSE(FindVersionTranslatorChain(TVersionTranslatorTable(), 19, 1218).has_value());
}

// Steps over an in-memory database; the chain's steps are the test's own.
class UpdateDBTest : public ::testing::Test {
protected:
    // Each test gets its own in-memory database opened for update; its version row starts at 1218,
    // as the observed versions of the tests below show.
    UpdateDBTest() : database(new TFileDatabase(TFileDatabase::KOpenForUpdate)) {
        database->OpenInMemory();
    }

    // Sets the entry's translator from whichever of the two step types object is, then checks that
    // it is the same object as step; a step of any other type leaves the translator empty and
    // fails that check.
    static TVersionTranslatorEntry Entry(int from, int to, IVersionTranslator* step,
                                         TForgetable* object) {
        TVersionTranslatorEntry entry{from, to, {}};
        if (auto* functor = dynamic_cast<TFunctorVersionTranslator*>(object)) {
            entry.translator = TInterfacePtr<IVersionTranslator>(functor);
        } else if (auto* recreate = dynamic_cast<TDbVersionTranslatorRecreateDb*>(object)) {
            entry.translator = TInterfacePtr<IVersionTranslator>(recreate);
        }
        EXPECT_EQ(entry.translator.Get(), step);
        return entry;
    }
    static TVersionTranslatorEntry Body(int from, int to, TFunctorVersionTranslator::TBody body) {
        auto* step = new TFunctorVersionTranslator(std::move(body));
        return Entry(from, to, step, step);
    }
    // The texts are captured by copy, so the body stays valid after the argument is gone, and they
    // run in order through the database's Execute.
    static TFunctorVersionTranslator::TBody Statements(std::vector<std::string> texts) {
        return [texts](TFileDatabase* db) {
            for (const std::string& text : texts) {
                db->GetDatabase()->Execute(text.c_str());
            }
        };
    }
    long long Version() { return Scalar(*database, "SELECT version FROM version"); }
    long long Tables(const std::string& name) {
        // The name is spliced into the SQL text, so it must hold no quote; the tests pass fixed
        // names only.
        return Scalar(*database, "SELECT count(*) FROM sqlite_master WHERE name = '" + name + "'");
    }

    TPtr<TFileDatabase> database;
};

// Each body sees the version from before its step, 1218 then 1219, so a step's version is written
// after its body runs; the target 1300 shows that a step may jump. Lines come in step order and
// end with the time in ms, and an empty chain succeeds.
TEST_F(UpdateDBTest, EachStepWritesItsVersionAndLogsItsTimeAfterwards) {
    std::vector<long long> seenInside;
    auto observe = [this, &seenInside](TFileDatabase*) { seenInside.push_back(Version()); };
    kestrun_test::LogCapture log;
    EXPECT_TRUE(UpdateDB({Body(1218, 1219, observe), Body(1219, 1300, observe)}, database.Get()));
    EXPECT_THAT(seenInside, ElementsAre(1218, 1219));
    EXPECT_EQ(Version(), 1300);
    const std::vector<std::string> lines = UpdateLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("UpdateDB: Running translator 1218:1219: "));
    EXPECT_THAT(lines[1], StartsWith("UpdateDB: Running translator 1219:1300: "));
    EXPECT_THAT(lines[1], testing::EndsWith(" ms"));
    EXPECT_TRUE(UpdateDB({}, database.Get()));
}

// The first step records 1219. The second creates one and two, then fails on files, which the
// opened database already holds: those two tables remain, four is never made and the third step
// never runs. The version stays 1219, and the failure line names the step by its target 1220 and
// carries the error text.
TEST_F(UpdateDBTest, FailingThirdStatementKeepsTheFirstTwoAndTheEarlierVersion) {
    kestrun_test::LogCapture log;
    const bool updated =
        UpdateDB({Body(1218, 1219, Statements({"CREATE TABLE first_step (x)"})),
                  Body(1219, 1220,
                       Statements({"CREATE TABLE one (x)", "CREATE TABLE two (x)",
                                   "CREATE TABLE files (x)", "CREATE TABLE four (x)"})),
                  Body(1220, 1221, Statements({"CREATE TABLE never (x)"}))},
                 database.Get());
    EXPECT_FALSE(updated);
    EXPECT_EQ(Tables("one") + Tables("two"), 2);
    EXPECT_EQ(Tables("four") + Tables("never"), 0);
    EXPECT_EQ(Version(), 1219);
    const std::vector<std::string> lines = UpdateLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("UpdateDB: Running translator 1218:1219: "));
    EXPECT_THAT(lines[1], StartsWith("UpdateDB: translator 1220 failed with exception: "));
    EXPECT_THAT(lines[1], HasSubstr("files"));
}

// The recreate step answers false for 18 to 19: the chain stops, the next body never runs, the
// version stays 1218, and neither a running line nor a failure line is logged.
TEST_F(UpdateDBTest, StepsThatAnswerFalseStopSilently) {
    auto* recreate = new TDbVersionTranslatorRecreateDb();
    bool ran = false;
    kestrun_test::LogCapture log;
    EXPECT_FALSE(UpdateDB(
        {Entry(18, 19, recreate, recreate), Body(19, 20, [&ran](TFileDatabase*) { ran = true; })},
        database.Get()));
    EXPECT_FALSE(ran);
    EXPECT_EQ(Version(), 1218);
    EXPECT_THAT(UpdateLines(log), IsEmpty());

    // A null database runs no body.
    TPtr<TFunctorVersionTranslator> step(
        new TFunctorVersionTranslator([&ran](TFileDatabase*) { ran = true; }));
    EXPECT_FALSE(step->Translate(nullptr, 20));
    // Writing the version into a null database also answers false.
    EXPECT_FALSE(step->SetVersion(nullptr, 20));
    EXPECT_FALSE(ran);
}

// A version statement that cannot be prepared stops the chain.
TEST_F(UpdateDBTest, VersionThatCannotBeWrittenStopsTheChain) {
    // Renaming the version table makes writing 1219 fail after the first body has run. No line is
    // logged even for that first step, so the running line appears only once a step's version is
    // stored.
    bool ran = false;
    kestrun_test::LogCapture log;
    EXPECT_FALSE(UpdateDB({Body(1218, 1219, Statements({"ALTER TABLE version RENAME TO gone"})),
                           Body(1219, 1220, [&ran](TFileDatabase*) { ran = true; })},
                          database.Get()));
    EXPECT_FALSE(ran);
    EXPECT_THAT(UpdateLines(log), IsEmpty());
}

class MigrationOpenTest : public ::testing::Test {
protected:
    MigrationOpenTest() : file(dir.file("files.db")) {}

    // A new file of the current version whose version row then says `version`.
    void WriteCurrentFileStoredAs(int version) {
        TPtr<TFileDatabase> database(new TFileDatabase(TFileDatabase::KOpenForUpdate));
        database->OpenFile(kestrun::filesystem::path(file), MigrationCallback(*database));
        database->Close();
        Connection connection(file);
        connection.exec("INSERT INTO files (name) VALUES ('lost')");
        connection.exec("UPDATE version SET version = " + std::to_string(version));
    }

    kestrun_test::TempDir dir;
    std::string file;
};

// For 54 and 100 no chain exists; for 5 and 18 a chain would be found, yet no UpdateDB line is
// logged either. In each case the open sets the old file aside as files.db.corrupt, creates a new
// file at 1218 without the lost row, and marks a rescan as needed.
TEST_F(MigrationOpenTest, VersionsWithoutAChainAreRecreatedWithARescan) {
    for (const int version : {5, 18, 54, 100}) {
        SCOPED_TRACE(version);
        // The file from the previous round is removed, so each version starts from a new file.
        sfs::remove(file);
        WriteCurrentFileStoredAs(version);
        kestrun_test::LogCapture log;
        TPtr<TFileDatabase> database = filedb_test::OpenForUpdate(dir, "files.db");
        EXPECT_THAT(UpdateLines(log), IsEmpty());
        EXPECT_TRUE(database->IsRescanMarkedNeeded());
        EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 0);
        EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
        EXPECT_TRUE(sfs::exists(file + ".corrupt"));
        database->Close();
    }
}

// A version-19 file runs 53 steps; the jump 53:1200 is the 35th line, after the 34 single steps
// from 19 to 53, and no file is set aside.
TEST_F(MigrationOpenTest, Version19RunsEveryStepAndLogsEach) {
    filedb_test::WriteVersion19(dir, "files.db");
    kestrun_test::LogCapture log;
    TPtr<TFileDatabase> database = filedb_test::OpenForUpdate(dir, "files.db");
    EXPECT_FALSE(database->IsRescanMarkedNeeded());
    EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
    const std::vector<std::string> lines = UpdateLines(log);
    ASSERT_EQ(lines.size(), 53u);
    EXPECT_THAT(lines.front(), StartsWith("UpdateDB: Running translator 19:20: "));
    EXPECT_THAT(lines[34], StartsWith("UpdateDB: Running translator 53:1200: "));
    EXPECT_THAT(lines.back(), StartsWith("UpdateDB: Running translator 1217:1218: "));
    EXPECT_FALSE(sfs::exists(file + ".corrupt"));
    database->Close();
}

TEST_F(MigrationOpenTest, Version53RunsTheJumpAndTheLaterSteps) {
    filedb_test::WriteVersion(dir, "files.db", 53);
    kestrun_test::LogCapture log;
    TPtr<TFileDatabase> database = filedb_test::OpenForUpdate(dir, "files.db");
    const std::vector<std::string> lines = UpdateLines(log);
    // One jump plus the 18 single steps from 1200 to 1218 make 19 lines.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_THAT(lines.front(), StartsWith("UpdateDB: Running translator 53:1200: "));
    EXPECT_THAT(lines.back(), StartsWith("UpdateDB: Running translator 1217:1218: "));
    EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
    database->Close();
}

// The rewritten tables of a file in write-ahead-log mode reach the file itself at the end of the
// open, not only the log.
TEST_F(MigrationOpenTest, MigratedFileIsCheckpointedAfterTheOpen) {
    filedb_test::WriteVersion19(dir, "files.db");
    Connection(file).exec("PRAGMA journal_mode = WAL");
    TPtr<TFileDatabase> database = filedb_test::OpenForUpdate(
        dir, "files.db", TFileDatabase::KOpenForUpdate | TFileDatabase::KWriteAheadLog);
    ASSERT_FALSE(database->IsRescanMarkedNeeded());
    // Only the main file is copied, without its write-ahead log, so the copy reads 1218 only if
    // the migration was checkpointed into it.
    sfs::copy_file(file, dir.file("main-only.db"));
    {
        Connection copy(dir.file("main-only.db"));
        EXPECT_THAT(Rows(copy.get(), "SELECT version FROM version"), ElementsAre("1218"));
    }
    database->Close();
}

// A version-19 file that already holds an index the first step creates.
TEST_F(MigrationOpenTest, FailingStepIsLoggedAndTheFileRecreatedWithARescan) {
    filedb_test::WriteVersion19(dir, "files.db");
    {
        Connection connection(file);
        connection.exec("CREATE INDEX files_place_id_file_type_flags ON files (place_id)");
    }
    kestrun_test::LogCapture log;
    TPtr<TFileDatabase> database = filedb_test::OpenForUpdate(dir, "files.db");
    const std::vector<std::string> lines = UpdateLines(log);
    // The first four lines are steps 19:20 to 22:23; the step to 24 then fails on the existing
    // index name. The open recovers as it does for a missing chain: rescan, empty files table, a
    // new version-1218 file and the old one set aside.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[3], StartsWith("UpdateDB: Running translator 22:23: "));
    EXPECT_THAT(lines[4], StartsWith("UpdateDB: translator 24 failed with exception: "));
    EXPECT_THAT(lines[4], HasSubstr("files_place_id_file_type_flags"));
    EXPECT_TRUE(database->IsRescanMarkedNeeded());
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 0);
    EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
    EXPECT_TRUE(sfs::exists(file + ".corrupt"));
    database->Close();
    // The file put aside is the old one, untouched by the steps that ran.
    Connection aside(file + ".corrupt", true);
    EXPECT_THAT(Rows(aside.get(), "SELECT version FROM version"), ElementsAre("19"));
}

// While the open migrates, another connection reads the old file; afterwards the migrated one.
// The file is in write-ahead-log mode, as one that was used with the log before (a file is
// switched into the log only once it has been judged and migrated).
TEST_F(MigrationOpenTest, OtherConnectionsNeverSeeAHalfMigratedFile) {
    filedb_test::WriteVersion19(dir, "files.db");
    Connection(file).exec("PRAGMA journal_mode = WAL");
    // The reader connection is opened before the migrating open and stays open through it.
    Connection reader(file);
    struct Context {
        TFileDatabase* database;
        sqlite3* reader;
        std::vector<std::string> seen;
    };
    TPtr<TFileDatabase> database(
        new TFileDatabase(TFileDatabase::KOpenForUpdate | TFileDatabase::KWriteAheadLog));
    Context context{database.Get(), reader.get(), {}};
    // Replaces the usual migration callback: it runs MigrateFileDatabase itself, then reads
    // through the reader while the open is still under way. The captureless lambda converts to a
    // plain function and reaches the context through its void pointer.
    const TDatabaseUpgradeCallback callback{
        nullptr,
        [](void* raw, std::int32_t found, std::int32_t current) {
            auto* self = static_cast<Context*>(raw);
            const bool migrated = MigrateFileDatabase(self->database, found, current);
            for (const std::string& row :
                 Rows(self->reader, "SELECT version, (SELECT count(*) FROM pragma_table_info("
                                    "'files')) FROM version")) {
                self->seen.push_back(row);
            }
            return migrated;
        },
        &context};
    database->OpenFile(kestrun::filesystem::path(file), callback);
    // Even after MigrateFileDatabase has returned, the reader sees version 19 and the 11 columns
    // of the old files table; only after the open does it see 1218 and 21 columns.
    EXPECT_THAT(context.seen, ElementsAre("19|11"));
    EXPECT_THAT(Rows(reader.get(), "SELECT version, (SELECT count(*) FROM pragma_table_info("
                                   "'files')) FROM version"),
                ElementsAre("1218|21"));
    database->Close();
}

} // namespace
