/*
 * Tests how processor cores are sorted into performance and efficiency masks per group, how CPU
 * lists and sysfs trees are read, how processor-mask option text is parsed and applied, and how
 * real-time threads are pinned and given priority. The detail helpers are fed hand-built core
 * entries and parsed option sets directly. Tests that need debug options loaded for the first time
 * run in a fresh process through ExpectInFreshProcess, with a TempHome whose VELMDEBUGOPTIONS file
 * holds the options. Cores and Joined build core lists with one bit per hardware thread, and
 * ThreadMask reads the calling thread's affinity back for comparison.
 */
#include "options_test_support.h"

#include <diagnostics/DebugOptions.h>
#include <diagnostics/ProcessorTopology.h>

#include <kestrun_test/LogCapture.h>
#include <platform/CpuTopology.h>
#include <platform/ThreadName.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using NProcessorTopologyDetail::BuildTopology;
using options_test::ExpectInFreshProcess;
using options_test::TempHome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Cores of `threads` hardware threads each, numbered from processor `first`.
std::vector<platform::ProcessorCoreEntry> Cores(int32_t group, int first, int cores, int threads,
                                                uint8_t efficiencyClass) {
    std::vector<platform::ProcessorCoreEntry> entries;
    for (int core = 0; core < cores; ++core) {
        uint64_t mask = 0;
        for (int t = 0; t < threads; ++t) {
            // Core `core` covers `threads` processors from first + core*threads; e.g. Cores(0, 16,
            // 8, 1, 0) gives masks 1<<16 through 1<<23. A shift of 64 or more is undefined, so
            // first + cores*threads must stay at most 64.
            mask |= uint64_t{1} << (first + core * threads + t);
        }
        entries.push_back({group, mask, efficiencyClass});
    }
    return entries;
}

std::vector<platform::ProcessorCoreEntry>
Joined(std::initializer_list<std::vector<platform::ProcessorCoreEntry>> parts) {
    // Keeps the parts in order, which matters because BuildTopology orders groups by first
    // appearance.
    std::vector<platform::ProcessorCoreEntry> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct TopologyCase {
    const char* label;
    std::vector<platform::ProcessorCoreEntry> entries;
    // {group, efficiency mask, performance mask} per group.
    std::vector<std::vector<uint64_t>> expected;
};

TEST(ProcessorTopologyTest, PerformanceCoresAreTheHighestClassOfEachGroup) {
    // Worked: in hybrid, eight two-thread class-1 cores fill bits 0-15 (0xFFFF) and become
    // performance, while eight class-0 cores fill bits 16-23 (0xFF0000) as efficiency. With three
    // classes only class 2 (0x30) is performance and the efficiency mask stays 0. A single class
    // counts wholly as performance.
    const std::vector<TopologyCase> cases = {
        {"one kind", Cores(0, 0, 8, 2, 0), {{0, 0, 0xFFFF}}},
        {"hybrid", Joined({Cores(0, 0, 8, 2, 1), Cores(0, 16, 8, 1, 0)}), {{0, 0xFF0000, 0xFFFF}}},
        {"three classes count only the highest",
         Joined({Cores(0, 0, 2, 1, 0), Cores(0, 2, 2, 1, 1), Cores(0, 4, 2, 1, 2)}),
         {{0, 0, 0x30}}},
        {"groups in order of first appearance",
         Joined({Cores(1, 0, 2, 1, 0), Cores(0, 0, 4, 1, 0), Cores(1, 2, 1, 1, 1)}),
         {{1, 0x3, 0x4}, {0, 0, 0xF}}},
        {"none", {}, {}},
    };
    for (const TopologyCase& c : cases) {
        std::vector<std::vector<uint64_t>> actual;
        // Each group is flattened to {group, efficiency, performance}, so a whole case compares in
        // one EXPECT_EQ.
        for (const ProcessorGroupCores& g : BuildTopology(c.entries)) {
            actual.push_back(
                {static_cast<uint64_t>(g.group), g.efficiencyCoreMask, g.performanceCoreMask});
        }
        EXPECT_EQ(actual, c.expected) << c.label;
    }
}

TEST(CpuTopologyTest, CpuLists) {
    // Ranges and lists mix; malformed items ('x', the reversed '3-2', the open '2-') are dropped
    // while valid ones remain, and a number above int32 yields nothing.
    const std::vector<std::pair<const char*, std::vector<int32_t>>> cases = {
        {"0-3\n", {0, 1, 2, 3}},
        {"0,2,4-5", {0, 2, 4, 5}},
        {"7", {7}},
        {"", {}},
        {"x,1,3-2,2-", {1}},
        {"64-65", {64, 65}},
        // The last number an int32 holds ends the range without stepping past it.
        {"2147483647-2147483647", {2147483647}},
        {"2147483646-2147483647", {2147483646, 2147483647}},
        {"2147483648", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(platform::ParseCpuList(text), expected) << text;
    }
}

TEST(CpuTopologyTest, SysfsTreeGivesCoreKindsAndGroups) {
    // The temporary home serves only as a scratch directory laid out like sysfs; this test runs in
    // the normal process.
    TempHome home;
    const std::string sys = (home.root() / "sys").string();
    // With no online file at all, no cores are read.
    EXPECT_TRUE(platform::ReadProcessorCores(sys).empty());

    // Processors 64 and 65 land in group 1 as bits 0 and 1, so entry 4 (processor 64) has group 1
    // and mask 1. With no core-kind lists there is one class, and every core counts as
    // performance.
    home.Write("sys/devices/system/cpu/online", "0-3,64-65\n");
    std::vector<platform::ProcessorCoreEntry> entries = platform::ReadProcessorCores(sys);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[4].group, 1);
    EXPECT_EQ(entries[4].mask, 1u);
    const std::vector<ProcessorGroupCores> flat = BuildTopology(entries);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0].performanceCoreMask, 0xFu);
    EXPECT_EQ(flat[1].performanceCoreMask, 0x3u);
    EXPECT_EQ(flat[1].efficiencyCoreMask, 0u);

    // Once the cpu_core and cpu_atom lists exist, cpu_core processors become performance and
    // cpu_atom ones efficiency: group 0 gets 0x3 and 0xC.
    home.Write("sys/devices/cpu_core/cpus", "0-1\n");
    home.Write("sys/devices/cpu_atom/cpus", "2-3,64-65\n");
    const std::vector<ProcessorGroupCores> hybrid =
        BuildTopology(platform::ReadProcessorCores(sys));
    ASSERT_EQ(hybrid.size(), 2u);
    EXPECT_EQ(hybrid[0].performanceCoreMask, 0x3u);
    EXPECT_EQ(hybrid[0].efficiencyCoreMask, 0xCu);
    // Group 1 holds efficiency cores only: one class, so they count as performance cores.
    EXPECT_EQ(hybrid[1].performanceCoreMask, 0x3u);
}

TEST(ProcessorTopologyTest, ThisMachinesProcessorsAreAllCounted) {
    // Reads this machine's online list; the lambda, called at once, lets `online` stay const.
    const std::vector<int32_t> online = [] {
        std::ifstream in("/sys/devices/system/cpu/online");
        std::string line;
        std::getline(in, line);
        return platform::ParseCpuList(line);
    }();
    if (online.empty()) {
        GTEST_SKIP() << "no sysfs";
    }
    // Every online processor is counted under one kind or the other, and a group the machine lacks
    // counts zero.
    EXPECT_EQ(PerformanceCoreCount() + EfficiencyCoreCount(), static_cast<int32_t>(online.size()));
    EXPECT_GT(LogicalProcessorCountInGroup(0), 0);
    EXPECT_EQ(LogicalProcessorCountInGroup(5), 0);
    // Both mask lists hold one entry per topology group.
    EXPECT_EQ(PerformanceCoreMasks().size(), ProcessorTopology().size());
    EXPECT_EQ(EfficiencyCoreMasks().size(), ProcessorTopology().size());
    // The processor check passes on any processor this runs on.
    CheckCpuFeatures();
}

TEST(ProcessorMaskTest, BitsAreWrittenMostSignificantFirst) {
    using NProcessorTopologyDetail::ParseProcessorMask;
    EXPECT_EQ(ParseProcessorMask("1111"), 0xFu);
    EXPECT_EQ(ParseProcessorMask("0101"), 0x5u);
    // Sixty-four ones set every bit.
    EXPECT_EQ(ParseProcessorMask(std::string(64, '1')), ~uint64_t{0});
    // Only the first 64 of 70 characters count; the 64th is bit 0.
    EXPECT_EQ(ParseProcessorMask("1" + std::string(62, '0') + "1" + "111111"),
              (uint64_t{1} << 63) | 1u);
    // A character other than 0 or 1 fails even past the 64th position, so the whole text is
    // checked although only 64 characters are used.
    for (const char* bad :
         {"0102", "1 1", "x",
          "1111111111111111111111111111111111111111111111111111111111111111111112"}) {
        try {
            ParseProcessorMask(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "invalid bitset char");
        }
    }
    // MaskText writes all 64 bits, most significant first, the reverse of ParseProcessorMask.
    EXPECT_EQ(NProcessorTopologyDetail::MaskText(0x5), std::string(61, '0') + "101");
}

TEST(ProcessorMaskTest, OptionValuesReplaceTheMasksOfTheirGroups) {
    DebugOptionSet set;
    // An option value holds one mask per group, separated by commas in group order.
    set.Append(NDebugOptionsDetail::ParseDebugOptionText(
        "-Two=0101,11 -Skip=,1 -Bad=0101,0102 -One=1111"));
    const std::vector<GroupProcessorMask> defaults = {{0, 0xF0}, {1, 0xF0}};

    std::vector<GroupProcessorMask> masks = defaults;
    // Two=0101,11 sets group 0 to 0x5 and group 1 to 0x3, and each entry keeps its group.
    NProcessorTopologyDetail::ReplaceMasksFromOption(masks, FindDebugOption(set, "Two"));
    EXPECT_EQ(masks[0].mask, 0x5u);
    EXPECT_EQ(masks[1].mask, 0x3u);
    EXPECT_EQ(masks[1].group, 1);

    masks = defaults;
    // An empty item leaves its group's mask alone.
    NProcessorTopologyDetail::ReplaceMasksFromOption(masks, FindDebugOption(set, "Skip"));
    EXPECT_EQ(masks[0].mask, 0xF0u);
    EXPECT_EQ(masks[1].mask, 0x1u);

    masks = defaults;
    // Fewer items than groups leave the remaining groups unchanged.
    NProcessorTopologyDetail::ReplaceMasksFromOption(masks, FindDebugOption(set, "One"));
    EXPECT_EQ(masks[0].mask, 0xFu);
    EXPECT_EQ(masks[1].mask, 0xF0u);

    masks = defaults;
    // Masks are replaced one at a time, so the error in the second item comes after the first is
    // already replaced.
    EXPECT_THROW(
        NProcessorTopologyDetail::ReplaceMasksFromOption(masks, FindDebugOption(set, "Bad")),
        std::invalid_argument);
    EXPECT_EQ(masks[0].mask, 0x5u) << "replaced before the error";
    EXPECT_EQ(masks[1].mask, 0xF0u);

    std::vector<GroupProcessorMask> none;
    // With no groups there is nothing to replace, and no error.
    NProcessorTopologyDetail::ReplaceMasksFromOption(none, FindDebugOption(set, "Two"));
    EXPECT_TRUE(none.empty());
}

TEST(ProcessorMaskTest, RealTimeAffinityNeedsTheRestrictionAndTheSystemsAffinity) {
    DebugOptionSet set;
    set.Append(NDebugOptionsDetail::ParseDebugOptionText("-Yes=TRUE -No=false -Odd=maybe -E="));
    // Narrow covers fewer processors than whole; the cases below show affinity enabled only with
    // whole, whatever the option says.
    const ProcessAffinity whole{0xFF, 0xFF};
    const ProcessAffinity narrow{0x0F, 0xFF};
    struct Case {
        const char* option;
        bool byDefault;
        ProcessAffinity affinity;
        bool enabled;
    };
    // Worked: 'TRUE' reads as true, whatever its case; 'maybe' and an empty value fall back to
    // byDefault; narrow disables it even when byDefault is true.
    for (const Case& c : std::vector<Case>{{"Yes", false, whole, true},
                                           {"Yes", false, narrow, false},
                                           {"No", true, whole, false},
                                           {"Odd", false, whole, false},
                                           {"Odd", true, whole, true},
                                           {"E", true, whole, true},
                                           {"Absent", true, narrow, false},
                                           {"Absent", false, whole, false}}) {
        EXPECT_EQ(NProcessorTopologyDetail::RealTimeAffinityEnabled(
                      c.byDefault, FindDebugOption(set, c.option), c.affinity),
                  c.enabled)
            << c.option << " default " << c.byDefault;
    }
}

// The calling thread's processors as a mask of group 0.
uint64_t ThreadMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Reads only the calling thread's affinity, and processors above 63 are left out of the mask.
    pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= uint64_t{1} << cpu;
        }
    }
    return mask;
}

TEST(RealTimeAffinityTest, DisabledChangesNothingAndLogsNothing) {
    // A fresh process, so LoadDebugOptions reads this test's file and not options loaded earlier.
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS",
                 home.Write("main.txt", "-RestrictAudioCalculationToPerformanceCores=false "
                                        "-RealTimeThreadProcessorMask=1")
                     .c_str(),
                 1);
        LoadDebugOptions();
        // With the restriction off, the mask is still read from the option, so group 0 holds 1;
        // applying it must neither move the thread nor log.
        InitRealTimeThreadAffinity();
        EXPECT_FALSE(IsRealTimeThreadAffinityEnabled());
        ASSERT_FALSE(RealTimeThreadMasks().empty());
        EXPECT_EQ(RealTimeThreadMasks()[0].mask, 1u);
        kestrun_test::LogCapture capture;
        const uint64_t before = ThreadMask();
        ApplyRealTimeThreadAffinity();
        EXPECT_FALSE(GetRealTimeThreadAffinity().found);
        EXPECT_EQ(ThreadMask(), before);
        EXPECT_TRUE(capture.lines().empty());
    });
}

TEST(RealTimeAffinityTest, EnabledPinsTheThreadToItsGroupsMask) {
    // Checked in the parent, since enabling also needs the process to run on all of the system's
    // processors.
    if (!ProcessAffinityIsSystemAffinity()) {
        GTEST_SKIP() << "this process runs on fewer processors than the system has";
    }
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS",
                 home.Write("main.txt", "-RestrictAudioCalculationToPerformanceCores=True "
                                        "-RealTimeThreadProcessorMask=1")
                     .c_str(),
                 1);
        LoadDebugOptions();
        InitRealTimeThreadAffinity();
        EXPECT_TRUE(IsRealTimeThreadAffinityEnabled());
        kestrun_test::LogCapture capture;
        // A new thread is pinned so the test's own thread keeps its affinity; the single log line
        // carries group 0's 64-bit mask text.
        std::thread([] {
            EXPECT_EQ(GetRealTimeThreadAffinity().mask, 1u);
            ApplyRealTimeThreadAffinity();
            EXPECT_EQ(ThreadMask(), 1u);
        }).join();
        EXPECT_THAT(
            capture.lines(),
            ElementsAre(HasSubstr("Real Time Thread Affinity: " + std::string(63, '0') + "1")));
    });
}

// Thread body for ThreadStarter: reports the system name of its thread and the argument through
// the promise in context, and returns 7 so the test can see the result passed back.
uint32_t RecordThread(void* context, void* argument) {
    auto* promise = static_cast<std::promise<std::string>*>(context);
    promise->set_value(platform::GetSystemThreadName() + "/" + static_cast<const char*>(argument));
    return 7;
}

TEST(ThreadStarterTest, NamesTheThreadAndReturnsTheFunctionsResult) {
    std::promise<std::string> promise;
    std::string argument = "arg";
    ThreadStartRecord record;
    record.priorityMode = ThreadStartRecord::KHighPriority;
    record.function = &RecordThread;
    record.context = &promise;
    record.argument = argument.data();
    record.name = "StarterTest";
    std::future<std::string> seen = promise.get_future();
    uint32_t result = 0;
    // ThreadStarter returns the function's own result, so it runs the function before it returns;
    // it is called from a throwaway thread because it renames the thread it runs on.
    std::thread([&] { result = ThreadStarter(record); }).join();
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(seen.get(), "StarterTest/arg");

    std::promise<std::string> detached;
    record.context = &detached;
    record.priorityMode = ThreadStartRecord::KNormalPriority;
    record.name = "Detached";
    std::future<std::string> detachedSeen = detached.get_future();
    // StartThread returns without waiting; the future is what waits for the detached thread to
    // report.
    StartThread(record);
    EXPECT_EQ(detachedSeen.get(), "Detached/arg");
}

TEST(ThreadStarterTest, ARefusedRealTimePriorityIsLoggedAndIgnored) {
    ExpectInFreshProcess([] {
        // Without the right to raise priorities the system refuses the real-time class.
        const rlimit none{0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_RTPRIO, &none), 0);
        // The group is dropped before the user, since after setuid to an unprivileged user setgid
        // would be refused; 65534 is the usual unprivileged id.
        ASSERT_EQ(::setgid(65534), 0);
        ASSERT_EQ(::setuid(65534), 0);
        kestrun_test::LogCapture capture;
        // A null name is logged as '(null)'.
        for (const char* name : {"Worker", static_cast<const char*>(nullptr)}) {
            ThreadStartRecord record;
            record.name = name;
            // Each attempt runs on its own thread, so a priority change, refused or not, touches
            // no other thread.
            std::thread([&] { record.SetRealtimePriority(); }).join();
        }
        EXPECT_THAT(capture.lines(),
                    ElementsAre(HasSubstr("SetRealtimePriority: could not categorize thread named "
                                          "'Worker' as 'Pro Audio'. (error 1 (0x00000001)"),
                                HasSubstr("named '(null)' as 'Pro Audio'. (error 1")));
    });
}

} // namespace

namespace {

TEST(CpuFeaturesTest, ThisProcessorPassesTheCheck) {
    // With nullptr as the probe, the check must still return on this machine.
    SetCpuFeatureProbe(nullptr);
    CheckCpuFeatures();
}

TEST(CpuFeaturesDeathTest, AProcessorWithoutTheInstructionEndsWithCodeOne) {
    // A probe that always fails makes CheckCpuFeatures print 'CPU unsupported' and exit with code
    // 1, checked in a child process.
    EXPECT_EXIT(
        {
            SetCpuFeatureProbe([] { return false; });
            CheckCpuFeatures();
        },
        ::testing::ExitedWithCode(1), "CPU unsupported");
}

} // namespace
