/*
 * Builds a table of performance and efficiency core masks for each processor group from the
 * platform's core list, caches it, and uses it to pin real-time threads. ProcessorTopology reads
 * the entries once, merges them by group and efficiency class, and derives one mask pair per
 * group. The mask and count queries all go through that cache. InitRealTimeThreadAffinity has to
 * run before threads apply affinity: it copies the performance masks, decides whether pinning is
 * on, applies the debug-option overrides and checks CPU features. Threads started through
 * StartThread set their priority, then their affinity and name, and then run their function.
 */
#include <diagnostics/ProcessorTopology.h>

#include <kestrun/logging/LogFunction.h>
#include <platform/CpuFeatures.h>
#include <platform/Scheduling.h>
#include <system/ProcessTermination.h>
#include <system/ThreadName.h>
#include <system/WindowsErrorText.h>
#include <system/WindowsVersion.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

// The std::map keeps efficiency classes in ascending order, which TopologyOf relies on to find the
// lowest and highest class.
struct WorkingGroup {
    int32_t group = 0;
    // Efficiency class -> the processors of the cores of that class.
    std::map<int, uint64_t> classMasks;
};

std::vector<WorkingGroup>& WorkingTable() {
    static std::vector<WorkingGroup> table;
    return table;
}

std::vector<ProcessorGroupCores>& TopologyTable() {
    static std::vector<ProcessorGroupCores> topology;
    return topology;
}

// Entries of the same group and class are ORed together; for example (group 0, class 1, 0x0F) and
// (0, 1, 0xF0) give class 1 the mask 0xFF. Groups keep the order in which they are first seen.
void AddEntries(std::vector<WorkingGroup>& table,
                const std::vector<platform::ProcessorCoreEntry>& entries) {
    for (const platform::ProcessorCoreEntry& entry : entries) {
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const WorkingGroup& g) { return g.group == entry.group; });
        if (it == table.end()) {
            table.push_back(WorkingGroup{entry.group, {}});
            it = std::prev(table.end());
        }
        it->classMasks[entry.efficiencyClass] |= entry.mask;
    }
}

// The highest class becomes the performance mask. The efficiency mask is set only when there are
// exactly two classes: {0: 0x0F, 1: 0xF0} gives performance 0xF0 and efficiency 0x0F. With a
// single class, every core counts as performance and the efficiency mask keeps its default.
std::vector<ProcessorGroupCores> TopologyOf(const std::vector<WorkingGroup>& table) {
    std::vector<ProcessorGroupCores> topology;
    for (const WorkingGroup& group : table) {
        ProcessorGroupCores cores;
        cores.group = group.group;
        if (!group.classMasks.empty()) {
            cores.performanceCoreMask = group.classMasks.rbegin()->second;
        }
        if (group.classMasks.size() == 2) {
            cores.efficiencyCoreMask = group.classMasks.begin()->second;
        }
        topology.push_back(cores);
    }
    return topology;
}

std::vector<GroupProcessorMask>& RealTimeMasks() {
    static std::vector<GroupProcessorMask> masks;
    return masks;
}

// Written only by InitRealTimeThreadAffinity; until that runs, FindRealTimeThreadAffinity returns
// an empty result.
bool gRealTimeAffinityEnabled = false;

void LogUnconditional(const std::string& text) {
    kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
    line << text;
}

} // namespace

namespace NProcessorTopologyDetail {

std::vector<ProcessorGroupCores>
BuildTopology(const std::vector<platform::ProcessorCoreEntry>& entries) {
    std::vector<WorkingGroup> table;
    AddEntries(table, entries);
    return TopologyOf(table);
}

// The digits are read most significant first, and only the first 64 are used: "101" gives 5 and ""
// gives 0. Every character is validated, including those past the 64th, and any character other
// than '0' or '1' throws std::invalid_argument.
uint64_t ParseProcessorMask(const std::string& text) {
    for (char c : text) {
        if (c != '0' && c != '1') {
            throw std::invalid_argument("invalid bitset char");
        }
    }
    uint64_t mask = 0;
    const std::size_t used = std::min<std::size_t>(text.size(), 64);
    for (std::size_t i = 0; i < used; ++i) {
        mask = (mask << 1) | (text[i] == '1' ? 1u : 0u);
    }
    return mask;
}

// Option value i+1 replaces the mask of entry i, and an empty value keeps the performance-core
// mask. A parse error propagates to the caller.
void ReplaceMasksFromOption(std::vector<GroupProcessorMask>& masks,
                            const DebugOptionLookup& option) {
    if (!option.found) {
        return;
    }
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const char* text = GetDebugOptionValue(option, static_cast<int32_t>(i + 1));
        if (*text != '\0') {
            masks[i].mask = ParseProcessorMask(text);
        }
    }
}

// Pinning is enabled only when the option (defaulting to restrictByDefault) is true and the
// process affinity is still the whole system affinity.
bool RealTimeAffinityEnabled(bool restrictByDefault, const DebugOptionLookup& restrictOption,
                             const ProcessAffinity& affinity) {
    const bool restrict = GetDebugOptionBool(restrictOption, restrictByDefault);
    return restrict && affinity.processMask == affinity.systemMask;
}

// Writes bit 63 first, so 5 becomes 61 zeros followed by "101", and ParseProcessorMask reads it
// back to the same value.
std::string MaskText(uint64_t mask) {
    std::string text(64, '0');
    for (int bit = 0; bit < 64; ++bit) {
        if ((mask >> bit) & 1u) {
            text[static_cast<std::size_t>(63 - bit)] = '1';
        }
    }
    return text;
}

} // namespace NProcessorTopologyDetail

LogicalProcessorInformation::LogicalProcessorInformation() {
    Fill();
}

// Replaces the entries and rewinds to the first one; returns false when the platform reports no
// cores.
bool LogicalProcessorInformation::Fill() {
    mEntries = platform::ReadProcessorCores();
    mCurrent = 0;
    return !mEntries.empty();
}

// Returns null once past the end, which is what ends the loop in ProcessorTopology.
const platform::ProcessorCoreEntry* LogicalProcessorInformation::Current() const {
    return mCurrent < mEntries.size() ? &mEntries[mCurrent] : nullptr;
}

void LogicalProcessorInformation::Advance() {
    if (mCurrent < mEntries.size()) {
        ++mCurrent;
    }
}

// An empty working table means the topology has not been built yet. If the platform reports no
// entries, the table stays empty and every call reads the platform again.
const std::vector<ProcessorGroupCores>& ProcessorTopology() {
    std::vector<WorkingGroup>& table = WorkingTable();
    std::vector<ProcessorGroupCores>& topology = TopologyTable();
    if (!table.empty()) {
        return topology;
    }
    std::vector<platform::ProcessorCoreEntry> entries;
    for (LogicalProcessorInformation info; const auto* entry = info.Current(); info.Advance()) {
        entries.push_back(*entry);
    }
    AddEntries(table, entries);
    topology = TopologyOf(table);
    return topology;
}

std::vector<GroupProcessorMask> PerformanceCoreMasks() {
    std::vector<GroupProcessorMask> masks;
    for (const ProcessorGroupCores& cores : ProcessorTopology()) {
        masks.push_back({cores.group, cores.performanceCoreMask});
    }
    return masks;
}

std::vector<GroupProcessorMask> EfficiencyCoreMasks() {
    std::vector<GroupProcessorMask> masks;
    for (const ProcessorGroupCores& cores : ProcessorTopology()) {
        masks.push_back({cores.group, cores.efficiencyCoreMask});
    }
    return masks;
}

// Each group contributes the number of set bits in its performance mask, so two groups with 0xFF
// and 0x0F give 12.
int32_t PerformanceCoreCount() {
    int32_t count = 0;
    for (const ProcessorGroupCores& cores : ProcessorTopology()) {
        count += std::popcount(cores.performanceCoreMask);
    }
    return count;
}

int32_t EfficiencyCoreCount() {
    int32_t count = 0;
    for (const ProcessorGroupCores& cores : ProcessorTopology()) {
        count += std::popcount(cores.efficiencyCoreMask);
    }
    return count;
}

// Only processors in the two derived masks are counted, and an unknown group gives 0.
int32_t LogicalProcessorCountInGroup(int32_t group) {
    for (const ProcessorGroupCores& cores : ProcessorTopology()) {
        if (cores.group == group) {
            return std::popcount(cores.performanceCoreMask) +
                   std::popcount(cores.efficiencyCoreMask);
        }
    }
    return 0;
}

ProcessAffinity GetProcessAffinityMasks() {
    const platform::ProcessAffinityMasks masks = platform::GetProcessAffinityMasks();
    return {masks.process, masks.system};
}

bool ProcessAffinityIsSystemAffinity() {
    const ProcessAffinity affinity = GetProcessAffinityMasks();
    return affinity.processMask == affinity.systemMask;
}

// The masks are copied from the performance cores before the option override, so the option
// replaces them group by group. The default for pinning follows the Windows 11 check, and
// CheckCpuFeatures may end the process.
void InitRealTimeThreadAffinity() {
    std::vector<GroupProcessorMask>& masks = RealTimeMasks();
    masks = PerformanceCoreMasks();
    const ProcessAffinity affinity = GetProcessAffinityMasks();
    gRealTimeAffinityEnabled = NProcessorTopologyDetail::RealTimeAffinityEnabled(
        IsWindows11OrGreater(), FindLoadedDebugOption("RestrictAudioCalculationToPerformanceCores"),
        affinity);
    NProcessorTopologyDetail::ReplaceMasksFromOption(
        masks, FindLoadedDebugOption("RealTimeThreadProcessorMask"));
    CheckCpuFeatures();
}

const std::vector<GroupProcessorMask>& RealTimeThreadMasks() {
    return RealTimeMasks();
}

bool IsRealTimeThreadAffinityEnabled() {
    return gRealTimeAffinityEnabled;
}

namespace {

// The real-time mask of the calling thread's group, and that group.
RealTimeThreadAffinity FindRealTimeThreadAffinity(int32_t& group) {
    // With pinning disabled, a default result is returned before any platform call.
    if (!gRealTimeAffinityEnabled) {
        return {};
    }
    uint64_t current = 0;
    std::error_code error;
    // The call fills group with the calling thread's group. The thread's current mask is read but
    // not used afterwards, and on failure the error code is logged.
    if (!platform::GetThreadGroupAffinity(group, current, error)) {
        LogUnconditional("Getting group affinity failed: " + std::to_string(error.value()));
        return {};
    }
    // The first entry whose group matches wins.
    for (const GroupProcessorMask& entry : RealTimeMasks()) {
        if (entry.group == group) {
            return {entry.mask, true};
        }
    }
    LogUnconditional("Could not find processor group " + std::to_string(group));
    return {};
}

} // namespace

RealTimeThreadAffinity GetRealTimeThreadAffinity() {
    int32_t group = 0;
    return FindRealTimeThreadAffinity(group);
}

void ApplyRealTimeThreadAffinity() {
    int32_t group = 0;
    const RealTimeThreadAffinity affinity = FindRealTimeThreadAffinity(group);
    if (!affinity.found) {
        return;
    }
    std::error_code error;
    // The return value and the error of this first call are not examined.
    platform::SetThreadAffinityMask(group, affinity.mask, error);
    kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
    if (line) {
        // Set again for the mask the system reports back, as the line shows what holds now.
        const uint64_t set = platform::SetThreadAffinityMask(group, affinity.mask, error);
        line << "Real Time Thread Affinity: " << NProcessorTopologyDetail::MaskText(set);
    }
}

void SetHighThreadPriority() {
    std::error_code ignored;
    platform::SetThreadHighPriority(ignored);
}

// A failure to set time-critical priority is ignored; for other threads it is logged as a warning
// with the system error text. Affinity is applied in both cases.
void ThreadStartRecord::SetRealtimePriority() const {
    std::error_code error;
    if (timeCritical) {
        platform::SetThreadRealTimePriority(true, error);
    } else if (!platform::SetThreadRealTimePriority(false, error)) {
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::warn);
        line << "SetRealtimePriority: could not categorize thread named '"
             << (name != nullptr ? name : "(null)") << "' as 'Pro Audio'. ("
             << windowsErrorText(static_cast<uint32_t>(error.value())) << ")";
    }
    ApplyRealTimeThreadAffinity();
}

// Priority and affinity are set before the name and the function run. The function's result is
// returned, but StartThread discards it.
uint32_t ThreadStarter(const ThreadStartRecord& record) {
    if (record.priorityMode == ThreadStartRecord::KHighPriority) {
        SetHighThreadPriority();
    } else if (record.priorityMode == ThreadStartRecord::KRealTimePriority) {
        record.SetRealtimePriority();
    }
    setCurrentThreadName(record.name != nullptr ? record.name : "");
    return record.function(record.context, record.argument);
}

void StartThread(const ThreadStartRecord& record) {
    // The record is copied into the lambda, so the caller's record may go away, but whatever its
    // name and context point to must outlive the detached thread.
    std::thread thread([record] { ThreadStarter(record); });
    thread.detach();
}

namespace {
TCpuFeatureProbe gCpuFeatureProbe = platform::HasCompareExchange16;
} // namespace

// Passing null restores the platform probe.
void SetCpuFeatureProbe(TCpuFeatureProbe probe) {
    gCpuFeatureProbe = probe != nullptr ? probe : platform::HasCompareExchange16;
}

// When the probe fails, the fatal box is shown and the process then exits with status 1.
void CheckCpuFeatures() {
    if (gCpuFeatureProbe()) {
        return;
    }
    ShowFatalMessageBox(TStringRef(u"This software cannot run on this computer because the "
                                   u"processor does not support certain required features "
                                   u"(CMPXCHG16b instruction)"),
                        u"CPU unsupported");
    std::exit(1);
}
