/*
 * Sends debug text to a replaceable output function and reports whether a tracer is attached.
 */
#include <platform/Debugger.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

void DiscardDebugText(const char*) {}

// Never null: a null function is stored as DiscardDebugText, so OutputDebugText calls it without a
// check.
std::atomic<DebugOutputFunction> gDebugOutput{&DiscardDebugText};

} // namespace

void OutputDebugText(const char* text) {
    gDebugOutput.load(std::memory_order_acquire)(text);
}

DebugOutputFunction SetDebugOutputFunction(DebugOutputFunction function) {
    DebugOutputFunction previous =
        gDebugOutput.exchange(function ? function : &DiscardDebugText, std::memory_order_acq_rel);
    // The discarding default comes back as nullptr, so passing the returned value back in restores
    // it.
    return previous == &DiscardDebugText ? nullptr : previous;
}

bool IsDebuggerPresent() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) {
        // Without a readable /proc status the answer is false.
        return false;
    }
    bool present = false;
    char line[256];
    static constexpr char kTracer[] = "TracerPid:";
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, kTracer, sizeof kTracer - 1) == 0) {
            // TracerPid is 0 when nothing traces this process; any other pid means a tracer is
            // attached.
            present = std::strtol(line + sizeof kTracer - 1, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return present;
}

} // namespace platform
