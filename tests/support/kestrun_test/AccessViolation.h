#pragma once
// The exit predicate of a death test whose child touches a bad address.

#include "kestrun_test/Sanitizer.h"

#include <csignal>
#include <sys/wait.h>

namespace kestrun_test {

// The access violation is a SIGSEGV; the address sanitizer reports it and exits instead.
inline bool CrashedOnAccessViolation(int status) {
    const bool segv = WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
    if constexpr (KAddressSanitizer) {
        return segv || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    }
    return segv;
}

} // namespace kestrun_test
