// POSIX locks belong to the process: closing any descriptor of a library file drops every lock
// that the process holds on it, SQLite's included, and another process may then write while this
// one believes it holds the file. Here another connection of the process holds a library while
// the facade opens it in every way a start does, and every lock that SQLite holds on the file,
// the facade's own and the other connection's, must be found by another process all along.

#include "BrowserTestSupport.h"
#include "LockWatch.h"

#include <browser/LFileSystem.h>

#include <kestrun_test/TempDir.h>

#include <core/TPtr.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using browser_test::FindLocksOfThisProcess;
using browser_test::LockWatch;
using ::testing::IsEmpty;

constexpr std::int32_t KUpdate = LFileSystem::KOpenForUpdate;
constexpr std::int32_t KLog = LFileSystem::KWriteAheadLog;

struct Case {
    const char* name;
    bool writtenWithLog;
    bool olderVersion; // 1217, upgraded by the open
    std::int32_t options;
    // Whether another connection holds the file while the open runs. Leaving write-ahead-log
    // mode needs the file to itself, and does not wait for it.
    bool otherConnection;
};

void PrintTo(const Case& value, std::ostream* out) {
    *out << value.name;
}

const Case KCases[] = {
    {"UpdateWithLog", true, false, KUpdate | KLog, true},
    {"UpdateWithJournal", false, false, KUpdate, true},
    {"ReadWithLog", true, false, KLog, true},
    {"ReadWithJournal", false, false, 0, true},
    {"UpgradeFrom1217WithLog", true, true, KUpdate | KLog, true},
    {"UpgradeFrom1217WithJournal", false, true, KUpdate, true},
    {"ConvertingToLog", false, false, KUpdate | KLog, true},
    {"ConvertingToJournal", true, false, KUpdate, false},
};

// Another connection of the process in a read transaction, on a thread of its own. It lets go
// once the open is refused a lock for it (in rollback-journal mode the open's exclusive
// transaction waits for it), or when told to.
class OtherConnection {
public:
    OtherConnection(const std::string& file, const LockWatch& watch) {
        std::future<int> beginning = mBeginning.get_future();
        mThread = std::thread([this, file, &watch] {
            sqlite3* connection = nullptr;
            int result = sqlite3_open_v2(file.c_str(), &connection,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
            if (result == SQLITE_OK) {
                result = sqlite3_exec(connection, "BEGIN; SELECT count(*) FROM files;", nullptr,
                                      nullptr, nullptr);
            }
            mBeginning.set_value(result);
            while (result == SQLITE_OK && !mLetGo && watch.Refusals() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            mEnded = sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(connection);
        });
        mBegan = beginning.get();
    }
    ~OtherConnection() { End(); }

    int Began() const { return mBegan; }
    // Lets go and waits until it has; the result of its COMMIT.
    int End() {
        mLetGo = true;
        if (mThread.joinable()) {
            mThread.join();
        }
        return mEnded;
    }

private:
    std::promise<int> mBeginning;
    std::thread mThread;
    std::atomic<bool> mLetGo{false};
    int mBegan = SQLITE_ERROR;
    int mEnded = SQLITE_ERROR;
};

class LibraryFileLocks : public ::testing::TestWithParam<Case> {
protected:
    kestrun_test::TempDir dir{"locks"};
    // Without links: the names SQLite opens.
    stdfs::path root = stdfs::canonical(dir.root());
    std::string library = (root / "files.db").string();

    // A library of a few sounds, in the case's journal mode and version.
    void WriteLibrary() {
        TPtr<LFileSystem> facade(new LFileSystem());
        facade->Open(kfs::path(library), KUpdate | (GetParam().writtenWithLog ? KLog : 0), 10, 20);
        for (int i = 0; i < 5; ++i) {
            ASSERT_GT(
                browser_test::StoreSound(
                    *facade, root / "sounds" / ("sound" + std::to_string(i) + ".wav"), "Maker"),
                0);
        }
        if (GetParam().olderVersion) {
            browser_test::Exec(*facade, "UPDATE version SET version = 1217");
        }
        facade->Forget();
    }
};

TEST_P(LibraryFileLocks, AnOpenLeavesEveryLockOfTheProcessHeld) {
    WriteLibrary();
    LockWatch& watch = LockWatch::Install();
    watch.Watch(library);
    std::optional<OtherConnection> other;
    if (GetParam().otherConnection) {
        other.emplace(library, watch);
        ASSERT_EQ(other->Began(), SQLITE_OK);
    }

    TPtr<LFileSystem> facade(new LFileSystem());
    facade->Open(kfs::path(library), GetParam().options, 10, 20);
    EXPECT_EQ(facade->GetDatabaseVersion(), 1218);
    if (other && watch.Refusals() == 0) {
        // The other connection held the file through the whole open.
        EXPECT_TRUE(FindLocksOfThisProcess(library).shared) << "the open dropped its lock";
    }
    if (other) {
        EXPECT_EQ(other->End(), SQLITE_OK);
    }
    facade->Forget();
    watch.Stop();

    EXPECT_THAT(watch.Problems(), IsEmpty());
    EXPECT_GT(watch.Checks(), 0);
    EXPECT_FALSE(stdfs::exists(library + ".corrupt"));
}

INSTANTIATE_TEST_SUITE_P(Opens, LibraryFileLocks, ::testing::ValuesIn(KCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
