// Two writer processes and a reader process on one library at once, each opening and closing it
// through the facade again and again, as several programs of a user share one library file. Every
// open succeeds (waiting out another's lock), every write reported stored is found afterwards, a
// counter that both writers increase comes out exact, and nothing is put aside. Several processes
// that start at the same moment on a library that does not exist yet all open the one library
// that one of them creates.

#include "BrowserTestSupport.h"
#include "ProcessTestSupport.h"

#include <browser/ILibrary.h>
#include <browser/LFileSystem.h>

#include <kestrun/logging/CaptureScope.h>
#include <kestrun_test/ChildProcess.h>
#include <kestrun_test/TempDir.h>

#include <core/TException.h>
#include <core/TPtr.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using NFileSystemLibrary::ILibrary;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::int32_t KUpdate = LFileSystem::KOpenForUpdate;

using browser_test::JournalMode;

// Each process goes on for this long, and at least for this many rounds.
constexpr auto KRunFor = std::chrono::seconds(3);
constexpr int KLeastRounds = 10;

// What a process printed after one of these, in order.
std::vector<std::string> Values(const kestrun_test::ChildResult& result, const std::string& tag) {
    std::vector<std::string> values;
    for (const std::string& line : result.Lines()) {
        if (line.rfind(tag, 0) == 0) {
            values.push_back(line.substr(tag.size()));
        }
    }
    return values;
}

std::vector<int> Numbers(const std::vector<std::string>& values) {
    std::vector<int> numbers;
    for (const std::string& value : values) {
        numbers.push_back(std::stoi(value));
    }
    return numbers;
}

class ConcurrentProcesses : public ::testing::TestWithParam<JournalMode> {
protected:
    kestrun_test::TempDir dir{"concurrent"};
    // Without links: the names SQLite opens.
    stdfs::path root = stdfs::canonical(dir.root());
    stdfs::path sounds = root / "sounds";
    std::string library = (root / "files.db").string();
    // The sound whose use count both writers increase.
    stdfs::path counter = sounds / "counter.wav";
    Clock::time_point deadline;

    void SetUp() override {
        TPtr<LFileSystem> facade(new LFileSystem());
        facade->Open(kfs::path(library), KUpdate | GetParam().log, 10, 20);
        ASSERT_GT(browser_test::StoreSound(*facade, counter, "Counter"), 0);
        facade->Forget();
    }

    bool GoesOn(int round) const { return round < KLeastRounds || Clock::now() < deadline; }

    // Opens the library, or says why not; false when it failed.
    bool Open(LFileSystem& facade, std::int32_t options) const {
        return Open(facade, library, options);
    }
    bool Open(LFileSystem& facade, const std::string& file, std::int32_t options) const {
        try {
            facade.Open(kfs::path(file), options | GetParam().log, 10, 20);
            return true;
        } catch (const TException& exception) {
            std::printf("open failed: %s\n", exception.GetText().ToStdString().c_str());
            return false;
        }
    }

    // Stores a new sound and says whether it was stored.
    void StoreAndSay(LFileSystem& facade, const std::string& name,
                     const std::string& author) const {
        try {
            if (browser_test::StoreSound(facade, sounds / name, author) > 0) {
                std::printf("stored %s\n", name.c_str());
            } else {
                std::printf("write failed: %s\n", name.c_str());
            }
        } catch (const TException& exception) {
            std::printf("write failed: %s\n", exception.GetText().ToStdString().c_str());
        }
    }

    // Each round opens the library for update, stores a new sound, increases the counter and
    // closes the library.
    int Writer(int writer) const {
        for (int round = 0; GoesOn(round); ++round) {
            TPtr<LFileSystem> facade(new LFileSystem());
            if (!Open(*facade, KUpdate)) {
                return 1;
            }
            StoreAndSay(*facade,
                        "writer" + std::to_string(writer) + "-" + std::to_string(round) + ".wav",
                        "Writer " + std::to_string(writer));
            const std::int32_t count = facade->AsLibrary()->IncreaseUseCount(
                facade->FileIdFromPath(kfs::path(counter.string())));
            if (count != ILibrary::KUseCountLimit) {
                std::printf("counted %d\n", count);
            } else {
                std::printf("count failed\n");
            }
            facade->Forget();
        }
        return 0;
    }

    // Each round opens the library without update and reads the counter.
    int Reader() const {
        for (int round = 0; GoesOn(round); ++round) {
            TPtr<LFileSystem> facade(new LFileSystem());
            if (!Open(*facade, 0)) {
                return 1;
            }
            std::printf("read %d\n", facade->AsLibrary()->GetMaxUseCount());
            facade->Forget();
        }
        return 0;
    }

    // Waits for the moment every creator starts at, opens `file` for update, stores a sound and
    // closes the library.
    int Creator(const std::string& file, const std::string& name, Clock::time_point start) const {
        std::this_thread::sleep_until(start);
        TPtr<LFileSystem> facade(new LFileSystem());
        if (!Open(*facade, file, KUpdate)) {
            return 1;
        }
        StoreAndSay(*facade, name, "Creator");
        facade->Forget();
        return 0;
    }

    kestrun_test::RunningChild Start(const std::string& name, const std::function<int()>& body) {
        return kestrun_test::StartInChild(
            dir,
            [&] {
                // Every log line in the output, where a file put aside would show.
                const auto capture = kestrun::logging::CaptureScope::install(
                    std::make_shared<browser_test::OutputLines>());
                return body();
            },
            name + ".txt");
    }
};

TEST_P(ConcurrentProcesses, TwoWritersAndAReaderShareOneLibrary) {
    deadline = Clock::now() + KRunFor;
    const kestrun_test::RunningChild first = Start("writer1", [&] { return Writer(1); });
    const kestrun_test::RunningChild second = Start("writer2", [&] { return Writer(2); });
    const kestrun_test::RunningChild third = Start("reader", [&] { return Reader(); });
    const kestrun_test::ChildResult writers[] = {kestrun_test::WaitForChild(first),
                                                 kestrun_test::WaitForChild(second)};
    const kestrun_test::ChildResult reader = kestrun_test::WaitForChild(third);

    std::set<std::string> stored;
    std::vector<int> counted;
    for (const kestrun_test::ChildResult& writer : writers) {
        EXPECT_TRUE(writer.ExitedWith(0)) << writer.status << "\n" << writer.output;
        EXPECT_THAT(Values(writer, "write failed: "), IsEmpty());
        EXPECT_THAT(Values(writer, "count failed"), IsEmpty());
        EXPECT_FALSE(writer.Has("Reopen file")) << writer.output;
        const std::vector<std::string> names = Values(writer, "stored ");
        EXPECT_GE(names.size(), static_cast<std::size_t>(KLeastRounds));
        stored.insert(names.begin(), names.end());
        const std::vector<int> counts = Numbers(Values(writer, "counted "));
        // One writer's increases follow each other.
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        counted.insert(counted.end(), counts.begin(), counts.end());
    }
    EXPECT_TRUE(reader.ExitedWith(0)) << reader.status << "\n" << reader.output;
    EXPECT_FALSE(reader.Has("Reopen file")) << reader.output;
    const std::vector<int> reads = Numbers(Values(reader, "read "));
    EXPECT_GE(reads.size(), static_cast<std::size_t>(KLeastRounds));
    // The reader sees the counter only grow, and never beyond what the writers stored.
    EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
    EXPECT_LE(reads.empty() ? 0 : reads.back(), static_cast<int>(counted.size()));

    std::printf("The writers stored %zu sounds and increased the counter %zu times; the reader "
                "opened the library %zu times\n",
                stored.size(), counted.size(), reads.size());

    // Each increase stored once: together the writers saw every count from 1 up, once each.
    std::sort(counted.begin(), counted.end());
    std::vector<int> expected(counted.size());
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_THAT(counted, ElementsAreArray(expected));

    EXPECT_FALSE(stdfs::exists(library + ".corrupt"));
    EXPECT_FALSE(stdfs::exists(library + ".corrupt-wal"));
    TPtr<LFileSystem> facade(new LFileSystem());
    facade->Open(kfs::path(library), KUpdate | GetParam().log, 10, 20);
    EXPECT_THAT(browser_test::Rows(*facade, "PRAGMA integrity_check"), ElementsAre("ok"));
    EXPECT_THAT(browser_test::Rows(*facade, "SELECT use_count FROM files WHERE name = "
                                            "'counter.wav'"),
                ElementsAre(std::to_string(counted.size())));
    const std::vector<std::string> rows = browser_test::Rows(*facade, "SELECT name FROM files");
    const std::set<std::string> found(rows.begin(), rows.end());
    for (const std::string& name : stored) {
        EXPECT_EQ(found.count(name), 1u) << "a write reported stored was lost: " << name;
    }
    facade->Forget();
}

// Rounds in which every process starts at once on a library that does not exist yet.
constexpr int KCreationRounds = 8;
constexpr int KCreators = 3;

TEST_P(ConcurrentProcesses, AllStartAtOnceOnANewLibrary) {
    // How often an open found the library new and then created by another process.
    int createdMeanwhile = 0;
    for (int round = 0; round < KCreationRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string file = (root / ("new" + std::to_string(round) + ".db")).string();
        // Late enough that every process has been forked before.
        const Clock::time_point start = Clock::now() + std::chrono::milliseconds(100);
        std::vector<kestrun_test::RunningChild> creators;
        for (int creator = 0; creator < KCreators; ++creator) {
            const std::string name =
                "new" + std::to_string(round) + "-" + std::to_string(creator) + ".wav";
            creators.push_back(Start("creator" + std::to_string(creator),
                                     [&, name] { return Creator(file, name, start); }));
        }
        std::vector<std::string> stored;
        for (const kestrun_test::RunningChild& running : creators) {
            const kestrun_test::ChildResult creator = kestrun_test::WaitForChild(running);
            EXPECT_TRUE(creator.ExitedWith(0)) << creator.status << "\n" << creator.output;
            EXPECT_THAT(Values(creator, "write failed: "), IsEmpty());
            EXPECT_FALSE(creator.Has("Reopen file")) << creator.output;
            createdMeanwhile += creator.Has("created the file meanwhile") ? 1 : 0;
            const std::vector<std::string> names = Values(creator, "stored ");
            stored.insert(stored.end(), names.begin(), names.end());
        }
        EXPECT_EQ(stored.size(), static_cast<std::size_t>(KCreators));

        EXPECT_FALSE(stdfs::exists(file + ".corrupt"));
        TPtr<LFileSystem> facade(new LFileSystem());
        facade->Open(kfs::path(file), KUpdate | GetParam().log, 10, 20);
        EXPECT_THAT(browser_test::Rows(*facade, "PRAGMA integrity_check"), ElementsAre("ok"));
        const std::vector<std::string> rows = browser_test::Rows(*facade, "SELECT name FROM files");
        const std::set<std::string> found(rows.begin(), rows.end());
        for (const std::string& name : stored) {
            EXPECT_EQ(found.count(name), 1u) << "a write reported stored was lost: " << name;
        }
        facade->Forget();
        if (HasFailure()) {
            break;
        }
    }
    std::printf("%d of %d opens found the new library created by another process meanwhile\n",
                createdMeanwhile, KCreationRounds * KCreators);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConcurrentProcesses,
                         ::testing::ValuesIn(browser_test::KJournalModes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
