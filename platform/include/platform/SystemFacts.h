#pragma once
// Facts about the machine for the start-up report: the processor from /proc/cpuinfo, the
// hardware maker and model from the firmware tables (/sys/class/dmi/id), and the memory totals.
// Nothing here fails: a fact that cannot be read is empty or 0.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct CpuInfo {
    // "model name" of the first processor listed.
    std::string brand;
    // The number of "processor" entries: the logical processors the system knows.
    std::int32_t logicalProcessorCount = 0;
};

CpuInfo ParseCpuInfo(std::string_view text);
CpuInfo ReadCpuInfo();

// The firmware's system vendor ("Manufacturer") and product name ("Model"), without the line
// end; "" for a name other than those two or a value that cannot be read.
std::string ReadHardwareDescription(std::string_view name);

struct MemoryTotals {
    std::uint64_t physicalBytes = 0;
    // The address space a process may use: its limit when one is set, else the user part of the
    // architecture's address space.
    std::uint64_t addressSpaceBytes = 0;
};

MemoryTotals ReadMemoryTotals();

} // namespace platform
