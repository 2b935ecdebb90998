#pragma once
// Runs a program found on PATH with an argument vector (never through a shell) and waits for it
// to end.

#include <string>
#include <vector>

namespace platform {

struct ProgramRun {
    // errno of the start (posix_spawnp) or of the wait; 0 when the program ran and was reaped.
    int error = 0;
    // Whether the program ended through exit (else a signal ended it); valid when error is 0.
    bool exited = false;
    // The exit status when `exited`, the signal number otherwise.
    int status = 0;
};

// arguments[0] names the program; an empty vector gives EINVAL. The child inherits the
// environment and the standard streams.
ProgramRun RunProgram(const std::vector<std::string>& arguments);

} // namespace platform
