#pragma once
// Ending the process without running exit functions or flushing anything.

namespace platform {

// Ends the process at once with the given exit code.
[[noreturn]] void TerminateProcessNow(int exitCode);

} // namespace platform
