/*
 * Runs a program found through PATH with the current environment and waits for it to finish. It
 * reports the exit code, the terminating signal, or an errno value.
 */
#include <platform/RunProgram.h>

#include <cerrno>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

namespace platform {

ProgramRun RunProgram(const std::vector<std::string>& arguments) {
    ProgramRun run;
    if (arguments.empty()) {
        run.error = EINVAL;
        return run;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        // posix_spawnp takes char* const*; the pointed-to strings stay alive in arguments until
        // the call returns.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (spawnError != 0) {
        run.error = spawnError;
        return run;
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        run.error = errno;
        return run;
    }
    if (WIFEXITED(status)) {
        run.exited = true;
        run.status = WEXITSTATUS(status);
    } else {
        // For a child killed by a signal, exited stays false and status holds the signal number;
        // e.g. SIGKILL gives 9.
        run.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return run;
}

} // namespace platform
