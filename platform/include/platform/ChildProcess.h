#pragma once
// Child processes started from an argument vector (never a shell string), and what their owner
// may do with them. Only the child's own pid reaches the system: a pid of 0 or less would mean
// the caller itself or a whole process group there. A child stays unreaped, and so keeps its pid,
// until its owner releases it.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ChildProcess {
    // 0 while there is no child.
    std::int64_t pid = 0;
    // -1 when the system gave none.
    int pidfd = -1;

    bool IsStarted() const { return pid > 0; }
};

// Starts `file` (looked up on PATH when it has no '/') with argv[0] `file` and then `arguments`.
// Returns 0 and fills `child`, or an errno value and leaves `child` alone.
int SpawnChild(const std::string& file, const std::vector<std::string>& arguments,
               ChildProcess& child);

// Whether the child has not ended yet. An ended child is not reaped here. Returns 0 or an errno
// value; ESRCH without a child.
int IsChildRunning(const ChildProcess& child, bool& running);

// Sends SIGKILL to the child (an ended, unreaped child accepts it too). Returns 0 or an errno
// value; ESRCH without a child.
int KillChild(const ChildProcess& child);

// Sets the child's nice value. Returns 0 or an errno value; ESRCH without a child.
int SetChildNice(const ChildProcess& child, int nice);

// Gives the child up and leaves `child` empty, so that no zombie stays behind: an ended child is
// reaped at once; with `waitForEnd` the call waits for the end (use it after KillChild); otherwise
// a running child goes on running and a background waiter reaps it when it ends.
void ReleaseChild(ChildProcess& child, bool waitForEnd);

} // namespace platform
