#pragma once
// Assertion reporting of the shared libraries. A failed check reports the expression, the source
// file and the line to every registered hook (or to stderr while none is registered) and then
// aborts the process. The check is active in every build type.

#include <functional>
#include <vector>

namespace kestrun {

using AssertionHook = std::function<void(const char* expression, const char* file, int line)>;

// The process-wide hooks, in registration order. Hooks are added during static initialisation
// only: the list has no lock.
std::vector<AssertionHook>& assertion_hooks();

void add_assertion_hook(AssertionHook hook);

// Reports one failure and returns; the caller aborts.
void report_assertion_failure(const char* expression, const char* file, int line);

// Reports the failure, then aborts.
[[noreturn]] void assertion_failed(const char* expression, const char* file, int line);

} // namespace kestrun

#define KESTRUN_ASSERT(condition)                                                                  \
    ((condition) ? static_cast<void>(0)                                                            \
                 : ::kestrun::assertion_failed(#condition, __FILE__, __LINE__))
