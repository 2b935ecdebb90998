#pragma once
// Debugger output and presence. Linux has no debugger output channel: text sent there is
// dropped unless a program or a test installs its own output function.

namespace platform {

using DebugOutputFunction = void (*)(const char* text);

// Hands a NUL-terminated text to the current debugger output function.
void OutputDebugText(const char* text);

// Replaces the debugger output function (null restores the default, which does nothing) and
// returns the previous one.
DebugOutputFunction SetDebugOutputFunction(DebugOutputFunction function);

// True when a tracer is attached to this process (TracerPid in /proc/self/status is not 0).
bool IsDebuggerPresent();

} // namespace platform
