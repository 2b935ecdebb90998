/*
 * Exercises the database control that opens a file or in-memory database, creates new files and
 * decides from the version table whether an existing file is opened, upgraded or set aside as
 * ".corrupt" and recreated. The fixture builds a test control wired to an upgrade recorder and
 * drives OpenFile, then checks three traces: the ordered component events the control records, the
 * sqlite3_exec calls captured by the fixture's API recorder, and the log lines. File contents are
 * read back afterwards through a separate SQLite connection. Further cases cover refusal without
 * upgrade permission, other processes touching the file mid-open, version status codes, closing
 * and the SQL-logging option.
 */
#include "ControlTestSupport.h"

#include <kestrun/database/CorruptionMarker.h>

#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace sfs = std::filesystem;
using database_test::TTestControl;
using database_test::UpgradeRecord;

namespace {

// Fixture shared by every control test here; each test uses one file, lib.db, inside the fixture's
// directory.
class ControlTest : public database_test::OlderDatabaseFixture {
protected:
    ControlTest() : file(dir.file("lib.db")) {}

    // Points the upgrade recorder at the new control, so the upgrade callback acts on whichever
    // control was created last; the raw pointer stays valid only while the returned TPtr lives.
    TPtr<TTestControl> NewControl(bool upgradeAllowed) {
        TPtr<TTestControl> control(new TTestControl(upgradeAllowed, table));
        upgrade.control = control.Get();
        return control;
    }
    // Wraps the fixture's path string in the library's path type that OpenFile takes.
    kestrun::filesystem::path Path() const { return kestrun::filesystem::path(file); }

    // Version and platform rows of the file, read straight through SQLite.
    std::vector<std::pair<long long, long long>> VersionRows() const {
        // Opens its own connection on each call, so it sees only what the control has committed to
        // the file.
        database_test::Connection connection(file);
        std::vector<std::pair<long long, long long>> rows;
        sqlite3_stmt* stmt = nullptr;
        ::sqlite3_prepare_v2(connection.get(), "SELECT version, platform FROM version", -1, &stmt,
                             nullptr);
        // A failed prepare, as with no version table, leaves stmt null and yields an empty list
        // instead of stepping a null statement.
        while (stmt != nullptr && ::sqlite3_step(stmt) == SQLITE_ROW) {
            rows.emplace_back(::sqlite3_column_int64(stmt, 0), ::sqlite3_column_int64(stmt, 1));
        }
        ::sqlite3_finalize(stmt);
        return rows;
    }
    // Rows named 'kept' show whether the file's earlier contents survived: 1 when kept, 0 after a
    // recreation.
    long long KeptRows() const {
        database_test::Connection connection(file);
        return connection.scalar("SELECT count(*) FROM items WHERE name = 'kept'");
    }
    // Recorded calls carry the function name, one separator and the SQL; sizeof counts the
    // terminating null, so it skips the 12-character name plus the separator, turning
    // "sqlite3_exec ANALYZE" into "ANALYZE".
    std::vector<std::string> Executed() const {
        std::vector<std::string> executed;
        for (const std::string& call : api->callsOf({"sqlite3_exec"})) {
            executed.push_back(call.substr(sizeof("sqlite3_exec")));
        }
        return executed;
    }
    // Returns -1 for an absent item, which makes any later EXPECT_LT against a found position
    // fail.
    static long IndexOf(const std::vector<std::string>& list, const std::string& item) {
        const auto found = std::find(list.begin(), list.end(), item);
        return found == list.end() ? -1 : static_cast<long>(found - list.begin());
    }

    std::string file;
    UpgradeRecord upgrade;
};

// A new file runs schema creation, then statement registration, then the create hooks, control
// first and components A and B after it, and never asks the upgrade callback.
TEST_F(ControlTest, NewFileGetsVersionRowPageSizeSchemaAndCreateHooksInOrder) {
    TPtr<TTestControl> control = NewControl(true);
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_TRUE(control->IsOpened());
    EXPECT_EQ(control->events,
              (std::vector<std::string>{"control CreateSchema", "control CreateTemporaryTables",
                                        "control RegisterStatements", "A RegisterStatements",
                                        "B RegisterStatements", "control OnCreate", "A OnCreate",
                                        "B OnCreate", "control OnOpened"}));
    EXPECT_TRUE(upgrade.calls.empty());
    EXPECT_NE(control->FindStatement(database_test::KSelectItem), nullptr);
    EXPECT_NE(control->FindStatement(database_test::KCountItems), nullptr);

    // Positions in the exec trace prove the order: version table, then page size, then schema,
    // then ANALYZE.
    const std::vector<std::string> executed = Executed();
    const long versionTable =
        IndexOf(executed, "CREATE TABLE version (  version  INT,         platform INT )");
    const long pageSize = IndexOf(executed, "PRAGMA page_size = 4096");
    const long schema = IndexOf(executed, database_test::KItemsSchema);
    const long analyze = IndexOf(executed, "ANALYZE");
    // Only the first position is asserted; any other missing entry is -1 and breaks its comparison
    // anyway.
    ASSERT_GE(versionTable, 0);
    EXPECT_LT(versionTable, pageSize);
    EXPECT_LT(pageSize, schema);
    EXPECT_LT(schema, analyze);
    control->Close();
    EXPECT_FALSE(control->IsOpened());

    // A new file gets exactly one version row, version 5 on platform 1.
    EXPECT_THAT(VersionRows(), ElementsAre(std::make_pair(5LL, 1LL)));
    database_test::Connection connection(file);
    sqlite3_stmt* stmt = nullptr;
    ::sqlite3_prepare_v2(connection.get(), "SELECT sql FROM sqlite_master WHERE name = 'version'",
                         -1, &stmt, nullptr);
    // The stored CREATE text must match byte for byte, spacing included, because the version check
    // compares against this text.
    ASSERT_EQ(::sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(::sqlite3_column_text(stmt, 0)),
                 "CREATE TABLE version (  version  INT,         platform INT )");
    ::sqlite3_finalize(stmt);
    EXPECT_EQ(connection.scalar("PRAGMA page_size"), 4096);
}

// An in-memory database counts as creating a new database, so it needs upgrade permission just as
// a missing file does.
TEST_F(ControlTest, InMemoryDatabaseIsCreatedOnlyWithUpgradePermission) {
    TPtr<TTestControl> control = NewControl(true);
    control->OpenInMemory();
    EXPECT_TRUE(control->IsOpened());
    EXPECT_TRUE(control->GetDatabase()->IsInMemory());
    EXPECT_THAT(database_test::EventsOf(control->events, "OnCreate"),
                ElementsAre("control OnCreate", "A OnCreate", "B OnCreate"));

    // Without permission the open throws and leaves the control closed with no database object.
    TPtr<TTestControl> refused = NewControl(false);
    try {
        refused->OpenInMemory();
        ADD_FAILURE() << "no exception";
    } catch (const TException& exception) {
        EXPECT_EQ(exception.GetText(), TString("No Database file found"));
    }
    EXPECT_FALSE(refused->IsOpened());
    EXPECT_EQ(refused->GetDatabase(), nullptr);
}

// A missing path and a path naming a directory both count as no database file; no hook runs and
// nothing is created on disk.
TEST_F(ControlTest, WithoutUpgradePermissionMissingFileOrFolderIsNotFound) {
    sfs::create_directory(dir.file("folder"));
    for (const std::string& path : {file, dir.file("folder")}) {
        SCOPED_TRACE(path);
        TPtr<TTestControl> control = NewControl(false);
        try {
            control->OpenFile(kestrun::filesystem::path(path), upgrade.Callback());
            ADD_FAILURE() << "no exception";
        } catch (const TException& exception) {
            EXPECT_EQ(exception.GetText(), TString("No Database file found"));
        }
        EXPECT_EQ(control->GetDatabase(), nullptr);
        EXPECT_TRUE(control->events.empty());
    }
    EXPECT_FALSE(sfs::exists(file));
}

// One fixture of the version table and what opening it with upgrade permission does.
struct VersionCase {
    // Test name shown in the parameterised test's label.
    const char* name;
    // SQL that builds the version table, before the items table with its kept row is appended.
    std::string fixture;
    // What the upgrade recorder answers when asked to upgrade.
    UpgradeRecord::Answer answer;
    // The info line of the outcome; empty for none.
    std::string line;
    // True when the upgrade callback runs and the old file is kept at the new version.
    bool upgraded;
    // True when the old file is moved to ".corrupt" and a fresh one is created.
    bool recreated;
};

class VersionOutcomeTest : public ControlTest, public ::testing::WithParamInterface<VersionCase> {};

// One open per fixture: checks the log line, the upgrade calls, whether ANALYZE ran, the event
// order and what is left on disk.
TEST_P(VersionOutcomeTest, OpensUpgradesOrRecreatesWithItsLogLine) {
    const VersionCase& c = GetParam();
    database_test::WriteFixture(file, c.fixture + database_test::KItemsWithRow);
    // Saved before the open so the ".corrupt" copy can be shown to hold the untouched old bytes.
    const std::string original = kestrun_test::read_file(file);
    upgrade.answer = c.answer;
    TPtr<TTestControl> control = NewControl(true);
    kestrun_test::LogCapture log;
    // Clears the writes made by WriteFixture, so the exec trace holds only this open's statements.
    api->clearCalls();
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_TRUE(control->IsOpened());

    const std::vector<std::string> lines = log.lines();
    const std::string reopen = "Database: Reopen file: '\"" + file + "\"'";
    for (const char* kind : {"Database: Database is at", "Database: Database is from"}) {
        // rfind at position 0 is a prefix test: "Database: Database is at version 4, upgrade to 5"
        // expects one "is at" line and no "is from" line; KUnknown also starts with "is at".
        const int expected = !c.line.empty() && c.line.rfind(kind, 0) == 0 ? 1 : 0;
        EXPECT_EQ(database_test::CountOf(lines, kind), expected) << kind;
    }
    if (!c.line.empty()) {
        EXPECT_THAT(lines, Contains(HasSubstr(c.line)));
    }
    EXPECT_EQ(database_test::CountOf(lines, reopen), c.recreated ? 1 : 0);

    // A refused or throwing upgrade must still have been asked, otherwise those cases would pass
    // without testing the answer.
    if (c.upgraded || c.answer != UpgradeRecord::Answer::yes) {
        EXPECT_THAT(upgrade.calls, Not(IsEmpty()));
    }
    for (const auto& call : upgrade.calls) {
        // Every upgrade request carries 5 as its second value, the version the control expects.
        EXPECT_EQ(call.second, 5);
    }
    // ANALYZE runs only when the schema changed, by an upgrade or by creating a new file.
    const bool analyzed = IndexOf(Executed(), "ANALYZE") >= 0;
    EXPECT_EQ(analyzed, c.upgraded || c.recreated);
    if (c.recreated) {
        // The components heard of the closing before the new file's creation.
        const std::vector<std::string> closeAndCreate = [&] {
            std::vector<std::string> selected;
            for (const std::string& e : control->events) {
                if (e.find("OnClose") != std::string::npos ||
                    e.find("OnCreate") != std::string::npos) {
                    selected.push_back(e);
                }
            }
            return selected;
        }();
        EXPECT_THAT(closeAndCreate, ElementsAre("A OnClose", "B OnClose", "control OnCreate",
                                                "A OnCreate", "B OnCreate"));
        // A recreated file is treated as new, so the open-for-update hooks never run on it.
        EXPECT_THAT(database_test::EventsOf(control->events, "OnOpenForUpdate"), IsEmpty());
    } else {
        // A kept file runs the open-for-update sequence, preceded by the upgrade event when an
        // upgrade happened.
        std::vector<std::string> expected;
        if (c.upgraded) {
            expected.push_back("upgrade");
        }
        for (const char* e :
             {"control CreateTemporaryTables", "control RegisterStatements", "A RegisterStatements",
              "B RegisterStatements", "control OnOpenForUpdate", "A OnOpenForUpdate",
              "B OnOpenForUpdate", "control OnOpened"}) {
            expected.push_back(e);
        }
        EXPECT_EQ(control->events, expected);
    }
    control->Close();

    // The kept row survives an open or upgrade and disappears with a recreation.
    EXPECT_EQ(KeptRows(), c.recreated ? 0 : 1);
    EXPECT_EQ(sfs::exists(file + ".corrupt"), c.recreated);
    if (c.recreated) {
        EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
        EXPECT_THAT(VersionRows(), ElementsAre(std::make_pair(5LL, 1LL)));
    }
}

using Answer = UpgradeRecord::Answer;
// Expected for every version table the control cannot read: wrong column type, extra column, no
// row or no table.
const std::string KUnknown = "Database: Database is at a unknown version.  Need to recreate";

// The second row of CurrentFirstOfTwoRows is ignored, so only the first row counts; an older file
// from another platform is upgraded in place rather than recreated.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, VersionOutcomeTest,
    ::testing::Values(
        VersionCase{"Current", database_test::VersionTableSql(5, 1), Answer::yes, "", false, false},
        VersionCase{"CurrentFirstOfTwoRows",
                    database_test::VersionTableSql(5, 1) + "INSERT INTO version VALUES (9, 2);",
                    Answer::yes, "", false, false},
        VersionCase{"OlderUpgraded", database_test::VersionTableSql(4, 1), Answer::yes,
                    "Database: Database is at version 4, upgrade to 5", true, false},
        VersionCase{"OlderOtherPlatformUpgraded", database_test::VersionTableSql(4, 2), Answer::yes,
                    "Database: Database is at version 4, upgrade to 5", true, false},
        VersionCase{"OlderRefused", database_test::VersionTableSql(4, 1), Answer::no,
                    "Database: Database is at version 4, upgrade to 5", false, true},
        VersionCase{"OlderUpgradeThrows", database_test::VersionTableSql(4, 1), Answer::raise,
                    "Database: Database is at version 4, upgrade to 5", false, true},
        VersionCase{"Newer", database_test::VersionTableSql(6, 1), Answer::yes,
                    "Database: Database is at version 6.  Need to recreate", false, true},
        VersionCase{"OtherPlatform", database_test::VersionTableSql(5, 2), Answer::yes,
                    "Database: Database is from a different platform.  Need to recreate", false,
                    true},
        // SQLite reports the declared type "int" as "INT"; "INTEGER" is another type.
        VersionCase{"IntegerType",
                    "CREATE TABLE version (version INTEGER, platform INTEGER);"
                    "INSERT INTO version VALUES (5, 1);",
                    Answer::yes, KUnknown, false, true},
        VersionCase{"ThirdColumn",
                    "CREATE TABLE version (version INT, platform INT, extra INT);"
                    "INSERT INTO version VALUES (5, 1, 0);",
                    Answer::yes, KUnknown, false, true},
        VersionCase{"NoRow", "CREATE TABLE version (version INT, platform INT);", Answer::yes,
                    KUnknown, false, true},
        VersionCase{"NoVersionTable", "", Answer::yes, KUnknown, false, true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// A current version row is not enough: the control recreates the file when its named statements
// fail to prepare against the file.
TEST_F(ControlTest, CurrentFileWithMissingTableIsRecreated) {
    // The named statements no longer compile against this file.
    database_test::WriteFixture(file, database_test::VersionTableSql(5, 1));
    TPtr<TTestControl> control = NewControl(true);
    kestrun_test::LogCapture log;
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
    EXPECT_TRUE(sfs::exists(file + ".corrupt"));
    // After the recreation the statements prepare against the new schema.
    EXPECT_NE(control->FindStatement(database_test::KSelectItem), nullptr);
}

// An upgrade keeps the stored platform, so the row becomes (5, 2) and only the next open detects
// the platform mismatch and recreates.
TEST_F(ControlTest, PlatformTwoKeptByUpgradeIsRecreatedAtTheNextOpen) {
    database_test::WriteFixture(file, database_test::VersionTableSql(4, 2) +
                                          database_test::KItemsWithRow);
    {
        TPtr<TTestControl> control = NewControl(true);
        control->OpenFile(Path(), upgrade.Callback());
    }
    EXPECT_THAT(VersionRows(), ElementsAre(std::make_pair(5LL, 2LL)));
    EXPECT_EQ(KeptRows(), 1);
    TPtr<TTestControl> control = NewControl(true);
    kestrun_test::LogCapture log;
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_THAT(log.lines(),
                Contains("Database: Database is from a different platform.  Need to recreate"));
    control->Close();
    EXPECT_THAT(VersionRows(), ElementsAre(std::make_pair(5LL, 1LL)));
}

// Without upgrade permission every non-current file is refused with the same error and left byte
// for byte as it was, with no ".corrupt" copy.
TEST_F(ControlTest, WithoutUpgradePermissionOnlyTheCurrentVersionOpens) {
    const struct {
        const char* name;
        std::string fixture;
    } refused[] = {
        {"older", database_test::VersionTableSql(4, 1)},
        {"newer", database_test::VersionTableSql(6, 1)},
        {"other platform", database_test::VersionTableSql(5, 2)},
        {"no version table", ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh file, since WriteFixture would otherwise add to the
        // previous case's tables.
        sfs::remove(file);
        database_test::WriteFixture(file, c.fixture + database_test::KItemsWithRow);
        const std::string original = kestrun_test::read_file(file);
        TPtr<TTestControl> control = NewControl(false);
        try {
            control->OpenFile(Path(), upgrade.Callback());
            ADD_FAILURE() << "no exception";
        } catch (const TException& exception) {
            EXPECT_EQ(exception.GetText(), TString("Database is not usable"));
        }
        EXPECT_FALSE(control->IsOpened());
        EXPECT_TRUE(upgrade.calls.empty());
        // Releasing the control before reading the file ensures no connection still holds it.
        control = nullptr;
        EXPECT_EQ(kestrun_test::read_file(file), original);
        EXPECT_FALSE(sfs::exists(file + ".corrupt"));
    }

    sfs::remove(file);
    database_test::WriteFixture(file, database_test::VersionTableSql(5, 1) +
                                          database_test::KItemsWithRow);
    TPtr<TTestControl> control = NewControl(false);
    api->clearCalls();
    control->OpenFile(Path(), upgrade.Callback());
    // A permitted plain open uses the read-only OnOpen hooks, skips OnOpenForUpdate and runs no
    // ANALYZE.
    EXPECT_THAT(database_test::EventsOf(control->events, "OnOpen"),
                ElementsAre("control OnOpen", "A OnOpen", "B OnOpen"));
    EXPECT_THAT(database_test::EventsOf(control->events, "OnOpenForUpdate"), IsEmpty());
    EXPECT_EQ(IndexOf(Executed(), "ANALYZE"), -1);
}

// 8192 bytes of 'x' carry no SQLite header; the file is moved aside unchanged and a fresh database
// is created in its place.
TEST_F(ControlTest, FileThatIsNotADatabaseIsKeptAsideAndRecreated) {
    const std::string garbage(8192, 'x');
    std::ofstream(file, std::ios::binary) << garbage;
    TPtr<TTestControl> control = NewControl(true);
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_TRUE(control->IsOpened());
    EXPECT_THAT(database_test::EventsOf(control->events, "OnCreate"),
                ElementsAre("control OnCreate", "A OnCreate", "B OnCreate"));
    control->Close();
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), garbage);
    // The corruption marker is gone once the recreation has finished.
    EXPECT_FALSE(sfs::exists(kestrun::database::corruptionMarkerPath(Path()).native()));
    EXPECT_THAT(VersionRows(), ElementsAre(std::make_pair(5LL, 1LL)));
}

// What another process wrote into the file that the open found missing, before the open held
// it, and what the open then does.
struct CreatedMeanwhileCase {
    // Test name shown in the parameterised test's label.
    const char* name;
    // An empty string means nothing is written and the open creates the file itself.
    std::string written; // nothing: the open creates the file itself
    bool upgraded;
    bool recreated;
};

class CreatedMeanwhileTest : public ControlTest,
                             public ::testing::WithParamInterface<CreatedMeanwhileCase> {};

// The hook writes the file after the open found it missing but before its first transaction, so
// the open must re-examine the file once it holds it.
TEST_P(CreatedMeanwhileTest, TheOpenJudgesTheFileAgainOnceItHoldsIt) {
    const CreatedMeanwhileCase& c = GetParam();
    TPtr<TTestControl> control = NewControl(true);
    // Captures c and file by reference; both outlive the open that runs the hook.
    control->beforeNextTransaction = [&] {
        if (!c.written.empty()) {
            database_test::WriteFixture(file, c.written + database_test::KItemsWithRow);
        }
    };
    kestrun_test::LogCapture log;
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_TRUE(control->IsOpened());
    // The open ends up creating the file when it wrote the file itself or recreated what the other
    // process wrote.
    const bool created = c.written.empty() || c.recreated;
    EXPECT_EQ(database_test::CountOf(log.lines(), "Another process created the file meanwhile"),
              c.written.empty() ? 0 : 1);
    // Only an older file written meanwhile is upgraded, and exactly once.
    EXPECT_EQ(upgrade.calls.size(), c.upgraded ? 1u : 0u);
    const std::vector<std::string> creation = {"control OnCreate", "A OnCreate", "B OnCreate"};
    const std::vector<std::string> opening = {"control OnOpenForUpdate", "A OnOpenForUpdate",
                                              "B OnOpenForUpdate"};
    EXPECT_EQ(database_test::EventsOf(control->events, "OnCreate"),
              created ? creation : std::vector<std::string>());
    EXPECT_EQ(database_test::EventsOf(control->events, "OnOpenForUpdate"),
              created ? std::vector<std::string>() : opening);
    control->Close();
    // A file that was kept still holds the kept row from KItemsWithRow.
    EXPECT_EQ(KeptRows(), created ? 0 : 1);
    EXPECT_EQ(sfs::exists(file + ".corrupt"), c.recreated);
    EXPECT_THAT(VersionRows(), ElementsAre(std::make_pair(5LL, 1LL)));
}

INSTANTIATE_TEST_SUITE_P(
    Written, CreatedMeanwhileTest,
    ::testing::Values(
        CreatedMeanwhileCase{"Nothing", "", false, false},
        CreatedMeanwhileCase{"Current", database_test::VersionTableSql(5, 1), false, false},
        CreatedMeanwhileCase{"Older", database_test::VersionTableSql(4, 1), true, false},
        CreatedMeanwhileCase{"Newer", database_test::VersionTableSql(6, 1), false, true}),
    [](const ::testing::TestParamInfo<CreatedMeanwhileCase>& info) { return info.param.name; });

// The file is renamed while the open waits and a current file is put in its place; the open uses
// the new file and neither touches the moved one nor creates anything.
TEST_F(ControlTest, AFilePutAsideWhileTheOpenWaitedIsLeftToItsNewOwner) {
    database_test::WriteFixture(file, database_test::VersionTableSql(5, 1) +
                                          database_test::KItemsSchema +
                                          ";INSERT INTO items(name) VALUES ('moved');");
    const std::string moved = file + ".moved";
    TPtr<TTestControl> control = NewControl(true);
    // Another process puts the file aside and creates the next one in its place.
    control->beforeNextTransaction = [&] {
        sfs::rename(file, moved);
        database_test::WriteFixture(file, database_test::VersionTableSql(5, 1) +
                                              database_test::KItemsWithRow);
    };
    // Read before the open, so this holds the first file with its 'moved' row, which the rename
    // leaves at the ".moved" path.
    const std::string before = kestrun_test::read_file(file);
    kestrun_test::LogCapture log;
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_THAT(log.lines(), Contains(HasSubstr("Another process put the file aside meanwhile")));
    EXPECT_THAT(database_test::EventsOf(control->events, "OnCreate"), IsEmpty());
    control->Close();
    // The kept row comes from the replacement file, the one the open adopted.
    EXPECT_EQ(KeptRows(), 1);
    EXPECT_EQ(kestrun_test::read_file(moved), before);
    EXPECT_FALSE(sfs::exists(file + ".corrupt"));
}

// Each attempt meets a freshly replaced file; the open gives up after twenty attempts with an
// error mentioning "again and again".
TEST_F(ControlTest, AFileReplacedAtEveryAttemptEndsTheOpenWithAnError) {
    database_test::WriteFixture(file, database_test::VersionTableSql(5, 1) +
                                          database_test::KItemsWithRow);
    TPtr<TTestControl> control = NewControl(true);
    int replacements = 0;
    std::function<void()> replace = [&] {
        ++replacements;
        sfs::rename(file, file + ".moved");
        database_test::WriteFixture(file, database_test::VersionTableSql(5, 1) +
                                              database_test::KItemsWithRow);
        // The lambda re-arms the hook from inside itself so the next attempt is also disturbed.
        control->beforeNextTransaction = replace;
    };
    control->beforeNextTransaction = replace;
    try {
        control->OpenFile(Path(), upgrade.Callback());
        ADD_FAILURE() << "the open succeeded";
    } catch (const TException& exception) {
        EXPECT_THAT(exception.GetText().ToStdString(), HasSubstr("again and again"));
    }
    EXPECT_FALSE(control->IsOpened());
    // Twenty replacements means the open tried twenty times before giving up.
    EXPECT_EQ(replacements, 20);
    // Detaching the hook stops any later transaction of this control from replacing the file
    // again.
    control->beforeNextTransaction = nullptr;
    // The file now at the path is left as it was written.
    EXPECT_EQ(KeptRows(), 1);
    EXPECT_FALSE(sfs::exists(file + ".corrupt"));
}

// Outcomes seen here: 0 for a match, 1 when the stored version is below the expected one, 2 when
// above, 3 for another platform, 4 when no version row or table exists.
TEST_F(ControlTest, VersionStatusAnswersForGivenExpectations) {
    database_test::WriteFixture(file, database_test::VersionTableSql(5, 1) +
                                          database_test::KItemsWithRow);
    TPtr<TTestControl> control = NewControl(true);
    int version = -1;
    int platform = -1;
    // With no database the status is 0 and both outputs are set to 0.
    EXPECT_EQ(control->GetVersionStatus(5, 1, &version, &platform), 0) << "no database";
    EXPECT_EQ(version, 0);
    EXPECT_EQ(platform, 0);
    control->OpenFile(Path(), upgrade.Callback());
    const struct {
        int version;
        int platform;
        int outcome;
    } cases[] = {{5, 1, 0}, {5, 0, 0}, {5, 2, 3}, {6, 1, 1}, {6, 2, 1}, {4, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.platform));
        EXPECT_EQ(control->GetVersionStatus(c.version, c.platform, &version, &platform), c.outcome);
        EXPECT_EQ(version, 5);
        EXPECT_EQ(platform, 1);
    }
    // Either output pointer may be null.
    EXPECT_EQ(control->GetVersionStatus(5, 1, nullptr, nullptr), 0);
    control->SetVersion(7);
    // Stored 7 above expected 5 gives 2.
    EXPECT_EQ(control->GetVersionStatus(5, 1, &version, nullptr), 2);
    EXPECT_EQ(version, 7);
    control->Execute("DELETE FROM version");
    // An empty version table gives 4 and zeroes the outputs, exactly as a dropped table does.
    EXPECT_EQ(control->GetVersionStatus(5, 1, &version, &platform), 4);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(platform, 0);
    control->Execute("DROP TABLE version");
    EXPECT_FALSE(control->HasVersionTable());
    EXPECT_EQ(control->GetVersionStatus(5, 1, &version, &platform), 4);
}

// Close releases the database only when one exists, keeps registered statements for a later open
// and sends no OnClose hooks.
TEST_F(ControlTest, CloseKeepsStatementsAndReleasingAnOpenedControlCloses) {
    TPtr<TTestControl> never = NewControl(true);
    // Marked opened without a database: Close clears the flag but has nothing to release.
    never->SetOpened(true);
    never->Close();
    EXPECT_FALSE(never->IsOpened());
    EXPECT_EQ(never->released, 0);

    TPtr<TTestControl> control = NewControl(true);
    control->OpenFile(Path(), upgrade.Callback());
    control->Close();
    EXPECT_EQ(control->released, 1);
    EXPECT_EQ(control->GetDatabase(), nullptr);
    EXPECT_NE(control->FindStatement(database_test::KSelectItem), nullptr);
    EXPECT_THAT(database_test::EventsOf(control->events, "OnClose"), IsEmpty());

    // Reopening the same control works after Close, using the statements it kept.
    control->OpenFile(Path(), upgrade.Callback());
    // Forgetting an opened control closes it: another connection may take the file at once.
    control->Forget();
    EXPECT_EQ(control->released, 2);
    EXPECT_EQ(control->GetDatabase(), nullptr);
    database_test::Connection other(file);
    // An exclusive transaction from another connection succeeds only if Forget really released the
    // file.
    EXPECT_EQ(other.exec("BEGIN EXCLUSIVE; COMMIT;"), SQLITE_OK);
}

// The trace flag set before opening makes the connection register an SQLite trace callback.
TEST_F(ControlTest, TraceFlagReachesTheConnection) {
    TPtr<TTestControl> control = NewControl(true);
    control->SetTraceSql(true);
    control->OpenInMemory();
    EXPECT_THAT(api->callsOf({"sqlite3_trace_v2"}), Not(IsEmpty()));
}

// One lookup of the _LogFileDatabaseSQL debug option and the answer expected for a database name.
struct OptionCase {
    const char* name;
    bool present;
    const char* value;
    const char16_t* asked;
    bool expected;
};

// An absent option logs nothing; present without a value it logs every name. A value is a
// comma-separated list matched exactly: case-sensitive, with no trimming of blanks. An empty asked
// name is accepted whenever the option is present.
TEST(ShouldLogFileDatabaseSqlTest, AnswersFromTheOptionValue) {
    const OptionCase cases[] = {
        {"absent", false, "", u"FileSystem", false},
        {"absent, empty name", false, "", u"", false},
        {"without value", true, "", u"FileSystem", true},
        {"without value, any name", true, "", u"Other", true},
        {"listed first", true, "FileSystem,Other", u"FileSystem", true},
        {"listed second", true, "FileSystem,Other", u"Other", true},
        {"other case", true, "FileSystem,Other", u"filesystem", false},
        {"blank after comma", true, "FileSystem, Other", u"Other", false},
        {"not listed", true, "FileSystem", u"Library", false},
        {"empty name", true, "FileSystem", u"", true},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry exists in every case but is attached to the lookup only when the option is
        // meant to be present.
        const DebugOptionEntry entry("_LogFileDatabaseSQL", c.value);
        DebugOptionLookup lookup;
        if (c.present) {
            lookup.entry = &entry;
            lookup.found = true;
        }
        EXPECT_EQ(ShouldLogFileDatabaseSql(TString(c.asked), lookup), c.expected);
    }
}

} // namespace
