// Failures of the machine beneath SQLite, at every call a step makes: the N-th writing open, read,
// write, truncate or sync of the library file, its log or its journal fails once, with an I/O
// error (a write also with a full disk, an open also with a refused access), for every N. Whatever
// fails, no library may be put aside for it: the failure reaches the caller or the step completes,
// nothing that a write reported stored is lost, and the next open without failures opens, finds
// every earlier row and puts nothing aside.

#include "BrowserTestSupport.h"
#include "SqliteFaults.h"

#include <browser/IFileSystemUpdate.h>
#include <browser/LFileSystem.h>

#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <core/TException.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using browser_test::AuthorChange;
using browser_test::Failure;
using browser_test::FaultyCall;
using browser_test::SqliteFaults;
using ::testing::IsEmpty;

enum class Step {
    open,    // the first open for update of an existing library, and its close
    create,  // the open that creates a new library, and its close
    upgrade, // the open that upgrades a library of version 1217, and its close
    writes,  // writes into a library open for update, and its close
};

struct Scenario {
    const char* name;
    Step step;
    // The library's journal mode when it was written, and whether it was copied while its
    // write-ahead log still held the last writes, as a crash leaves it.
    bool writtenWithLog;
    bool logHoldsFrames;
    std::int32_t logOption; // of the step's own open
};

constexpr std::int32_t KLog = LFileSystem::KWriteAheadLog;

const Scenario KScenarios[] = {
    {"OpenWithLog", Step::open, true, false, KLog},
    {"OpenWithLogThatHoldsFrames", Step::open, true, true, KLog},
    {"OpenWithJournal", Step::open, false, false, 0},
    {"OpenConvertingToLog", Step::open, false, false, KLog},
    {"OpenConvertingToJournal", Step::open, true, false, 0},
    {"UpgradeFrom1217", Step::upgrade, false, false, 0},
    {"UpgradeFrom1217WithLog", Step::upgrade, true, false, KLog},
    {"WritesWithLog", Step::writes, true, false, KLog},
    {"WritesWithJournal", Step::writes, false, false, 0},
    {"CreateWithLog", Step::create, false, false, KLog},
    {"CreateWithJournal", Step::create, false, false, 0},
};

struct Fault {
    const char* name;
    FaultyCall call;
    Failure failure;
};

const Fault KFaults[] = {
    {"OpenIoError", FaultyCall::writingOpen, Failure::ioError},
    {"OpenDiskFull", FaultyCall::writingOpen, Failure::diskFull},
    {"OpenAccessRefused", FaultyCall::writingOpen, Failure::accessRefused},
    {"ReadIoError", FaultyCall::read, Failure::ioError},
    {"WriteIoError", FaultyCall::write, Failure::ioError},
    {"WriteDiskFull", FaultyCall::write, Failure::diskFull},
    {"TruncateIoError", FaultyCall::truncate, Failure::ioError},
    {"SyncIoError", FaultyCall::sync, Failure::ioError},
};

constexpr int KSounds = 30;
constexpr char KOlderKeptFile[] = "an older library kept aside, which a user may still recover";
// Every file's name with each of its metadata values.
constexpr char KRowsQuery[] =
    "SELECT f.name || '|' || ifnull(v.value, '') FROM files f LEFT JOIN metadata m ON "
    "m.file_id = f.file_id LEFT JOIN metadata_values v ON v.id = m.value_id";

std::set<std::string> RowsOf(LFileSystem& facade) {
    const std::vector<std::string> rows = browser_test::Rows(facade, KRowsQuery);
    return std::set<std::string>(rows.begin(), rows.end());
}

// One write of the step of writes into a library: a sound and its author.
struct Write {
    int sound;
    const char* author;
};

// Three new sounds, and a new author for the first one of the library.
const Write KWrites[] = {{KSounds, "New maker"},
                         {KSounds + 1, "New maker"},
                         {0, "Updated maker"},
                         {KSounds + 2, "New maker"}};

// What the writes were reported to have done.
struct Outcome {
    std::set<std::string> stored;   // rows that must be found
    std::set<std::string> replaced; // rows that must not be found
    // Rows of which one must be found: the old or the new value of a write that failed.
    std::vector<std::pair<std::string, std::string>> eitherOr;
    // What reached the caller, if anything did.
    std::string reported;
};

class MachineFailureSweep : public ::testing::TestWithParam<std::tuple<Scenario, Fault>> {
protected:
    kestrun_test::TempDir dir{"sweep"};
    // Without links: the names SQLite opens.
    stdfs::path root = stdfs::canonical(dir.root());
    stdfs::path sounds = root / "sounds";
    stdfs::path templateFolder = root / "template";
    stdfs::path work = root / "work";
    std::string library = (work / "files.db").string();
    // The rows of the library before the step.
    std::set<std::string> rows;

    const Scenario& scenario() const { return std::get<0>(GetParam()); }
    const Fault& fault() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        SqliteFaults::Install();
        stdfs::create_directories(templateFolder);
        for (int i = 0; i < KSounds + 3; ++i) {
            const stdfs::path sound = SoundPath(i);
            stdfs::create_directories(sound.parent_path());
            std::ofstream(sound) << "sound " << i;
        }
        if (scenario().step != Step::create) {
            WriteTemplate();
        }
    }

    stdfs::path SoundPath(int i) const {
        const std::string kit = i >= KSounds ? "New" : "Kit" + std::to_string(i % 3);
        return sounds / kit / ("sound" + std::to_string(i) + ".wav");
    }
    static std::string Row(const stdfs::path& sound, const std::string& author) {
        return sound.filename().string() + "|" + author;
    }
    static std::string Maker(int i) { return "Maker " + std::to_string(i % 4); }

    // A library of 30 sound files with their metadata, written through the facade.
    void WriteTemplate() {
        const std::string file = (templateFolder / "files.db").string();
        TPtr<LFileSystem> facade(new LFileSystem());
        facade->Open(kfs::path(file),
                     LFileSystem::KOpenForUpdate | (scenario().writtenWithLog ? KLog : 0), 10, 20);
        for (int i = 0; i < KSounds; ++i) {
            ASSERT_GT(facade->AsFileSystemUpdate()->AddOrUpdateFile(
                          kfs::path(SoundPath(i).string()), AuthorChange(Maker(i))),
                      0);
        }
        if (scenario().step == Step::upgrade) {
            browser_test::Exec(*facade, "UPDATE version SET version = 1217");
        }
        rows = RowsOf(*facade);
        ASSERT_TRUE(rows.count(Row(SoundPath(0), Maker(0))) == 1);
        if (scenario().logHoldsFrames) {
            // Copied while the log holds the writes: the pair a crash would leave.
            const stdfs::path kept = root / "with-log";
            stdfs::create_directories(kept);
            stdfs::copy_file(file, kept / "files.db");
            stdfs::copy_file(file + "-wal", kept / "files.db-wal");
            facade->Forget();
            stdfs::remove_all(templateFolder);
            stdfs::rename(kept, templateFolder);
        } else {
            facade->Forget();
        }
    }

    // The template in an empty folder, beside an older file kept aside.
    void PlaceLibrary() {
        stdfs::remove_all(work);
        stdfs::create_directories(work);
        for (const stdfs::directory_entry& entry : stdfs::directory_iterator(templateFolder)) {
            stdfs::copy_file(entry.path(), work / entry.path().filename());
        }
        std::ofstream(library + ".corrupt", std::ios::binary) << KOlderKeptFile;
    }

    std::int32_t StepOptions() const { return LFileSystem::KOpenForUpdate | scenario().logOption; }

    // Runs the step with the n-th call of the fault's kind failing (none for 0).
    Outcome RunStep(SqliteFaults& faults, int n) {
        Outcome outcome;
        TPtr<LFileSystem> facade(new LFileSystem());
        const bool writes = scenario().step == Step::writes;
        if (writes) {
            facade->Open(kfs::path(library), StepOptions(), 10, 20);
        }
        faults.Arm(fault().call, n, fault().failure);
        try {
            if (!writes) {
                facade->Open(kfs::path(library), StepOptions(), 10, 20);
            }
            for (const Write& write : KWrites) {
                if (!writes) {
                    break;
                }
                const stdfs::path sound = SoundPath(write.sound);
                const std::string old = write.sound < KSounds ? Row(sound, Maker(write.sound)) : "";
                bool stored = false;
                try {
                    stored = facade->AsFileSystemUpdate()->AddOrUpdateFile(
                                 kfs::path(sound.string()), AuthorChange(write.author)) > 0;
                } catch (const TException&) {
                    // Reported: the write may or may not be stored.
                }
                if (stored) {
                    outcome.stored.insert(Row(sound, write.author));
                    outcome.replaced.insert(old);
                } else if (!old.empty()) {
                    outcome.replaced.insert(old);
                    outcome.eitherOr.emplace_back(old, Row(sound, write.author));
                }
            }
        } catch (const TException& exception) {
            outcome.reported = exception.GetText().ToStdString();
        }
        facade->Forget();
        return outcome;
    }

    // What is wrong after the step; empty when nothing is.
    std::string Check(const Outcome& outcome) {
        if (kestrun_test::read_file(library + ".corrupt") != KOlderKeptFile ||
            stdfs::exists(library + ".corrupt-wal")) {
            return "the step put the library aside";
        }
        kestrun_test::LogCapture log;
        TPtr<LFileSystem> facade(new LFileSystem());
        try {
            facade->Open(kfs::path(library), StepOptions(), 10, 20);
        } catch (const TException& exception) {
            return "the next open failed: " + exception.GetText().ToStdString();
        }
        for (const std::string& line : log.lines()) {
            if (line.find("Reopen file") != std::string::npos) {
                return "the next open put the library aside";
            }
        }
        const std::set<std::string> found = RowsOf(*facade);
        std::string problem;
        for (const std::string& row : rows) {
            if (outcome.replaced.count(row) == 0 && found.count(row) == 0) {
                problem = "a row of the library was lost: " + row;
            }
        }
        for (const std::string& row : outcome.stored) {
            if (found.count(row) == 0) {
                problem = "a write reported stored was lost: " + row;
            }
        }
        for (const auto& [old, written] : outcome.eitherOr) {
            if (found.count(old) == 0 && found.count(written) == 0) {
                problem = "a failed write lost the old row: " + old;
            }
        }
        const std::vector<std::string> check =
            browser_test::Rows(*facade, "PRAGMA integrity_check");
        if (check.size() != 1 || check.front() != "ok") {
            problem = "the file fails the integrity check: " + (check.empty() ? "" : check.front());
        }
        if (facade->GetDatabaseVersion() != 1218) {
            problem = "the file is not at the current version";
        }
        facade->Forget();
        return problem;
    }
};

TEST_P(MachineFailureSweep, NeverCostsTheLibrary) {
    SqliteFaults& faults = SqliteFaults::Install();
    // How many calls of the fault's kind the step makes when nothing fails.
    PlaceLibrary();
    faults.Watch(library);
    const Outcome withoutFailures = RunStep(faults, 0);
    const int total = faults.Calls(fault().call);
    faults.Stop();
    ASSERT_EQ(Check(withoutFailures), "");
    if (scenario().step == Step::writes) {
        ASSERT_EQ(withoutFailures.stored.size(), std::size(KWrites));
    }
    std::printf("The step makes %d calls of that kind\n", total);

    std::vector<std::string> problems;
    int uncheckedPages = 0;
    for (int n = 1; n <= total; ++n) {
        PlaceLibrary();
        faults.Watch(library);
        const Outcome outcome = RunStep(faults, n);
        if (outcome.reported.find("unable to get the page") != std::string::npos) {
            ++uncheckedPages;
        }
        const bool fired = faults.Fired();
        faults.Stop();
        const std::string problem = Check(outcome);
        if (!problem.empty()) {
            problems.push_back("call " + std::to_string(n) + " of " + std::to_string(total) +
                               (fired ? "" : " (never made)") + ": " + problem);
        }
    }
    EXPECT_THAT(problems, IsEmpty());
    // The open's quick check reads every page: a page it cannot read leaves its verdict open and
    // reaches the caller.
    if (fault().call == FaultyCall::read &&
        (scenario().step == Step::open || scenario().step == Step::upgrade)) {
        EXPECT_GT(uncheckedPages, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, MachineFailureSweep,
                         ::testing::Combine(::testing::ValuesIn(KScenarios),
                                            ::testing::ValuesIn(KFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
