#pragma once
// Which logical processors belong to performance and to efficiency cores, the processor masks
// that real-time threads are pinned to, and the raising of threads to real-time priority.
// Processors are counted in groups of 64 (bit n of a group's mask is its processor n).

#include <diagnostics/DebugOptions.h>

#include <platform/CpuTopology.h>

#include <cstdint>
#include <string>
#include <vector>

struct ProcessorGroupCores {
    int32_t group = 0;
    uint64_t efficiencyCoreMask = 0;
    uint64_t performanceCoreMask = 0;
};

struct GroupProcessorMask {
    int32_t group = 0;
    uint64_t mask = 0;
};

// Built on first use from the system's processor entries; empty (and asked again at the next
// call) while the system reports none.
const std::vector<ProcessorGroupCores>& ProcessorTopology();
std::vector<GroupProcessorMask> PerformanceCoreMasks();
std::vector<GroupProcessorMask> EfficiencyCoreMasks();
int32_t PerformanceCoreCount();
int32_t EfficiencyCoreCount();
// The processors of both kinds in that group; 0 for a group not in the topology.
int32_t LogicalProcessorCountInGroup(int32_t group);

// A cursor over the system's processor entries.
class LogicalProcessorInformation {
public:
    // Queries the entries; empty when the query fails.
    LogicalProcessorInformation();
    // Queries again; false (and empty) when the query failed.
    bool Fill();
    // Null when there is no current entry.
    const platform::ProcessorCoreEntry* Current() const;
    void Advance();

private:
    std::vector<platform::ProcessorCoreEntry> mEntries;
    std::size_t mCurrent = 0;
};

struct ProcessAffinity {
    uint64_t processMask = 0;
    uint64_t systemMask = 0;
};
// Both 0 when they cannot be read.
ProcessAffinity GetProcessAffinityMasks();
bool ProcessAffinityIsSystemAffinity();

// The real-time masks from the topology and the options "RestrictAudioCalculationToPerformance
// Cores" and "RealTimeThreadProcessorMask", then CheckCpuFeatures. Throws std::invalid_argument
// "invalid bitset char" for a malformed mask; the masks of earlier groups are then replaced
// already and the processor check has not run.
void InitRealTimeThreadAffinity();
// Set by InitRealTimeThreadAffinity only.
const std::vector<GroupProcessorMask>& RealTimeThreadMasks();
bool IsRealTimeThreadAffinityEnabled();

struct RealTimeThreadAffinity {
    uint64_t mask = 0;
    bool found = false;
};
// The real-time mask of the calling thread's group; not found while real-time affinity is off.
RealTimeThreadAffinity GetRealTimeThreadAffinity();
// Pins the calling thread to its real-time mask when there is one.
void ApplyRealTimeThreadAffinity();

void SetHighThreadPriority();

// How a thread started by the foundation runs.
struct ThreadStartRecord {
    static constexpr int32_t KNormalPriority = 0;
    static constexpr int32_t KHighPriority = 1;
    static constexpr int32_t KRealTimePriority = 2;
    using ThreadFunction = uint32_t (*)(void* context, void* argument);

    int32_t priorityMode = KNormalPriority;
    void* argument = nullptr;
    ThreadFunction function = nullptr;
    void* context = nullptr;
    // UTF-8.
    const char* name = nullptr;
    // The top real-time priority instead of the audio class.
    bool timeCritical = false;

    // Real-time priority for the calling thread (a refusal is logged and ignored), then its
    // real-time affinity.
    void SetRealtimePriority() const;
};

// The entry routine: priority, thread name, then the thread function's result.
uint32_t ThreadStarter(const ThreadStartRecord& record);
// Runs ThreadStarter on a new detached thread; a failure to start or detach throws
// std::system_error.
void StartThread(const ThreadStartRecord& record);

// Ends the process with exit code 1, after the "CPU unsupported" box, on a processor without
// the 16-byte compare-exchange instruction.
void CheckCpuFeatures();

// The probe CheckCpuFeatures asks (by default the processor itself); tests replace it.
using TCpuFeatureProbe = bool (*)();
void SetCpuFeatureProbe(TCpuFeatureProbe probe);

namespace NProcessorTopologyDetail {
// The topology of those entries: per group, in order of first appearance, the highest
// efficiency class is the performance mask; the lowest is the efficiency mask when the group has
// exactly two classes.
std::vector<ProcessorGroupCores>
BuildTopology(const std::vector<platform::ProcessorCoreEntry>& entries);
// A 64-bit set written most significant bit first; only the first 64 characters count. Throws
// std::invalid_argument "invalid bitset char" for a character other than '0' and '1'.
uint64_t ParseProcessorMask(const std::string& text);
// Replaces mask i by the option's value number i where it is not empty.
void ReplaceMasksFromOption(std::vector<GroupProcessorMask>& masks,
                            const DebugOptionLookup& option);
// The restriction default overridden by a "true" or "false" first value; enabled only when the
// process may run wherever the system can.
bool RealTimeAffinityEnabled(bool restrictByDefault, const DebugOptionLookup& restrictOption,
                             const ProcessAffinity& affinity);
// 64 characters '0' and '1', most significant bit first.
std::string MaskText(uint64_t mask);
} // namespace NProcessorTopologyDetail
