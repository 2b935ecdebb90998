#pragma once
// Ending the process at once, with or without the crash reporter, and the last-resort message
// box shown on the way out.

#include <core/Fatal.h>

using TCrashHook = void (*)();

// Ends the process with exit code 1, running no exit functions.
[[noreturn]] void TerminateCurrentProcess();

// Installed by the crash-handling set-up; null until then.
void SetCrashHook(TCrashHook hook);

// Runs the crash hook when one is installed, then FatalExit.
[[noreturn]] void HardAbort();

// Shows at most the first 1023 units of `text` (less when a NUL comes first). There is no
// window system: the box is one error line in the log and one line on stderr, and it never
// waits for anyone.
void ShowFatalMessageBox(TStringRef text, const char16_t* caption);
