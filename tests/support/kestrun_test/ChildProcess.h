#pragma once
// A forked child whose standard output and error go to a file that the parent then reads: for
// tests of what a whole process does, from start-up to shut-down.

#include "kestrun_test/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrun_test {

struct ChildResult {
    int status = 0;
    std::string output;

    bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool Has(const std::string& part) const { return output.find(part) != std::string::npos; }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The index of the first line containing `part` at or after `from`; -1 when none does.
    int IndexOf(const std::string& part, int from = 0) const {
        const std::vector<std::string> lines = Lines();
        for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
            if (lines[i].find(part) != std::string::npos) {
                return i;
            }
        }
        return -1;
    }
};

// A forked child that runs beside the parent until WaitForChild.
struct RunningChild {
    pid_t pid = -1;
    std::string outputFile;
};

// Starts `body` in a fresh forked process that writes its output to `outputName` in `dir`; its
// exit code is the body's result (98 when the body throws) unless the body ends the process
// otherwise.
inline RunningChild StartInChild(const TempDir& dir, const std::function<int()>& body,
                                 const std::string& outputName = "child-output.txt") {
    RunningChild running;
    running.outputFile = dir.file(outputName);
    std::fflush(stdout);
    std::fflush(stderr);
    running.pid = ::fork();
    if (running.pid == 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        const int out = ::open(running.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    return running;
}

inline ChildResult WaitForChild(const RunningChild& running) {
    ChildResult result;
    ::waitpid(running.pid, &result.status, 0);
    result.output = read_file(running.outputFile);
    return result;
}

// Runs `body` in a fresh forked process and waits for it (see StartInChild).
inline ChildResult RunInChild(const TempDir& dir, const std::function<int()>& body) {
    return WaitForChild(StartInChild(dir, body));
}

} // namespace kestrun_test
