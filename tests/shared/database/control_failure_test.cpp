// Failures that must reach the caller with the file as it was, and failures of creation that must
// end cleanly.

#include "../filesystem/unprivileged_child.h"
#include "ControlTestSupport.h"

#include <kestrun/database/CorruptionMarker.h>

#include <kestrun_test/DamagedFile.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/SmallTmpfs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace sfs = std::filesystem;
using database_test::TTestControl;
using database_test::UpgradeRecord;

namespace {

// Each test writes a fixture at `file`, keeps its bytes in `original` and compares the file, or
// its `.corrupt` copy, against them after the open. Tests that move the database onto a tmpfs
// reassign `file` before writing it.
class ControlFailureTest : public database_test::OlderDatabaseFixture {
protected:
    // The database starts as lib.db inside the fixture's directory. Tests that need a special
    // mount point `file` elsewhere before calling WriteFixture.
    ControlFailureTest() : file(dir.file("lib.db")) {}

    // Ties `upgrade.control` to the new control, so the callback from `upgrade.Callback()` acts on
    // it. Loops call this again in each case so the record follows the current control.
    TPtr<TTestControl> NewControl(bool upgradeAllowed) {
        TPtr<TTestControl> control(new TTestControl(upgradeAllowed, table));
        upgrade.control = control.Get();
        return control;
    }
    kestrun::filesystem::path Path() const { return kestrun::filesystem::path(file); }
    // Writes a version table holding `version` with one row, plus the items table, then snapshots
    // the bytes into `original`. Any later change to the file must refresh `original`, as the
    // newer-writer cases do.
    void WriteFixture(int version) {
        database_test::WriteFixture(file, database_test::VersionTableSql(version, 1) +
                                              database_test::KItemsWithRow);
        original = kestrun_test::read_file(file);
    }
    // The file is as it was, nothing was put aside and no recreation was logged.
    void ExpectUntouched(const TTestControl& control, const kestrun_test::LogCapture& log) {
        EXPECT_EQ(kestrun_test::read_file(file), original);
        EXPECT_FALSE(sfs::exists(file + ".corrupt"));
        EXPECT_EQ(database_test::CountOf(log.lines(), "Reopen file"), 0);
        // An empty OnClose list together with IsOpened false means the control did not end up open
        // at any point during the failed call.
        EXPECT_THAT(database_test::EventsOf(control.events, "OnClose"), IsEmpty());
        EXPECT_FALSE(control.IsOpened());
    }

    std::string file;
    std::string original;
    // The tests set answer, sql and action before OpenFile to steer what the upgrade callback
    // does.
    UpgradeRecord upgrade;
};

// `name` becomes the suffix of each instantiated test's name through the lambda in
// INSTANTIATE_TEST_SUITE_P. `code` is the SQLite result code the test injects.
struct CodeCase {
    const char* name;
    int code;
};

// Each parameter is a result code that reports a fault of the machine rather than of the file.
// Only the read-only code also gets a real read-only mount.
class MachineFailureTest : public ControlFailureTest,
                           public ::testing::WithParamInterface<CodeCase> {
protected:
    // Read-only: the file lies on a mount that becomes read-only once it is written, so that
    // SQLite's read-write open fails and SQLite opens the file read-only by itself.
    void SetUp() override {
        // For the other codes the failure is injected alone, so no mount is needed and `tmpfs`
        // stays null.
        if (GetParam().code != SQLITE_READONLY) {
            return;
        }
        const std::string mountPoint = dir.file("ro");
        sfs::create_directory(mountPoint);
        tmpfs = std::make_unique<kestrun_test::SmallTmpfs>(mountPoint, "1m");
        if (!tmpfs->mounted()) {
            // GTEST_SKIP inside SetUp keeps the test body from running when the mount fails.
            GTEST_SKIP() << "cannot mount a tmpfs: " << tmpfs->error();
        }
        // The database is moved onto the mount before any test writes it.
        file = mountPoint + "/lib.db";
    }
    // Hides the base WriteFixture. The fixture has to be written while the mount is still
    // writable, and only then is the mount remounted read-only. Remounting first would leave no
    // file to open.
    void WriteFixture(int version) {
        ControlFailureTest::WriteFixture(version);
        if (tmpfs) {
            ASSERT_TRUE(tmpfs->remountReadOnly()) << tmpfs->error();
        }
    }

    // Non-null only when SetUp mounted a filesystem for the read-only case.
    std::unique_ptr<kestrun_test::SmallTmpfs> tmpfs;
};

// Version 4 is older than current, so the open runs the upgrade. The injections are armed from the
// upgrade's action, so the reads at open succeed and only the upgrade's INSERT fails. Injecting
// sqlite3_errcode as well makes the reported code match the parameter, and the test expects it to
// reach the caller unchanged.
TEST_P(MachineFailureTest, DuringAnUpgradeRaisesAndKeepsTheFile) {
    WriteFixture(4);
    TPtr<TTestControl> control = NewControl(true);
    upgrade.answer = UpgradeRecord::Answer::run;
    upgrade.sql = "INSERT INTO items(name) VALUES ('migrated')";
    upgrade.action = [&] {
        api->inject("sqlite3_exec", "INSERT INTO items", GetParam().code);
        api->inject("sqlite3_errcode", "", GetParam().code);
    };
    kestrun_test::LogCapture log;
    try {
        control->OpenFile(Path(), upgrade.Callback());
        // Reached only if OpenFile returns instead of raising.
        ADD_FAILURE() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), GetParam().code);
    }
    ExpectUntouched(*control, log);
}

TEST_P(MachineFailureTest, CompilingTheStatementsOfACurrentFileRaisesAndKeepsTheFile) {
    WriteFixture(5);
    TPtr<TTestControl> control = NewControl(true);
    api->inject("sqlite3_prepare_v2", "/*KSelectItem*/", GetParam().code);
    api->inject("sqlite3_errcode", "", GetParam().code);
    kestrun_test::LogCapture log;
    if (GetParam().code == SQLITE_BUSY) {
        // Compiling waits a busy database out and tries again.
        control->OpenFile(Path(), upgrade.Callback());
        EXPECT_TRUE(control->IsOpened());
        control->Close();
        EXPECT_EQ(kestrun_test::read_file(file), original);
        EXPECT_FALSE(sfs::exists(file + ".corrupt"));
        return;
    }
    // For the non-busy codes any TException is accepted here, not only TDatabaseException.
    EXPECT_THROW(control->OpenFile(Path(), upgrade.Callback()), TException);
    ExpectUntouched(*control, log);
}

// The failure hits the first read of sqlite_master at open.
TEST_P(MachineFailureTest, ReadingTheFileAtOpenRaisesAndKeepsTheFile) {
    WriteFixture(5);
    TPtr<TTestControl> control = NewControl(true);
    api->inject("sqlite3_exec", "SELECT count(*) FROM sqlite_master", GetParam().code);
    api->inject("sqlite3_errcode", "", GetParam().code);
    kestrun_test::LogCapture log;
    EXPECT_THROW(control->OpenFile(Path(), upgrade.Callback()), IDatabase::TDatabaseException);
    ExpectUntouched(*control, log);
    // Unlike damage, a machine failure at this point leaves no corruption marker behind.
    EXPECT_FALSE(sfs::exists(kestrun::database::corruptionMarkerPath(Path()).native()));
}

// Five codes, giving test names such as
// Codes/MachineFailureTest.DuringAnUpgradeRaisesAndKeepsTheFile/ReadOnly.
INSTANTIATE_TEST_SUITE_P(
    Codes, MachineFailureTest,
    ::testing::Values(CodeCase{"Busy", SQLITE_BUSY}, CodeCase{"Locked", SQLITE_LOCKED},
                      CodeCase{"ReadOnly", SQLITE_READONLY}, CodeCase{"IoError", SQLITE_IOERR},
                      CodeCase{"DiskFull", SQLITE_FULL}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; });

// SQLite answers read-only for a file it opened read-only by itself, after its read-write open
// failed (a share or a security module refused it, an I/O error): the machine's. Only a header that
// asks for a newer writer makes the file's own fault of it.
TEST_F(ControlFailureTest, ReadOnlyIsTheFilesFaultOnlyWhenItsHeaderAsksForANewerWriter) {
    // A null function means nothing is injected. In the header cases the read-only answer comes
    // from SQLite itself, which opens a file read-only when its header's write version is above 2.
    const struct {
        const char* name;
        int version;
        const char* function;
        const char* sql;
        bool newerWriter;
    } cases[] = {{"first read", 5, "sqlite3_exec", "SELECT count(*) FROM sqlite_master", false},
                 {"upgrade", 4, "sqlite3_exec", "INSERT INTO items", false},
                 {"header, current version", 5, nullptr, nullptr, true},
                 {"header, older version", 4, nullptr, nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no database and no copy left aside by the case before.
        sfs::remove(file);
        sfs::remove(file + ".corrupt");
        WriteFixture(c.version);
        if (c.newerWriter) {
            // Raising the write version changes the header bytes, so `original` is taken again for
            // the later comparison with the `.corrupt` copy.
            kestrun_test::SetWriteVersionAboveTwo(file);
            original = kestrun_test::read_file(file);
        }
        TPtr<TTestControl> control = NewControl(true);
        upgrade.answer = UpgradeRecord::Answer::run;
        upgrade.sql = "INSERT INTO items(name) VALUES ('migrated')";
        if (c.function != nullptr) {
            api->inject(c.function, c.sql, SQLITE_READONLY);
            api->inject("sqlite3_errcode", "", SQLITE_READONLY);
        }
        kestrun_test::LogCapture log;
        // Without a newer writer, the read-only code passes through unchanged and the file stays
        // where it was.
        if (!c.newerWriter) {
            try {
                control->OpenFile(Path(), upgrade.Callback());
                ADD_FAILURE() << "no exception";
            } catch (const IDatabase::TDatabaseException& exception) {
                EXPECT_EQ(exception.GetCode(), SQLITE_READONLY);
            }
            ExpectUntouched(*control, log);
            continue;
        }
        // With a newer writer, the open succeeds on a recreated file. The old bytes sit in
        // `.corrupt`, and the recreation is logged.
        control->OpenFile(Path(), upgrade.Callback());
        EXPECT_TRUE(control->IsOpened());
        EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
        EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
        control->Close();
    }
}

// SQLite reports a read that failed with an I/O error as damage: damage is what shows again when
// the whole open runs once more on a new connection.
TEST_F(ControlFailureTest, DamageIsConfirmedOnANewConnectionBeforeTheFileIsPutAside) {
    // `times` is how many calls the injection fails. With 1, only the first connection fails and
    // the rerun on a new connection passes. With 2, the failure shows again and the file is judged
    // damaged.
    const struct {
        const char* name;
        int version;
        const char* function;
        const char* sql;
        int times; // 1: a failure that passes; 2: it shows again
    } cases[] = {
        {"first read, once", 5, "sqlite3_exec", "SELECT count(*) FROM sqlite_master", 1},
        {"first read, again", 5, "sqlite3_exec", "SELECT count(*) FROM sqlite_master", 2},
        {"quick check, once", 5, "sqlite3_step", "PRAGMA quick_check", 1},
        {"quick check, again", 5, "sqlite3_step", "PRAGMA quick_check", 2},
        {"upgrade, once", 4, "sqlite3_exec", "INSERT INTO items", 1},
        {"upgrade, again", 4, "sqlite3_exec", "INSERT INTO items", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sfs::remove(file);
        sfs::remove(file + ".corrupt");
        // A marker left by a previous case is removed so that it cannot sway this case.
        sfs::remove(kestrun::database::corruptionMarkerPath(Path()).native());
        WriteFixture(c.version);
        TPtr<TTestControl> control = NewControl(true);
        upgrade.answer = UpgradeRecord::Answer::run;
        upgrade.sql = "INSERT INTO items(name) VALUES ('migrated')";
        api->inject(c.function, c.sql, SQLITE_CORRUPT, c.times);
        api->inject("sqlite3_errcode", "", SQLITE_CORRUPT, c.times);
        kestrun_test::LogCapture log;
        control->OpenFile(Path(), upgrade.Callback());
        EXPECT_TRUE(control->IsOpened());
        // Both counts of `times` rerun the open exactly once on a new connection.
        EXPECT_EQ(database_test::CountOf(log.lines(), "judged again on a new connection"), 1);
        if (c.times == 1) {
            EXPECT_FALSE(sfs::exists(file + ".corrupt"));
            EXPECT_EQ(database_test::CountOf(log.lines(), "Reopen file"), 0);
        } else {
            EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
            EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
        }
        control->Close();
        // Clears the injections so that a count left over cannot fail a call in the next case.
        api->clearInjections();
    }
}

TEST_F(ControlFailureTest, StatementThatNoLongerCompilesRecreatesTheFile) {
    // The contrast to the machine failures: an SQL error is the file's.
    WriteFixture(5);
    TPtr<TTestControl> control = NewControl(true);
    // SQLITE_ERROR is injected without a matching sqlite3_errcode, unlike the machine codes.
    api->inject("sqlite3_prepare_v2", "/*KSelectItem*/", SQLITE_ERROR);
    kestrun_test::LogCapture log;
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
}

TEST_F(ControlFailureTest, FullDiskDuringAnUpgradeRaisesAndKeepsTheFile) {
    const std::string mountPoint = dir.file("full");
    sfs::create_directory(mountPoint);
    // A 256 KiB mount, small enough to fill quickly.
    kestrun_test::SmallTmpfs tmpfs(mountPoint, "256k");
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << tmpfs.error();
    }
    file = mountPoint + "/lib.db";
    WriteFixture(4);
    {
        // Whatever space is left goes to a filler file.
        std::ofstream filler(mountPoint + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        // The loop writes 4096-byte blocks until the stream fails because the mount has no space
        // left.
        while (filler.write(block.data(), block.size())) {
        }
    }
    TPtr<TTestControl> control = NewControl(true);
    upgrade.answer = UpgradeRecord::Answer::run;
    // A 500000-byte blob is larger than the whole mount, so the upgrade's INSERT cannot fit.
    upgrade.sql = "INSERT INTO items(name) VALUES (zeroblob(500000))";
    kestrun_test::LogCapture log;
    EXPECT_THROW(control->OpenFile(Path(), upgrade.Callback()), TException);
    ExpectUntouched(*control, log);
    // The control is released and the space freed before the file is read again. Anything written
    // while the control is torn down would show up in this comparison.
    control = nullptr;
    sfs::remove(mountPoint + "/filler");
    EXPECT_EQ(kestrun_test::read_file(file), original);
}

// Opening in a child without privileges; the child's exit code says whether Open raised.
class ControlPermissionTest : public ControlFailureTest {
protected:
    // Returns the child's exit code: 0 when OpenFile raised a TException, 1 when it returned. The
    // control here is built without the fixture's table.
    int OpenAsNobody() {
        return fs_test::RunAsNobody([&] {
            TPtr<TTestControl> control(new TTestControl(true));
            UpgradeRecord record;
            record.control = control.Get();
            try {
                control->OpenFile(Path(), record.Callback());
            } catch (const TException&) {
                return 0;
            }
            return 1;
        });
    }
};

TEST_F(ControlPermissionTest, FilesTheUserMayNotChangeRaiseAndStay) {
    ::chmod(dir.str().c_str(), 0755);
    const struct {
        const char* name;
        int version;
        mode_t mode;
        bool ownedByNobody;
    } cases[] = {
        {"read-only file at an older version", 4, 0644, false},
        {"read-only file at a newer version", 6, 0644, false},
        {"unreadable file", 5, 0600, false},
        // The file may be written, but not put aside in its folder.
        {"file of a newer version in a folder the user may not change", 6, 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sfs::remove(file);
        WriteFixture(c.version);
        ::chmod(file.c_str(), c.mode);
        // Giving the file to the unprivileged user makes it writable by that user, while the
        // folder still refuses a `.corrupt` copy. A failed chown is only reported, and the case
        // then runs with the file's original owner.
        if (c.ownedByNobody && ::chown(file.c_str(), fs_test::kNobody, fs_test::kNobody) != 0) {
            std::perror("chown");
        }
        kestrun_test::LogCapture log;
        EXPECT_EQ(OpenAsNobody(), 0);
        EXPECT_EQ(kestrun_test::read_file(file), original);
        EXPECT_FALSE(sfs::exists(file + ".corrupt"));
        EXPECT_FALSE(sfs::exists(kestrun::database::corruptionMarkerPath(Path()).native()));
    }
}

TEST_F(ControlFailureTest, FailingSchemaCreationRaises) {
    {
        // With no fixture written, the control creates the file, and the truncated schema SQL
        // cannot compile.
        TPtr<TTestControl> control = NewControl(true);
        control->schemaSql = "CREATE TABLE items(";
        EXPECT_THROW(control->OpenFile(Path(), upgrade.Callback()), TException);
        EXPECT_FALSE(control->IsOpened());
        EXPECT_THAT(database_test::EventsOf(control->events, "OnCreate"), IsEmpty());
    }
    // The same while recreating a newer file: the control ends closed, the file kept aside.
    sfs::remove(file);
    // Version 6 is newer than the control's version, so the open moves the file aside and
    // recreates it, and that recreation fails on the schema.
    WriteFixture(6);
    TPtr<TTestControl> control = NewControl(true);
    control->schemaSql = "CREATE TABLE items(";
    EXPECT_THROW(control->OpenFile(Path(), upgrade.Callback()), TException);
    EXPECT_EQ(control->GetDatabase(), nullptr);
    // Equal counts show that every attach made during the failed open was released.
    EXPECT_EQ(control->attached, control->released);
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
}

// No fixture exists, so this is a fresh creation. The failure hits preparing the version row, and
// the caller gets the generic corrupt-database text while the real cause goes only to the log.
TEST_F(ControlFailureTest, VersionRowThatCannotBePreparedRaisesWithTheDatabaseClosed) {
    TPtr<TTestControl> control = NewControl(true);
    api->inject("sqlite3_prepare_v2", "INSERT INTO version", SQLITE_ERROR);
    kestrun_test::LogCapture log;
    try {
        control->OpenFile(Path(), upgrade.Callback());
        ADD_FAILURE() << "no exception";
    } catch (const TException& exception) {
        EXPECT_EQ(exception.GetText(), NDatabaseTexts::sErrorDatabaseCorrupt.GetText());
    }
    EXPECT_THAT(log.lines(), Contains(HasSubstr("Database: Failed: ")));
    // Here the control still holds a database object, but it is closed, unlike the schema failure
    // above, where GetDatabase returns null.
    EXPECT_FALSE(control->GetDatabase()->IsOpen());
    EXPECT_EQ(control->attached, control->released);
}

TEST_F(ControlFailureTest, VersionTableThatCannotBeCreatedRaisesWithTheDatabaseClosed) {
    TPtr<TTestControl> control = NewControl(true);
    // The failure strikes creating the version table of a new file. Its code is reported through a
    // TDatabaseException.
    api->inject("sqlite3_exec", "CREATE TABLE version", SQLITE_FULL);
    api->inject("sqlite3_errcode", "", SQLITE_FULL);
    EXPECT_THROW(control->OpenFile(Path(), upgrade.Callback()), IDatabase::TDatabaseException);
    EXPECT_FALSE(control->GetDatabase()->IsOpen());
    EXPECT_EQ(control->attached, control->released);
}

TEST_F(ControlFailureTest, HookThatThrowsWhileOpeningACurrentFileRecreatesIt) {
    WriteFixture(5);
    TPtr<TTestControl> control(new TTestControl(true, table));
    upgrade.control = control.Get();
    // Throws only on the first OnOpenForUpdate, so the open of the recreated file passes and the
    // test can see it opened.
    struct TThrowingComponent final : TNoopDatabaseComponent {
        bool thrown = false;
        void OnOpenForUpdate() override {
            if (!thrown) {
                thrown = true;
                throw TException(TLocalizedText(u"component refused"));
            }
        }
    } component;
    control->AddComponent(&component);
    control->OpenFile(Path(), upgrade.Callback());
    EXPECT_TRUE(control->IsOpened());
    // The hook's failure is treated as the file's fault: the old bytes are put aside and a new
    // file is opened.
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
    control->Close();
}

} // namespace
