#pragma once
// How a fatal error ends once the OS layer is up: the emergency reserve is given back, the main
// thread and the audio-idle family leave an abort record in the usage data and a memory line in
// the log, and the fatal-error routine ends the process with exit code 1.

#include <core/Fatal.h>

[[noreturn]] void FatalErrorCallback(TStringRef text);
// Makes FatalErrorCallback the fatal-error handler.
void InstallFatalErrorCallback();
// The allocation-failure handler of operator new: out of memory is fatal.
[[noreturn]] void NewHandler();
