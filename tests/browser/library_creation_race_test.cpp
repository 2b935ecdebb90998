// Another process creates the library at the worst moment of an open: after the open found the
// path missing or empty, or while the open holds the file that the other process then puts aside.
// The other process is played by another facade of this process, which the file layer beneath
// SQLite runs at that moment. The open must use the library the other one made, with the other's
// sound in it, keep aside nothing but the file as it was found, and whichever of the two set up
// the file after a library's rows were lost, the rescan reaches the first one that asks.

#include "BrowserTestSupport.h"
#include "StackedFileLayer.h"

#include <browser/LFileSystem.h>

#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <appenv/AppEnvHolder.h>

#include <core/TPtr.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::int32_t KUpdate = LFileSystem::KOpenForUpdate;

// What lies at the library's path before the open.
enum class Found { nothing, emptyFile, damaged, newerVersion };
// When the other process opens the library for update and stores its sound.
enum class Moment {
    firstOpening,      // as the open's connection opens the file the first time
    heldFirstOpening,  // just after that: the open holds the file the other one puts aside
    lockAfterJudging,  // as the open asks for its first lock after judging the file empty
    openingAfterAside, // as the open opens the path again after putting the file found aside
};

struct Case {
    const char* name;
    Found found;
    Moment moment;
    std::int32_t options;
    const char* logLine; // what the open logs of the other's work
    bool keptAside;      // a file as found is kept aside, by either
    bool rescanDue;      // the rows of a library were lost, by either
};

void PrintTo(const Case& value, std::ostream* out) {
    *out << value.name;
}

constexpr char KCreatedMeanwhile[] = "Another process created the file meanwhile";
constexpr char KPutAsideMeanwhile[] = "Another process put the file aside meanwhile";

const Case KCases[] = {
    {"FoundMissing", Found::nothing, Moment::firstOpening, KUpdate, KCreatedMeanwhile, false,
     false},
    {"FoundEmpty", Found::emptyFile, Moment::lockAfterJudging, KUpdate, KCreatedMeanwhile, false,
     true},
    {"ReaderFoundEmpty", Found::emptyFile, Moment::firstOpening, 0, nullptr, false, true},
    {"DamagedPutAsideHere", Found::damaged, Moment::openingAfterAside, KUpdate, KCreatedMeanwhile,
     true, true},
    {"NewerPutAsideHere", Found::newerVersion, Moment::openingAfterAside, KUpdate,
     KCreatedMeanwhile, true, true},
    {"NewerPutAsideThere", Found::newerVersion, Moment::heldFirstOpening, KUpdate,
     KPutAsideMeanwhile, true, true},
    {"ReaderHoldsNewerPutAsideThere", Found::newerVersion, Moment::heldFirstOpening, 0,
     KPutAsideMeanwhile, true, true},
};

// Runs the other process's work once, at the case's moment of the watched library's open.
class OtherProcessLayer final : public browser_test::StackedFileLayer {
public:
    OtherProcessLayer() : StackedFileLayer("otherprocess") {}

    void Arm(const std::string& library, Moment moment, std::function<void()> work,
             const kestrun_test::LogCapture& log) {
        mLibrary = library;
        mMoment = moment;
        mWork = std::move(work);
        mLog = &log;
        mOpenings = 0;
        mRan = false;
    }
    void Disarm() { mWork = nullptr; }
    bool Ran() const { return mRan; }

    bool Watches(const char* name, int flags) override {
        return mWork && (flags & SQLITE_OPEN_MAIN_DB) != 0 && name == mLibrary;
    }
    void BeforeOpen(const char*) override {
        ++mOpenings;
        if ((mMoment == Moment::firstOpening && mOpenings == 1) ||
            (mMoment == Moment::openingAfterAside && mOpenings == 2)) {
            Run();
        }
    }
    void AfterOpen(const char*) override {
        if (mMoment == Moment::heldFirstOpening && mOpenings == 1) {
            Run();
        }
    }
    void AtLockLevel(const char*, int level) override {
        if (mMoment == Moment::lockAfterJudging && level == SQLITE_LOCK_NONE && mWork &&
            JudgedEmpty()) {
            Run();
        }
    }

private:
    bool JudgedEmpty() const {
        for (const std::string& line : mLog->lines()) {
            if (line.find("The file holds no page") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void Run() {
        if (!mWork) {
            return;
        }
        // Its own opens of the library pass through untouched.
        const std::function<void()> work = std::move(mWork);
        mWork = nullptr;
        work();
        mRan = true;
    }

    std::string mLibrary;
    Moment mMoment = Moment::firstOpening;
    std::function<void()> mWork;
    const kestrun_test::LogCapture* mLog = nullptr;
    int mOpenings = 0;
    bool mRan = false;
};

OtherProcessLayer& Layer() {
    static OtherProcessLayer layer;
    return layer;
}

class LibraryCreationRace
    : public ::testing::TestWithParam<std::tuple<Case, browser_test::JournalMode>> {
protected:
    kestrun_test::TempDir dir{"creation-race"};
    // Without links: the names SQLite opens.
    stdfs::path root = stdfs::canonical(dir.root());
    std::string library = (root / "files.db").string();
    stdfs::path otherSound = root / "sounds" / "other.wav";

    const Case& GetCase() const { return std::get<0>(GetParam()); }
    std::int32_t Log() const { return std::get<1>(GetParam()).log; }

    void SetUp() override {
        SetAppEnv(TAppEnvPtr(new browser_test::ScannedBeforeAppEnv()));
        Layer().MakeDefault();
    }
    void TearDown() override {
        Layer().Disarm();
        sqlite3_vfs_register(browser_test::UnixFileLayer(), 1);
        SetAppEnv(TAppEnvPtr());
    }

    // Written in rollback-journal mode, so that nothing of it lies in files named after the path.
    void WriteFound() {
        switch (GetCase().found) {
        case Found::nothing:
            break;
        case Found::emptyFile:
            std::ofstream(library).flush();
            break;
        case Found::damaged:
            std::ofstream(library) << std::string(8192, 'x');
            break;
        case Found::newerVersion: {
            TPtr<LFileSystem> facade(new LFileSystem());
            facade->Open(kfs::path(library), KUpdate, 10, 20);
            browser_test::Exec(*facade, "UPDATE version SET version = 1219");
            facade->Forget();
            break;
        }
        }
    }

    // The other process: opens the library for update in the same journal mode, stores its
    // sound and ends.
    void OtherProcess() {
        TPtr<LFileSystem> facade(new LFileSystem());
        facade->Open(kfs::path(library), KUpdate | Log(), 10, 20);
        EXPECT_GT(browser_test::StoreSound(*facade, otherSound, "Other"), 0);
        facade->Forget();
    }

    // A later process that asks the start-up rescan check.
    bool LaterProcessAsksForARescan() {
        TPtr<LFileSystem> facade(new LFileSystem());
        facade->Open(kfs::path(library), KUpdate | Log(), 10, 20);
        const bool due = facade->IsRescanNeeded();
        facade->Forget();
        return due;
    }
};

TEST_P(LibraryCreationRace, TheOpenUsesTheLibraryTheOtherProcessMade) {
    const Case& c = GetCase();
    WriteFound();
    const std::string found = kestrun_test::read_file(library);

    kestrun_test::LogCapture log;
    Layer().Arm(
        library, c.moment, [this] { OtherProcess(); }, log);
    TPtr<LFileSystem> facade(new LFileSystem());
    ASSERT_NO_THROW(facade->Open(kfs::path(library), c.options | Log(), 10, 20));
    Layer().Disarm();
    ASSERT_TRUE(Layer().Ran()) << "the other process never ran";

    EXPECT_EQ(facade->GetDatabaseVersion(), 1218);
    EXPECT_GT(facade->FileIdFromPath(kfs::path(otherSound.string())), 0)
        << "the other process's sound is not in the library the open uses";
    if (c.logLine != nullptr) {
        EXPECT_THAT(log.lines(), Contains(HasSubstr(c.logLine)));
    }
    EXPECT_THAT(browser_test::Rows(*facade, "PRAGMA integrity_check"), ElementsAre("ok"));
    // Whoever put it aside, the file kept is the file as it was found.
    EXPECT_EQ(stdfs::exists(library + ".corrupt"), c.keptAside);
    if (c.keptAside) {
        EXPECT_TRUE(kestrun_test::read_file(library + ".corrupt") == found)
            << "the file kept aside is not the file as it was found";
    }

    // A later process learns of the rescan only when nobody with the right to update was told.
    EXPECT_EQ(facade->IsRescanNeeded(), c.rescanDue);
    facade->Forget();
    EXPECT_EQ(LaterProcessAsksForARescan(), c.rescanDue && (c.options & KUpdate) == 0);
    EXPECT_FALSE(LaterProcessAsksForARescan());
}

INSTANTIATE_TEST_SUITE_P(Moments, LibraryCreationRace,
                         ::testing::Combine(::testing::ValuesIn(KCases),
                                            ::testing::ValuesIn(browser_test::KJournalModes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

} // namespace
