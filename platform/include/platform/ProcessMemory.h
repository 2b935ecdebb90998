#pragma once
// How much memory the running process uses, in bytes, as /proc/self/status reports it. Read
// into a stack buffer without allocating, so that an out-of-memory path can still ask.

#include <cstdint>

namespace platform {

struct ProcessMemory {
    std::uint64_t addressSpaceBytes = 0; // VmSize: the address space the process has mapped
    std::uint64_t residentBytes = 0;     // VmRSS: the pages in physical memory
    std::uint64_t privateBytes = 0;      // VmData + VmStk: private writable memory, committed
};

// Figures that cannot be read stay 0.
ProcessMemory QueryProcessMemory();

} // namespace platform
