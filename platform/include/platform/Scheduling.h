#pragma once
// Processor affinity and scheduling of the calling thread. Affinity masks speak of processor
// groups of 64 (see CpuTopology.h). Priority changes are best effort: the system may refuse them
// to a process without the right to raise priorities, and the callers decide what a refusal
// means.

#include <cstdint>
#include <system_error>

namespace platform {

struct ProcessAffinityMasks {
    // The processors of group 0 that the process may run on.
    uint64_t process = 0;
    // The online processors of group 0.
    uint64_t system = 0;
};

// Both masks 0 when either cannot be read.
ProcessAffinityMasks GetProcessAffinityMasks();

// The group of the calling thread (that of the lowest processor it may run on) and its mask in
// that group.
bool GetThreadGroupAffinity(int32_t& group, uint64_t& mask, std::error_code& error);

// Restricts the calling thread to the processors of `mask` in `group`. Returns the thread's
// previous mask in that group, 0 on failure.
uint64_t SetThreadAffinityMask(int32_t group, uint64_t mask, std::error_code& error);

// Raises the calling thread's nice value by two steps (the "highest" normal priority).
bool SetThreadHighPriority(std::error_code& error);

// Puts the calling thread into the first-in-first-out real-time class: at the class's top
// priority when `timeCritical`, else in the middle of its range.
bool SetThreadRealTimePriority(bool timeCritical, std::error_code& error);

} // namespace platform
