#pragma once
// The exit predicate of a death test whose child touches a bad address.

#include <csignal>
#include <sys/wait.h>

namespace kestrun_test {

// The access violation is a SIGSEGV; the address sanitizer reports it and exits instead.
inline bool CrashedOnAccessViolation(int status) {
#if defined(__SANITIZE_ADDRESS__)
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0);
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
#endif
}

} // namespace kestrun_test
