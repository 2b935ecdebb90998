#pragma once
// What std::terminate does in this system: an uncaught exception ends in the fatal-error routine.

// The error line "FatalError: Uncaught exception", then the fatal-error routine with the text
// "GTerminateHandler". The crash-handling set-up installs it with std::set_terminate.
[[noreturn]] void TerminateHandler();
