/*
 * Ends the process immediately through _exit, skipping atexit handlers, static destructors and
 * stdio flushing.
 */
#include <platform/ProcessExit.h>

#include <unistd.h>

namespace platform {

void TerminateProcessNow(int exitCode) {
    _exit(exitCode);
}

} // namespace platform
