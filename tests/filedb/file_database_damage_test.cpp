// Damaged files are put aside and recreated; failures of the machine reach the caller and leave
// the file byte for byte; damage found while in use marks the connection.

#include "../shared/filesystem/unprivileged_child.h"
#include "FileDatabaseFixture.h"

#include <filedb/FileRowStatements.h>

#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/DatabaseError.h>
#include <kestrun/database/NDatabaseTexts.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/SmallTmpfs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

namespace {

constexpr std::int32_t KUpdate = TFileDatabase::KOpenForUpdate;

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DamageTest : public FileDatabaseTest {
protected:
    std::string Marker() const { return kestrun::database::corruptionMarkerPath(Path()).native(); }
    // A file with one row of its own.
    void CreateFileWithRow() {
        CreateFile();
        Connection connection(file);
        connection.exec("INSERT INTO files (name) VALUES ('lost')");
    }
    // The file and nothing beside it is as it was.
    void ExpectUntouched(const std::string& original) {
        EXPECT_EQ(kestrun_test::read_file(file), original);
        EXPECT_FALSE(sfs::exists(file + ".corrupt"));
        EXPECT_FALSE(sfs::exists(Marker()));
    }
    // A writer that stores one row in its own transaction.
    static void InsertRow(TFileDatabase& database) {
        kestrun::database::Transaction guard;
        database.BeginTransaction(guard, true);
        filedb_test::Run(database, KInsertFileStmt, {{":parentid", 0}, {":filetype", 0}});
        CommitTransactionOrThrow(guard);
    }
};

struct DamageCase {
    const char* name;
    // Damages the file; false when nothing may stand beside it (SQLite drops the "-wal" of an
    // empty file by itself).
    bool (*damage)(const std::string& file);
};

class DamagedFileTest : public DamageTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTest, IsKeptAsideAndRecreated) {
    CreateFileWithRow();
    const bool companions = GetParam().damage(file);
    const std::string original = kestrun_test::read_file(file);
    const std::string wal = Garbage(1500);
    if (companions) {
        WriteBytes(file + "-wal", wal);
        WriteBytes(file + "-shm", Garbage(300));
        WriteBytes(Marker(), "x");
    }
    kestrun_test::LogCapture log;
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    EXPECT_TRUE(database->IsOpened());
    EXPECT_THAT(log.lines(), Contains("Database: Reopen file: '\"" + file + "\"'"));
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files"), 0);
    EXPECT_EQ(Scalar(*database, "SELECT version FROM version"), 1218);
    EXPECT_EQ(kestrun_test::read_file(file + ".corrupt"), original);
    if (companions) {
        // SQLite itself checkpoints and deletes a "-wal" when the damaged file's connection
        // closes; what is left of it is kept aside, and nothing of it stays beside the new file.
        if (sfs::exists(file + ".corrupt-wal")) {
            EXPECT_EQ(kestrun_test::read_file(file + ".corrupt-wal"), wal);
        }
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
                                           DamageCase{"EmptyFile",
                                                      [](const std::string& file) {
                                                          WriteBytes(file, "");
                                                          return false;
                                                      }},
                                           DamageCase{"OverwrittenHeader",
                                                      [](const std::string& file) {
                                                          Overwrite(file, 0, Garbage(100));
                                                          return true;
                                                      }},
                                           DamageCase{"OverwrittenSchemaPage",
                                                      [](const std::string& file) {
                                                          Overwrite(file, 100, Garbage(4096 - 100));
                                                          return true;
                                                      }}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             return info.param.name;
                         });

TEST_F(DamageTest, DamageFoundInUseMarksTheConnection) {
    const struct {
        const char* name;
        int code;
    } cases[] = {{"not a database", 23}, {"corrupt", 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sfs::remove(file);
        sfs::remove(Marker());
        CreateFileWithRow();
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        if (c.code == 23) {
            Overwrite(file, 0, Garbage(100));
        } else {
            const long long root = Scalar(*database, "SELECT rootpage FROM sqlite_master WHERE "
                                                     "name = 'files'");
            Overwrite(file, (root - 1) * 4096, Garbage(4096));
            // A new change counter makes the connection read the pages again.
            Overwrite(file, 24, std::string("\x7f\x01\x02\x03", 4));
        }
        TPtr<TDbStatement> statement(database->FindStatement(KGetFileQuery));
        statement->Bind(":fileid", int32_t{1});
        try {
            statement->Step();
            ADD_FAILURE() << "no exception";
        } catch (const IDatabase::TDatabaseException& exception) {
            EXPECT_EQ(exception.GetCode(), c.code);
            EXPECT_TRUE(exception.IsCorruption());
        }
        SReleaseStatement(statement);
        EXPECT_TRUE(database->IsDatabaseMarkedCorrupted());
        EXPECT_TRUE(sfs::exists(Marker()));
        // Nothing runs any more.
        statement = database->FindStatement(KGetFileQuery);
        EXPECT_FALSE(statement->Step());
        SReleaseStatement(statement);
        EXPECT_NO_THROW(filedb_test::Run(*database, KDeleteFileStmt, {{":fileid", 1}}));
        database->Close();
    }
}

TEST_F(DamageTest, CorruptionCallbackRaisesWithTheCodeOfTheDamage) {
    const struct {
        int reported;
        int code;
    } cases[] = {{SQLITE_NOTADB, 23}, {SQLITE_CORRUPT, 11}};
    for (const auto& c : cases) {
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        try {
            database->OnCorruptDatabase(kestrun::database::make_error_code(c.reported));
        } catch (const IDatabase::TDatabaseException& exception) {
            EXPECT_EQ(exception.GetCode(), c.code);
            EXPECT_THAT(exception.GetText().ToStdString(),
                        HasSubstr(NDatabaseTexts::sErrorDatabaseCorrupt.GetText().ToStdString()));
        }
        EXPECT_TRUE(database->IsDatabaseMarkedCorrupted());
        database->Close();
        sfs::remove(Marker());
    }
}

TEST_F(DamageTest, FileInAnotherProcesssExclusiveTransactionIsWaitedFor) {
    CreateFile();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        int result = 1;
        {
            Connection connection(file);
            if (connection.exec("BEGIN EXCLUSIVE; INSERT INTO files (name) VALUES ('child')") ==
                SQLITE_OK) {
                const char byte = 1;
                if (::write(ready[1], &byte, 1) == 1) {
                    ::usleep(400000);
                    result = connection.exec("COMMIT") == SQLITE_OK ? 0 : 2;
                }
            }
        }
        ::_exit(result);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    TPtr<TTestFileDatabase> database = Open(KUpdate);
    EXPECT_EQ(Scalar(*database, "SELECT count(*) FROM files WHERE name = 'child'"), 1);
    database->Close();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DamageTest, FileTheUserMayNotWriteIsReportedAndStays) {
    CreateFileWithRow();
    ::chmod(dir.str().c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    const std::string original = kestrun_test::read_file(file);
    // 0: the open raised; 1: the first write raised; 2: nothing raised.
    const int outcome = fs_test::RunAsNobody([&] {
        TPtr<TTestFileDatabase> database(new TTestFileDatabase(KUpdate));
        filedb_test::UpgradeRecord record;
        record.database = database.Get();
        try {
            database->OpenFile(Path(), record.Callback());
        } catch (const TException&) {
            return 0;
        }
        try {
            InsertRow(*database);
        } catch (const TException&) {
            return 1;
        }
        return 2;
    });
    EXPECT_TRUE(outcome == 0 || outcome == 1) << outcome;
    ExpectUntouched(original);
}

TEST_F(DamageTest, FullDiskIsReportedAndTheFileStays) {
    const std::string mountPoint = dir.file("full");
    sfs::create_directory(mountPoint);
    kestrun_test::SmallTmpfs tmpfs(mountPoint, "1m");
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << tmpfs.error();
    }
    file = mountPoint + "/files.db";
    CreateFileWithRow();
    const std::string original = kestrun_test::read_file(file);
    {
        std::ofstream filler(mountPoint + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    bool raised = false;
    try {
        TPtr<TTestFileDatabase> database = Open(KUpdate);
        database->GetDatabase()->Execute("BEGIN EXCLUSIVE");
        try {
            database->GetDatabase()->Execute(
                "INSERT INTO files (name) VALUES (zeroblob(400000)); COMMIT");
        } catch (const TException&) {
            raised = true;
            database->GetDatabase()->Execute("ROLLBACK");
        }
        database->Close();
    } catch (const TException&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    sfs::remove(mountPoint + "/filler");
    ExpectUntouched(original);
}

struct InjectedCase {
    const char* name;
    int code;
};

class InjectedFailureTest : public DamageTest, public ::testing::WithParamInterface<InjectedCase> {
protected:
    InjectedFailureTest() : api(new database_test::TRecordingSqliteApi()), table(api) {}
    database_test::TRecordingSqliteApi* api;
    TInterfacePtr<::ISqliteApi> table;
};

TEST_P(InjectedFailureTest, AtTheOpenIsReportedAndTheFileStays) {
    CreateFileWithRow();
    const std::string original = kestrun_test::read_file(file);
    api->inject("sqlite3_exec", "SELECT count(*) FROM sqlite_master", GetParam().code);
    api->inject("sqlite3_errcode", "", GetParam().code);
    kestrun_test::LogCapture log;
    try {
        Open(KUpdate, table);
        ADD_FAILURE() << "no exception";
    } catch (const IDatabase::TDatabaseException& exception) {
        EXPECT_EQ(exception.GetCode(), GetParam().code);
    }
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
    EXPECT_FALSE(database->IsDatabaseMarkedCorrupted());
    database->Close();
    ExpectUntouched(original);
}

INSTANTIATE_TEST_SUITE_P(Codes, InjectedFailureTest,
                         ::testing::Values(InjectedCase{"Busy", SQLITE_BUSY},
                                           InjectedCase{"Locked", SQLITE_LOCKED},
                                           InjectedCase{"IoError", SQLITE_IOERR}),
                         [](const ::testing::TestParamInfo<InjectedCase>& info) {
                             return info.param.name;
                         });

} // namespace
