// Damaged files are put aside as they were found and recreated, and the library is then scanned
// again; failures of the machine reach the caller and leave the file byte for byte; damage found
// while in use marks the connection, and the next open for update checks the marked file.

#include "../shared/filesystem/unprivileged_child.h"
#include "FileDatabaseFixture.h"
#include "MigrationFixtures.h"

#include <filedb/FileRowStatements.h>
#include <filedb/VersionTranslators.h>

#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/DatabaseError.h>
#include <kestrun/database/NDatabaseTexts.h>
#include <kestrun_test/FakeAppEnv.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/SmallTmpfs.h>

#include <appenv/AppEnvHolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using filedb_test::Connection;
using filedb_test::FileDatabaseTest;
using filedb_test::Garbage;
using filedb_test::Overwrite;
using filedb_test::Scalar;
using filedb_test::TTestFileDatabase;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace sfs = std::filesystem;
using kestrun_test::SetUnreadableSchemaFormat;

namespace {

// Open options for an update open; the tests pass 0 where an open without the right to update is
// meant, and such an open must neither recreate nor change a file.
constexpr std::int32_t KUpdate = TFileDatabase::KOpenForUpdate;

// Truncates the target first, so an empty string leaves a file of exactly 0 bytes, which the
// empty-file cases rely on; binary mode keeps garbage bytes such as NUL as written.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The library was scanned by this version before, and nothing asks for the check: the rescan
// check answers true only for a library whose rows were lost.
class ScannedBeforeAppEnv final : public kestrun_test::FakeAppEnv {
public:
    // Fixed at true so that, in these tests, IsRescanNeeded reflects only whether the open
    // recreated the file, never a first run.
    bool HadExistingPreferences() override { return true; }
};

// Adds the damage helpers to FileDatabaseTest's file, dir, Path() and Open; each test leaves the
// file path in `file`, which MountSmallDisk and the read-only cases repoint.
class DamageTest : public FileDatabaseTest {
protected:
    // The destructor installs an empty environment again, so no later test inherits this one's
    // answer.
    DamageTest() { SetAppEnv(TAppEnvPtr(new ScannedBeforeAppEnv())); }
    ~DamageTest() override { SetAppEnv(TAppEnvPtr()); }

    // The marker sits beside the database file; its presence is how these tests see that a
    // connection marked the file as damaged.
    std::string Marker() const { return kestrun::database::corruptionMarkerPath(Path()).native(); }
    // A file with one row of its own.
    void CreateFileWithRow() {
        // The row named 'lost' tells a kept file (one such row) from a recreated one (an empty
        // files table).
        CreateFile();
        // The connection is scoped to this method, so it is closed and the row is on disk before
        // the caller reads or damages the file.
        Connection connection(file);
        connection.exec("INSERT INTO files (name) VALUES ('lost')");
    }
    // The file and nothing beside it is as it was.
    void ExpectUntouched(const std::string& original) {
        // The comparison is byte for byte, so even a changed header counter or a checkpoint counts
        // as a change.
        EXPECT_EQ(kestrun_test::read_file(file), original);
        EXPECT_FALSE(sfs::exists(file + ".corrupt"));
        EXPECT_FALSE(sfs::exists(Marker()));
    }
    // Puts the file on a small memory filesystem of its own; false when none can be mounted.
    bool MountSmallDisk() {
        // The mount point lies inside the test folder, and `file` is moved onto it so CreateFile
        // and the opens that follow all write to the small disk.
        const std::string mountPoint = dir.file("full");
        sfs::create_directory(mountPoint);
        // A limit of one megabyte is small enough for FillDisk to exhaust quickly; the member
        // keeps the mount alive for the rest of the test.
        tmpfs = std::make_unique<kestrun_test::SmallTmpfs>(mountPoint, "1m");
        file = mountPoint + "/files.db";
        return tmpfs->mounted();
    }
    // Fills what is left of that filesystem, or frees it again.
    void FillDisk() {
        // The filler lives on the same mount as the database, so every later write by the database
        // finds no free space.
        std::ofstream filler(dir.file("full/filler"), std::ios::binary);
        const std::string block(4096, 'f');
        // Writes 4096-byte blocks until the stream fails, which happens once the filesystem is
        // full; the loop body is empty on purpose.
        while (filler.write(block.data(), block.size())) {
        }
    }
    // Removing the filler gives the space back before the file is compared.
    void FreeDisk() { sfs::remove(dir.file("full/filler")); }
    // A writer that stores one row in its own transaction.
    static void InsertRow(TFileDatabase& database) {
        // The guard ties the insert and the commit to one transaction; CommitTransactionOrThrow
        // turns a failed commit into an exception, so a failure anywhere reaches the caller.
        kestrun::database::Transaction guard;
        database.BeginTransaction(guard, true);
        // Parent 0 and file type 0 are enough for the insert statement to run; the row's contents
        // are never read.
        filedb_test::Run(database, KInsertFileStmt, {{":parentid", 0}, {":filetype", 0}});
        CommitTransactionOrThrow(guard);
    }

    // Opens the file for update, upgrading it through the migrations, and writes one row:
    // 0 when the open raised, 1 when the write raised, 2 when nothing raised.
    int OpenForUpdateAndWrite() {
        // Builds its own database rather than using Open, so the whole open, migration included,
        // happens inside the try and can be told apart from a failure at the write.
        TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate));
        try {
            // The real migration callback runs here, so an older file is upgraded inside this
            // open; an exception at this point yields 0.
            database->OpenFile(Path(), filedb_test::MigrationCallback(*database));
        } catch (const TException&) {
            return 0;
        }
        try {
            InsertRow(*database);
        } catch (const TException&) {
            return 1;
        }
        // 2 means both the open and the write succeeded, which the read-only cases treat as a
        // failure of the expectation.
        return 2;
    }

    // Null unless MountSmallDisk ran; the tests skip when the mount could not be made.
    std::unique_ptr<kestrun_test::SmallTmpfs> tmpfs;
};

// One kind of damage applied to a closed file that already holds the 'lost' row.
struct DamageCase {
    const char* name;
    // Damages the file; false when nothing may stand beside it (SQLite drops the "-wal" of an
    // empty file by itself).
    bool (*damage)(const std::string& file);
};

// Each DamageCase runs as its own test, named after its name field.
class DamagedFileTest : public DamageTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTest, IsKeptAsideAndRecreated) {
    CreateFileWithRow();
    const bool companions = GetParam().damage(file);
    // Read after the damage and before the companions are written, so the kept-aside copy must
    // equal the damaged bytes, not the healthy ones.
    const std::string original = kestrun_test::read_file(file);
    // The log bytes are kept in a variable so the copy kept aside as ".corrupt-wal" can be
    // compared with them.
    const std::string wal = Garbage(1500);
    if (companions) {
        WriteBytes(file + "-wal", wal);
        WriteBytes(file + "-shm", Garbage(300));
        // A stale marker beside the damaged file; after the recreation it must be gone with the
        // other companions.
        WriteBytes(Marker(), "x");
    }
    kestrun_test::LogCapture log;
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    EXPECT_TRUE(database->IsOpened());
    // The "Reopen file" log line is the sign that the open recreated the file rather than using
    // it.
    EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
    // Zero rows shows the 'lost' row is gone, so the files table belongs to a new file.
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 0);
    // 1218 is the version a file created by this open carries, the same one CreateFileWithRow
    // produces.
    EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
    // A recreated file lost its rows, so the library must be scanned again.
    EXPECT_TRUE(database->IsRescanNeeded());
    if (companions) {
        // Kept aside with the file, and nothing of it stays beside the new file.
        EXPECT_EQ(kestrun_test::read_file(file + ".corrupt-wal"), wal);
        EXPECT_FALSE(sfs::exists(file + "-wal"));
        EXPECT_FALSE(sfs::exists(file + "-shm"));
        EXPECT_FALSE(sfs::exists(Marker()));
    }
    database->Close();
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFileTest,
                         ::testing::Values(DamageCase{"Garbage",
                                                      [](const std::string& file) {
                                                          WriteBytes(file, Garbage(20000));
                                                          return true;
                                                      }},
                                           // Any content is judged: only an empty file is
                                           // new.
                                           DamageCase{"OneByte",
                                                      [](const std::string& file) {
                                                          // A single byte is not a valid header, so the file
                                                          // is judged as damaged rather than taken as a new
                                                          // empty file.
                                                          WriteBytes(file, "x");
                                                          return false;
                                                      }},
                                           DamageCase{"OverwrittenHeader",
                                                      [](const std::string& file) {
                                                          Overwrite(file, 0, Garbage(100));
                                                          return true;
                                                      }},
                                           DamageCase{"OverwrittenSchemaPage",
                                                      [](const std::string& file) {
                                                          // Overwrites the first page after its 100-byte
                                                          // header, assuming the 4096-byte pages used
                                                          // throughout these tests, where the schema of the
                                                          // file is stored.
                                                          Overwrite(file, 100, Garbage(4096 - 100));
                                                          return true;
                                                      }},
                                           DamageCase{"UnreadableSchemaFormat",
                                                      [](const std::string& file) {
                                                          SetUnreadableSchemaFormat(file);
                                                          return true;
                                                      }},
                                           // Vacuuming at commit walks a free list that is not
                                           // there: the open's own commit meets the damage.
                                           DamageCase{"FreeListMetAtTheOpensCommit",
                                                      [](const std::string& file) {
                                                          Overwrite(file, 36, "\xff\xff\xff\xff");
                                                          Overwrite(file, 52,
                                                                    std::string("\1\0\0\0", 4));
                                                          return false;
                                                      }}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             // The names double as gtest parameter names, so they contain only
                             // letters.
                             return info.param.name;
                         });

// Damage made while a connection is already open is met by the first statement that reads it, not
// by the open.
TEST_F(DamageTest, DamageFoundInUseMarksTheConnection) {
    const struct {
        const char* name;
        int code;
    } cases[] = {{"not a database", 23}, {"corrupt", 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file or a marker left by the previous one.
        sfs::remove(file);
        sfs::remove(Marker());
        CreateFileWithRow();
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        // Rewriting the header under an open connection gives the first case; the second case
        // damages a table page instead.
        if (c.code == 23) {
            Overwrite(file, 0, Garbage(100));
        } else {
            // SQLite numbers pages from 1, so root page 2 starts at byte (2 - 1) * 4096 = 4096 of
            // the file.
            const long long root = Scalar(*database, "SELECT rootpage FROM sqlite_master WHERE "
                                                     "name = 'files'");
            Overwrite(file, (root - 1) * 4096, Garbage(4096));
            // A new change counter makes the connection read the pages again.
            Overwrite(file, 24, std::string("\x7f\x01\x02\x03", 4));
        }
        // KGetFileQuery reads the files table, which is the page that was overwritten in the
        // second case.
        TPtr<TDbStatement> statement(database->FindStatement(KGetFileQuery));
        statement->Bind(":fileid", int32_t{1});
        try {
            statement->Step();
            ADD_FAILURE() << "no exception";
        } catch (const IDatabase::TDatabaseException& exception) {
            // The code expected differs per case, 23 for the header and 11 for the page, and
            // either one must count as corruption.
            EXPECT_EQ(exception.GetCode(), c.code);
            EXPECT_TRUE(exception.IsCorruption());
        }
        SReleaseStatement(statement);
        // The marking happens inside the failing Step, both in the connection and as a marker file
        // on disk.
        EXPECT_TRUE(database->IsDatabaseMarkedCorrupted());
        EXPECT_TRUE(sfs::exists(Marker()));
        // Nothing runs any more.
        statement = database->FindStatement(KGetFileQuery);
        EXPECT_FALSE(statement->Step());
        SReleaseStatement(statement);
        // A write on a marked connection also neither runs nor raises.
        EXPECT_NO_THROW(filedb_test::Run(*database, KDeleteFileStmt, {{":fileid", 1}}));
        database->Close();
    }
}

// Calls the corruption callback directly, with no damaged file, to check how it maps each reported
// error to the exception's code and text.
TEST_F(DamageTest, CorruptionCallbackRaisesWithTheCodeOfTheDamage) {
    const struct {
        int reported;
        int code;
    } cases[] = {{SQLITE_NOTADB, 23}, {SQLITE_CORRUPT, 11}};
    for (const auto& c : cases) {
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        try {
            // make_error_code turns the raw SQLite result into the error code the callback takes.
            database->OnCorruptDatabase(kestrun::database::make_error_code(c.reported));
        } catch (const IDatabase::TDatabaseException& exception) {
            EXPECT_EQ(exception.GetCode(), c.code);
            EXPECT_THAT(exception.GetText().ToStdString(),
                        HasSubstr(NDatabaseTexts::sErrorDatabaseCorrupt.GetText().ToStdString()));
        }
        // The callback marks the connection even though the file is undamaged.
        EXPECT_TRUE(database->IsDatabaseMarkedCorrupted());
        database->Close();
        // Removes the marker so the next case's open does not find it and run its check on the
        // file.
        sfs::remove(Marker());
    }
}

// A second process holds an exclusive transaction on the file while this one opens it for update.
TEST_F(DamageTest, FileInAnotherProcesssExclusiveTransactionIsWaitedFor) {
    CreateFile();
    int ready[2];
    // The pipe lets the parent wait until the child really holds the lock before it opens.
    ASSERT_EQ(::pipe(ready), 0);
    // Flushes stdio buffers before the fork, so the child does not print the parent's pending
    // output a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // 1 reports that the child never got its transaction or could not signal; 2 that the
        // commit failed; 0 that it committed.
        int result = 1;
        {
            Connection connection(file);
            if (connection.exec("BEGIN EXCLUSIVE; INSERT INTO files (name) VALUES ('child')") ==
                SQLITE_OK) {
                const char byte = 1;
                // The byte is written only after the insert, so a parent that reads it knows the
                // exclusive lock is taken.
                if (::write(ready[1], &byte, 1) == 1) {
                    ::usleep(400000);
                    // Sleeps 400 ms while holding the lock, so the parent's open must wait for it.
                    result = connection.exec("COMMIT") == SQLITE_OK ? 0 : 2;
                }
            }
        }
        ::_exit(result);
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child signals; a result other than 1 means the child exited without taking
    // the lock.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    // The child's row must be visible, so the open waited for the commit instead of judging the
    // locked file as damaged.
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files WHERE name = 'child'"), 1);
    database->Close();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child's exit status confirms its commit succeeded after the wait.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The file belongs to the test user with mode 0644, so the unprivileged child can read but not
// write it.
TEST_F(DamageTest, FileTheUserMayNotWriteIsReportedAndStays) {
    CreateFileWithRow();
    ::chmod(dir.str().c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    const std::string original = kestrun_test::read_file(file);
    // RunAsNobody runs the lambda as another user and returns its value, one of
    // OpenForUpdateAndWrite's outcomes.
    const int outcome = fs_test::RunAsNobody([this] { return OpenForUpdateAndWrite(); });
    // Either the open or the first write may fail; 2 would mean something was written.
    EXPECT_TRUE(outcome == 0 || outcome == 1) << outcome;
    ExpectUntouched(original);
}

// The disk is filled after the file is created, so the write below needs space that is not there.
TEST_F(DamageTest, FullDiskIsReportedAndTheFileStays) {
    if (!MountSmallDisk()) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << tmpfs->error();
    }
    CreateFileWithRow();
    const std::string original = kestrun_test::read_file(file);
    FillDisk();
    bool raised = false;
    try {
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        // The exclusive transaction makes the insert and commit below the first write of the open
        // connection.
        database->GetDatabase()->Execute("BEGIN EXCLUSIVE");
        try {
            // A 400000-byte blob in one row with its commit cannot fit on the full one-megabyte
            // mount.
            database->GetDatabase()->Execute(
                "INSERT INTO files (name) VALUES (zeroblob(400000)); COMMIT");
        } catch (const TException&) {
            raised = true;
            // Rolls back the open transaction after the failure so Close does not leave it
            // pending.
            database->GetDatabase()->Execute("ROLLBACK");
        }
        database->Close();
    } catch (const TException&) {
        // The open itself, or the close, may raise instead; either one counts as the failure being
        // reported.
        raised = true;
    }
    EXPECT_TRUE(raised);
    // Frees the space before the file and its companions are checked.
    FreeDisk();
    ExpectUntouched(original);
}

// Read-only is the machine's where this process may not write: the file, its folder or the
// whole mount. Whatever the file holds, it stays as it is, a header that asks for a newer writer
// included; the first write may be where it shows.
TEST_F(DamageTest, FileFolderOrMountThatMayNotBeWrittenIsReportedAndTheFileStays) {
    // Which of the three may not be written: the file, its folder, or the whole mount.
    enum class Where { file, folder, mount };
    const struct {
        const char* name;
        // 1218 is the current version CreateFileWithRow produces; 1217 is written by WriteVersion
        // as an older file that would need migrating.
        int version;
        bool newerWriter;
    } contents[] = {{"current", 1218, false},
                    {"older", 1217, false},
                    {"newer writer", 1218, true},
                    {"older with a newer writer", 1217, true}};
    const Where places[] = {Where::file, Where::folder, Where::mount};
    for (const Where where : places) {
        for (const auto& content : contents) {
            // The name is both the trace and the folder for the case, so every combination gets a
            // folder of its own.
            const std::string name = std::string(content.name) + " in a read-only " +
                                     (where == Where::file     ? "file"
                                      : where == Where::folder ? "folder"
                                                               : "mount");
            SCOPED_TRACE(name);
            std::unique_ptr<kestrun_test::SmallTmpfs> mount;
            // The folder is always created; in the mount case it becomes the mount point.
            const std::string folder = dir.file(name);
            sfs::create_directory(folder);
            if (where == Where::mount) {
                mount = std::make_unique<kestrun_test::SmallTmpfs>(folder, "2m");
                if (!mount->mounted()) {
                    // GTEST_SKIP inside the loop ends the whole test, skipping all remaining
                    // combinations.
                    GTEST_SKIP() << "cannot mount a tmpfs: " << mount->error();
                }
            }
            // The file is moved into the case's folder so each combination starts from a fresh
            // file.
            file = folder + "/files.db";
            if (content.version == 1218) {
                CreateFileWithRow();
            } else {
                filedb_test::WriteVersion(dir, name + "/files.db", content.version);
            }
            if (content.newerWriter) {
                kestrun_test::SetWriteVersionAboveTwo(file);
            }
            // Captured after every change the case makes and before the permissions are set, so
            // only the open under test can alter it.
            const std::string original = kestrun_test::read_file(file);
            ::chmod(dir.str().c_str(), 0755);
            ::chmod(folder.c_str(), 0755);
            ::chmod(file.c_str(), 0644);
            int outcome = 0;
            if (where == Where::mount) {
                // The mount case runs in this process: a read-only mount refuses writes whatever
                // the user.
                ASSERT_TRUE(mount->remountReadOnly()) << mount->error();
                outcome = OpenForUpdateAndWrite();
            } else {
                // For the folder case the file is handed to the unprivileged user, so only the
                // folder, owned by the test user, forbids writing beside the file.
                if (where == Where::folder &&
                    ::chown(file.c_str(), fs_test::kNobody, fs_test::kNobody) != 0) {
                    // A failed chown is printed and the case still runs.
                    std::perror("chown");
                }
                outcome = fs_test::RunAsNobody([this] { return OpenForUpdateAndWrite(); });
            }
            EXPECT_TRUE(outcome == 0 || outcome == 1) << outcome;
            ExpectUntouched(original);
        }
    }
}

struct InjectedCase {
    const char* name;
    int code;
};

class InjectedFailureTest : public DamageTest, public ::testing::WithParamInterface<InjectedCase> {
protected:
    // The recording SQLite table is shared: the raw pointer arms injections, and table, built from
    // it, is what the opens use.
    InjectedFailureTest() : api(new database_test::TRecordingSqliteApi()), table(api) {}
    // Declared before table, so it is initialized first and table is built from a valid pointer.
    database_test::TRecordingSqliteApi* api;
    TInterfacePtr<::ISqliteApi> table;
};

TEST_P(InjectedFailureTest, AtTheOpenIsReportedAndTheFileStays) {
    CreateFileWithRow();
    const std::string original = kestrun_test::read_file(file);
    // Makes the open's own "SELECT count(*) FROM sqlite_master" fail with the case's code, so the
    // open meets the failure before any write.
    api->inject("sqlite3_exec", "SELECT count(*) FROM sqlite_master", GetParam().code);
    // The error code is injected as well, so the exception carries the case's code instead of the
    // real state of the connection.
    api->inject("sqlite3_errcode", "", GetParam().code);
    kestrun_test::LogCapture log;
    try {
        Open(KUpdate, table);
        ADD_FAILURE() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), GetParam().code);
    }
    // No "Reopen file" shows the failure was not taken for damage; the file was not recreated.
    EXPECT_EQ(database_test::CountOf(log.lines(), "Reopen file"), 0);
    ExpectUntouched(original);
}

TEST_P(InjectedFailureTest, AtTheFirstWriteIsReportedAndNothingIsStored) {
    CreateFileWithRow();
    const std::string original = kestrun_test::read_file(file);
    TPtr<TTestFileDatabase> database = Open(KUpdate, table);
    api->inject("sqlite3_step", "/*KInsertFileStmt*/", GetParam().code);
    api->inject("sqlite3_errcode", "", GetParam().code);
    try {
        InsertRow(*database);
        ADD_FAILURE() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), GetParam().code);
    }
    // A failure of the machine at a write must not mark the file as damaged.
    EXPECT_FALSE(database->IsDatabaseMarkedCorrupted());
    database->Close();
    ExpectUntouched(original);
}

// Runs the real migration, after arranging that one of its later steps fails: the steps before
// it have changed the file inside the open's transaction by then.
struct FailingMigration {
    database_test::TRecordingSqliteApi* api = nullptr;
    int code = 0;
    TFileDatabase* database = nullptr;

    static bool Invoke(void* context, std::int32_t found, std::int32_t current) {
        auto* self = static_cast<FailingMigration*>(context);
        // Armed inside the callback, so the open's earlier statements run normally and only the
        // migration's later step fails.
        self->api->inject("sqlite3_exec", "DELETE FROM counter WHERE name = 'volume'", self->code);
        self->api->inject("sqlite3_errcode", "", self->code);
        // The real migration then runs from the found version to the current one and meets the
        // injected failure part way through.
        return MigrateOrRequestRescan(self->database, found, current);
    }
};

TEST_P(InjectedFailureTest, InAMigrationStepIsReportedAndTheFileStays) {
    // A file at version 19 needs many migration steps, so the chain has run several before the
    // failing one.
    filedb_test::WriteVersion19(dir, "files.db");
    const std::string original = kestrun_test::read_file(file);
    TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate, table));
    FailingMigration migration{api, GetParam().code, database.Get()};
    kestrun_test::LogCapture log;
    try {
        // The first member is null; Invoke with &migration as its context is the callback that
        // runs.
        database->OpenFile(Path(), {nullptr, &FailingMigration::Invoke, &migration});
        ADD_FAILURE() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), GetParam().code);
    }
    EXPECT_EQ(database_test::CountOf(log.lines(), "Reopen file"), 0);
    // Exactly one translator reports the failure, which shows the chain stopped at that step.
    EXPECT_EQ(database_test::CountOf(log.lines(), "UpdateDB: translator 26 failed"), 1);
    // Releases the database before the file is compared, so nothing is left open on it.
    database = nullptr;
    ExpectUntouched(original);
}

// Each error code runs all three injected-failure tests, named after the case.
INSTANTIATE_TEST_SUITE_P(
    Codes, InjectedFailureTest,
    ::testing::Values(InjectedCase{"Busy", SQLITE_BUSY}, InjectedCase{"Locked", SQLITE_LOCKED},
                      InjectedCase{"IoError", SQLITE_IOERR}, InjectedCase{"DiskFull", SQLITE_FULL},
                      InjectedCase{"NoPermission", SQLITE_PERM},
                      // Once only: the machine's, not the file's.
                      InjectedCase{"NoMemory", SQLITE_NOMEM}),
    [](const ::testing::TestParamInfo<InjectedCase>& info) { return info.param.name; });

// Whatever made the open recreate the file, the library in it must be scanned again.
// A file of 0 bytes, with no log that holds frames, is what a failed creation leaves: it is created
// in place, and the older file kept aside, which a user may still recover, stays as it is.
TEST_F(DamageTest, EmptyFileIsCreatedInPlaceAndNothingIsPutAside) {
    // Every case starts from a 0-byte file with an older file already kept aside.
    const struct {
        const char* name;
        std::int32_t options;
        const char* companion; // an empty one beside the file
    } cases[] = {
        {"alone", KUpdate, nullptr},
        {"with the write-ahead-log option", KUpdate | TFileDatabase::KWriteAheadLog, nullptr},
        {"beside an empty log", KUpdate | TFileDatabase::KWriteAheadLog, "-wal"},
        {"beside an empty journal", KUpdate, "-journal"}};
    const std::string older = "an older library kept aside";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file and every companion left by the previous case.
        for (const char* suffix : {"", "-wal", "-journal", "-shm"}) {
            sfs::remove(file + suffix);
        }
        // An empty string truncates to 0 bytes, the state a failed creation leaves.
        WriteBytes(file, "");
        if (c.companion != nullptr) {
            WriteBytes(file + c.companion, "");
        }
        // Stands for an earlier damaged file kept aside; it must survive the open unchanged.
        WriteBytes(file + ".corrupt", older);
        // Without the right to update it is refused, and nothing changes.
        EXPECT_THROW(Open(0), TException);
        EXPECT_EQ(sfs::file_size(file), 0u);

        kestrun_test::LogCapture log;
        TPtr<TTestFileDatabase> database = Open(c.options);
        // No "Reopen file": an empty file is created in place, not put aside and recreated.
        EXPECT_EQ(database_test::CountOf(log.lines(), "Reopen file"), 0);
        EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
        // Writing a row before closing gives the next open something to keep.
        filedb_test::Run(*database, KInsertFileStmt, {{":parentid", 0}, {":filetype", 0}});
        // Whatever the failed creation was to replace is gone: the library is scanned again.
        EXPECT_TRUE(database->IsRescanNeeded());
        database->Close();
        // The file kept aside earlier is not overwritten by this open.
        EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), older);
        EXPECT_FALSE(sfs::exists(file + ".corrupt-wal"));
        // A new file like any other: the next open keeps it and its row, and the rescan was
        // asked for already.
        database = Open(c.options);
        // The row written before the close is still there, so the second open treated the file as
        // valid.
        EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 1);
        // The rescan was asked for by the open that created the file; a later open of the same
        // file does not ask again.
        EXPECT_FALSE(database->IsRescanNeeded());
        database->Close();
    }
}

// Each case prepares a file that is either kept as it is or recreated at an open for update.
TEST_F(DamageTest, RecreatedFileAsksForARescanAndAFileKeptDoesNot) {
    const struct {
        const char* name;
        // Prepares the closed file; the open's upgrade callback is the real migration.
        std::function<void()> prepare;
        bool recreated;
    } cases[] = {
        {"kept", [this] { CreateFileWithRow(); }, false},
        {"not a database", [this] { WriteBytes(file, Garbage(9000)); }, true},
        {"only a version table at 100",
         [this] {
             Connection connection(file);
             connection.exec(std::string(filedb_test::KVersionTableSql) +
                             "INSERT INTO version VALUES (100, 1)");
         },
         true},
        {"newer version",
         [this] {
             CreateFileWithRow();
             // A stored version above the one this code writes also leads to recreation.
             SetStoredVersion(999999, 1);
         },
         true},
        {"other platform",
         [this] {
             CreateFileWithRow();
             // The same version with a different second value is treated as another platform's
             // file and recreated.
             SetStoredVersion(1218, 2);
         },
         true},
        {"another application's file",
         [this] {
             Connection connection(file);
             // A file holding only foreign tables is recreated, not migrated.
             connection.exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')");
         },
         true},
        {"a header this SQLite cannot read",
         [this] {
             CreateFileWithRow();
             SetUnreadableSchemaFormat(file);
         },
         true},
        {"a version column of another name",
         [this] {
             CreateFileWithRow();
             // The assertion stops the prepare step only; the case then still opens whatever file
             // is left.
             ASSERT_TRUE(kestrun_test::RenamePlatformColumn(file));
         },
         true},
        {"a header asking for a newer writer",
         [this] {
             CreateFileWithRow();
             kestrun_test::SetWriteVersionAboveTwo(file);
         },
         true},
        {"an older version with a header asking for a newer writer",
         [this] {
             filedb_test::WriteVersion(dir, "files.db", 1217);
             kestrun_test::SetWriteVersionAboveTwo(file);
         },
         true},
        {"a full-text table's column of another name",
         [this] {
             CreateFileWithRow();
             ASSERT_TRUE(kestrun_test::RenameFullTextStatisticsColumn(file));
         },
         true},
        {"statements that do not prepare",
         [this] {
             CreateFileWithRow();
             Connection connection(file);
             // Dropping a table lets the open succeed while its statements cannot be prepared.
             connection.exec("DROP TABLE places");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file and any copy kept aside by the previous case, so the ".corrupt" check
        // reflects this case only.
        for (const char* name : {"", ".corrupt"}) {
            sfs::remove(file + name);
        }
        c.prepare();
        kestrun_test::LogCapture log;
        // The real migration callback is used so the kept file goes through the same path as in
        // normal use.
        TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate));
        database->OpenFile(Path(), filedb_test::MigrationCallback(*database));
        // Recreation, the kept-aside copy and the "Reopen file" line must all agree with the
        // case's expectation.
        EXPECT_EQ(database->IsRescanNeeded(), c.recreated);
        EXPECT_EQ(sfs::exists(file + ".corrupt"), c.recreated);
        EXPECT_EQ(database_test::CountOf(log.lines(), "Reopen file"), c.recreated ? 1 : 0);
        database->Close();
    }
}

// A file put aside is the file as it was found: nothing wrote to it before it was judged, not
// even the journal mode of the write-ahead-log option, nor a checkpoint of its own log.
TEST_F(DamageTest, FileKeptAsideIsTheFileAsItWasFound) {
    // A foreign file with three rows, so a kept-aside copy that lost or gained anything shows up
    // in the byte comparison.
    const std::string foreign = "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                                "INSERT INTO notes (body) VALUES ('a'), ('b'), ('c');";
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::int32_t options;
    } cases[] = {
        {"another application's file with the log option",
         [&, this] { Connection(file).exec(foreign); }, KUpdate | TFileDatabase::KWriteAheadLog},
        {"version 999999 with the log option",
         [this] {
             CreateFileWithRow();
             SetStoredVersion(999999, 1);
         },
         KUpdate | TFileDatabase::KWriteAheadLog},
        // Rows still in its own write-ahead log, which a close would otherwise move into the file.
        {"another application's logged file",
         [&, this] {
             Connection connection(file);
             connection.exec("PRAGMA journal_mode = WAL;" + foreign);
             ::sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
         },
         KUpdate},
        {"another application's logged file with the log option",
         [&, this] {
             Connection connection(file);
             connection.exec("PRAGMA journal_mode = WAL;" + foreign);
             ::sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
         },
         KUpdate | TFileDatabase::KWriteAheadLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"", "-wal", "-shm", ".corrupt", ".corrupt-wal"}) {
            sfs::remove(file + name);
        }
        c.prepare();
        const std::string original = kestrun_test::read_file(file);
        // Decided by the file on disk, so cases whose log was already checkpointed skip the log
        // comparison.
        const bool logged = sfs::exists(file + "-wal");
        const std::string wal = logged ? kestrun_test::read_file(file + "-wal") : std::string();
        TPtr<TTestFileDatabase> database = Open(c.options);
        EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
        EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
        if (logged) {
            // A non-empty log proves the case really had rows in its write-ahead log when it was
            // put aside.
            EXPECT_FALSE(wal.empty());
            EXPECT_EQ(kestrun_test::read_file(file + ".corrupt-wal"), wal);
        }
        database->Close();
    }
}

// One page of the files table overwritten: an open without the right to update reads nothing of
// it, every look at the files meets it.
void DamageFilesPage(TPtr<TTestFileDatabase> database, const std::string& file) {
    // Reads the files table's root page while the database is still open, then closes it before
    // the overwrite.
    const long long root =
        Scalar(*database, "SELECT rootpage FROM sqlite_master WHERE name = 'files'");
    database->Close();
    // With root page 3 the overwritten bytes are 8192 to 12287, one whole page of the files table.
    Overwrite(file, (root - 1) * 4096, Garbage(4096));
}

TEST_F(DamageTest, MarkedFileThatFailsTheQuickCheckIsKeptAsideAtTheNextOpenForUpdate) {
    CreateFileWithRow();
    // The update open makes a valid file, and the damage comes only after it has closed.
    DamageFilesPage(Open(KUpdate), file);
    // A reader's open passes the damage unseen; the first statement that meets it marks the file.
    {
        TPtr<TTestFileDatabase> database = Open(0);
        // The read-only open does not see the damage, so the connection is not marked yet.
        EXPECT_FALSE(database->IsDatabaseMarkedCorrupted());
        TPtr<TDbStatement> statement(database->FindStatement(KGetFileQuery));
        statement->Bind(":fileid", std::int32_t{1});
        EXPECT_THROW(statement->Step(), IDatabase::TDatabaseException);
        SReleaseStatement(statement);
        database->Close();
    }
    // The failed read left a marker even though this connection had no right to update.
    ASSERT_TRUE(sfs::exists(Marker()));
    const std::string damaged = kestrun_test::read_file(file);
    // Without the right to update, file and marker stay as they are.
    Open(0)->Close();
    EXPECT_EQ(kestrun_test::read_file(file), damaged);
    EXPECT_TRUE(sfs::exists(Marker()));

    kestrun_test::LogCapture log;
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    // At an open for update the marker starts the quick check, and this damage fails it.
    EXPECT_THAT(log.lines(), Contains(HasSubstr("Database: Corruption marker found, quick check "
                                                "failed")));
    EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), damaged);
    // The new file starts without the marker.
    EXPECT_FALSE(sfs::exists(Marker()));
    EXPECT_TRUE(database->IsRescanNeeded());
    // The new file takes writes again.
    InsertRow(*database);
    // The row inserted after the recreation is the only one, so none of the damaged file's rows
    // came along.
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 1);
    EXPECT_FALSE(database->IsDatabaseMarkedCorrupted());
    database->Close();
}

TEST_F(DamageTest, MarkedFileThatPassesTheQuickCheckKeepsItsDataAndLosesTheMarker) {
    CreateFileWithRow();
    // An empty marker beside an intact file, as if a connection had marked it.
    WriteBytes(Marker(), "");
    // A read-only open leaves the marker in place.
    Open(0)->Close();
    EXPECT_TRUE(sfs::exists(Marker()));

    kestrun_test::LogCapture log;
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    // The quick check passes, so the file and its 'lost' row are kept and only the marker is
    // removed.
    EXPECT_THAT(log.lines(), Contains("Database: Corruption marker found, quick check passed"));
    EXPECT_EQ(database_test::CountOf(log.lines(), "Reopen file"), 0);
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files WHERE name = 'lost'"), 1);
    EXPECT_FALSE(sfs::exists(Marker()));
    EXPECT_FALSE(sfs::exists(file + ".corrupt"));
    // A kept file lost nothing, so no rescan is asked for.
    EXPECT_FALSE(database->IsRescanNeeded());
    database->Close();
}

// The file's catalogue is damaged so that SQLite answers "out of memory" to every statement.
TEST_F(DamageTest, CatalogueThatRunsOutOfMemoryOnEveryConnectionIsKeptAside) {
    // The damaged file is read from the test data folder; an empty read means the data file is
    // missing, which stops the test.
    const std::string found = kestrun_test::read_file(std::string(KESTRUN_TEST_DATA_DIR) +
                                                      "/filedb/catalogue-answers-no-memory.db");
    ASSERT_FALSE(found.empty());
    WriteBytes(file, found);
    {
        TPtr<TTestFileDatabase> database(new TTestFileDatabase(0));
        // A read-only open fails on it and must not change it.
        EXPECT_THROW(database->OpenFile(Path(), upgrade.Callback()), TException);
    }
    EXPECT_EQ(kestrun_test::read_file(file), found);

    kestrun_test::LogCapture log;
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    // The open for update recreates it, keeping the found bytes as ".corrupt".
    EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
    EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), found);
    EXPECT_TRUE(database->IsRescanNeeded());
    database->Close();
}

TEST_F(DamageTest, FullDiskDuringAMigrationIsReportedAndTheFileStays) {
    if (!MountSmallDisk()) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << tmpfs->error();
    }
    // A version 19 file on the small mount, so the migration steps need space that FillDisk then
    // takes away.
    filedb_test::WriteVersion19(dir, "full/files.db");
    const std::string original = kestrun_test::read_file(file);
    FillDisk();
    {
        TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate));
        kestrun_test::LogCapture log;
        try {
            database->OpenFile(Path(), filedb_test::MigrationCallback(*database));
            ADD_FAILURE() << "no exception";
        } catch (const IDatabase::TDatabaseException& exception) {
            // The full disk reaches the caller as SQLITE_FULL, not as damage.
            EXPECT_EQ(exception.GetCode(), SQLITE_FULL);
        }
        // A step of the chain met the full disk.
        EXPECT_EQ(database_test::CountOf(log.lines(), "failed with exception"), 1);
        EXPECT_EQ(database_test::CountOf(log.lines(), "Reopen file"), 0);
    }
    FreeDisk();
    // The steps that ran before the full disk did not reach the file, which is byte for byte as
    // before.
    ExpectUntouched(original);
}

} // namespace
