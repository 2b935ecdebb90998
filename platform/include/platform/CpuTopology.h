#pragma once
// The logical processors and their core kinds, read from sysfs. A hybrid processor lists its
// performance cores in devices/cpu_core/cpus and its efficiency cores in devices/cpu_atom/cpus;
// elsewhere every processor is of one kind. Processors are counted in groups of 64, so that
// one 64-bit mask describes the processors of one group (processor n is bit n % 64 of group
// n / 64).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int32_t KProcessorsPerGroup = 64;

struct ProcessorCoreEntry {
    int32_t group = 0;
    uint64_t mask = 0;
    // Higher is faster: 1 for a performance core of a hybrid processor, else 0.
    uint8_t efficiencyClass = 0;
};

// One entry per online logical processor, in processor order. Empty when the online list cannot
// be read. `sysfsRoot` is the folder that holds devices/ ("/sys" on a running system).
std::vector<ProcessorCoreEntry> ReadProcessorCores(const std::string& sysfsRoot = "/sys");

// The processors of a sysfs list such as "0-3,8,10-11" in the order written; an element that is
// not a number or a range is skipped.
std::vector<int32_t> ParseCpuList(std::string_view text);

} // namespace platform
