#pragma once
// The peak resident memory that a piece of work adds, measured in a child process of its own so
// that it inherits none of the memory the benchmark process has freed.

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

// A field of /proc/self/status in KiB (VmRSS, VmHWM...); -1 when absent.
inline long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return -1;
}

// The peak resident memory (KiB) that `work` adds in a child process; -1 when it fails.
// `work(start)` returns whether it did all its work, and calls `start()` where the count begins:
// what it prepares before is not counted.
template <class Work>
long PeakAddedKiB(Work work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        long before = -1;
        const bool done = work([&before] { before = StatusKiB("VmRSS"); });
        const long added = done && before >= 0 ? StatusKiB("VmHWM") - before : -1;
        [[maybe_unused]] const auto written = ::write(pipeEnds[1], &added, sizeof added);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long added = -1;
    if (pid < 0 || ::read(pipeEnds[0], &added, sizeof added) != sizeof added) {
        added = -1;
    }
    ::close(pipeEnds[0]);
    if (pid > 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return added;
}
