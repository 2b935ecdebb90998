#pragma once
// The process list, the record of this process's parent, and ending other processes.
//
// Linux hands an orphan to another parent, so the parent seen later may not be the one that
// started us. The parent is therefore recorded (pid and start time) as the first act of main,
// and a process counts as that parent only while it has the recorded start time; a reused pid
// is not mistaken for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parentPid = 0;
    // UTF-8 file name of the process's image, without folder.
    std::string imageName;
};

// A pid with the start time (clock ticks after boot) that tells its process apart from a later
// one with the same pid.
struct ProcessIdentity {
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0;
    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// Records the current parent of this process. Call first thing in main. A parent of process 1
// has already exited (the launcher ended before main ran): it is recorded as gone.
void RecordParentProcess();

// Replaces the record as if this process had recorded `parent`; an empty value forgets it.
void SetRecordedParentProcess(const std::optional<ProcessIdentity>& parent);

// The record, when this very process made one (a forked child does not inherit it).
std::optional<ProcessIdentity> RecordedParentProcess();

// The start time of a process that has not exited; empty for a pid of 0 or less, a process
// that does not exist, or one that has exited and waits to be reaped.
std::optional<std::uint64_t> ProcessStartTime(std::int64_t pid);

// The processes that run now, in the order /proc lists them; exited ones that wait to be
// reaped are left out. This process's entry names the recorded parent while it still runs and
// 0 once it has gone; without a record it names the parent the system reports. Empty when
// /proc cannot be read.
std::optional<std::vector<ProcessEntry>> TakeProcessSnapshot();

std::uint32_t GetCurrentProcessId();

// Kills the process (SIGKILL). Returns 0 or an errno value; a pid of 0 or less is refused with
// ESRCH and never reaches the system, where it would mean a whole process group.
int TerminateProcessById(std::int64_t pid);

} // namespace platform
