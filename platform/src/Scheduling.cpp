/*
 * Maps Linux CPU affinity and scheduling onto processor groups, where group g covers
 * KProcessorsPerGroup consecutive CPUs starting at g*KProcessorsPerGroup. GroupMaskOf turns one
 * group's slice of a cpu_set_t into a bit mask. The affinity functions read or set the calling
 * thread's set through that mask. The priority functions lower the thread's nice value or switch
 * the thread to SCHED_FIFO.
 */
#include <platform/Scheduling.h>

#include <platform/CpuTopology.h>
#include <platform/SystemError.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace platform {

namespace {

uint64_t GroupMaskOf(const cpu_set_t& set, int32_t group) {
    uint64_t mask = 0;
    // Bit b of the mask stands for CPU group*KProcessorsPerGroup+b; e.g. group 1, bit 3 is CPU
    // KProcessorsPerGroup+3.
    for (int32_t bit = 0; bit < KProcessorsPerGroup; ++bit) {
        const int32_t cpu = group * KProcessorsPerGroup + bit;
        // The CPU_SETSIZE check keeps CPU_ISSET from reading past the set for groups near its end.
        if (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set)) {
            mask |= uint64_t{1} << bit;
        }
    }
    return mask;
}

} // namespace

ProcessAffinityMasks GetProcessAffinityMasks() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(getpid(), sizeof set, &set) != 0) {
        return {};
    }
    std::ifstream in("/sys/devices/system/cpu/online");
    std::string online;
    if (!in || !std::getline(in, online)) {
        return {};
    }
    ProcessAffinityMasks masks;
    // Only group 0 is reported, for both the process and the system, so CPUs at or past
    // KProcessorsPerGroup are left out of both masks.
    masks.process = GroupMaskOf(set, 0);
    for (int32_t cpu : ParseCpuList(online)) {
        if (cpu < KProcessorsPerGroup) {
            masks.system |= uint64_t{1} << cpu;
        }
    }
    return masks;
}

bool GetThreadGroupAffinity(int32_t& group, uint64_t& mask, std::error_code& error) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int result = pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    if (result != 0) {
        error = SystemError(result);
        return false;
    }
    // The reported group is that of the lowest-numbered CPU in the set; CPUs in other groups are
    // not reported.
    for (int32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            group = cpu / KProcessorsPerGroup;
            mask = GroupMaskOf(set, group);
            error.clear();
            return true;
        }
    }
    // An empty affinity set leaves no group to report.
    error = SystemError(EINVAL);
    return false;
}

uint64_t SetThreadAffinityMask(int32_t group, uint64_t mask, std::error_code& error) {
    // Rejects an empty mask, which would leave the thread no CPU, and any group whose first CPU
    // does not fit in a cpu_set_t.
    if (group < 0 || group >= CPU_SETSIZE / KProcessorsPerGroup || mask == 0) {
        error = SystemError(EINVAL);
        return 0;
    }
    cpu_set_t previous;
    CPU_ZERO(&previous);
    int result = pthread_getaffinity_np(pthread_self(), sizeof previous, &previous);
    if (result != 0) {
        error = SystemError(result);
        return 0;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int32_t bit = 0; bit < KProcessorsPerGroup; ++bit) {
        if ((mask >> bit) & 1u) {
            CPU_SET(group * KProcessorsPerGroup + bit, &set);
        }
    }
    result = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    if (result != 0) {
        error = SystemError(result);
        return 0;
    }
    error.clear();
    // The return value is the old mask for this same group only, so a thread previously bound to
    // another group gets 0 even on success.
    return GroupMaskOf(previous, group);
}

bool SetThreadHighPriority(std::error_code& error) {
    // With PRIO_PROCESS, Linux applies the nice value to the single thread whose id is given.
    const id_t thread = static_cast<id_t>(gettid());
    errno = 0;
    // getpriority can legitimately return -1, so errno, cleared beforehand, is what tells an error
    // apart.
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) {
        error = SystemError(errno);
        return false;
    }
    // Lowering the nice value by 2 raises the thread's priority; e.g. 0 becomes -2.
    if (setpriority(PRIO_PROCESS, thread, current - 2) != 0) {
        error = SystemError(errno);
        return false;
    }
    error.clear();
    return true;
}

bool SetThreadRealTimePriority(bool timeCritical, std::error_code& error) {
    const int highest = sched_get_priority_max(SCHED_FIFO);
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    sched_param parameters{};
    // Threads that are not time-critical get the midpoint; e.g. with Linux's usual range of 1 to
    // 99 that is 1 + 49 = 50, while time-critical threads get 99.
    parameters.sched_priority = timeCritical ? highest : lowest + (highest - lowest) / 2;
    const int result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    if (result != 0) {
        error = SystemError(result);
        return false;
    }
    error.clear();
    return true;
}

} // namespace platform
