#pragma once
// The signals of a crashing process: a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) reaches one
// handler function, which runs on an alternate stack so that a stack overflow can still be
// reported. The handler may pass the signal on to whatever handled it before.

#include <cstdint>

namespace platform {

struct CrashSignalInfo {
    // 0 when the record describes the current place rather than a signal.
    int signal = 0;
    // si_code: how the fault arose (SEGV_MAPERR, FPE_INTDIV, ...).
    int signalCode = 0;
    // The address the fault was about (si_addr); for SIGFPE and SIGILL the instruction.
    const void* faultAddress = nullptr;
    const void* instructionAddress = nullptr;
    const void* stackPointer = nullptr;
    // The interrupted thread's ucontext_t; null when there is none.
    const void* context = nullptr;
    // Sent by kill or raise rather than raised by an instruction.
    bool sentByProcess = false;
};

using CrashSignalHandler = void (*)(const CrashSignalInfo& info);

// Routes the four fault signals to `handler`, running it on an alternate stack of the calling
// thread. The dispositions met at the first call are kept for PassCrashSignalOn; a later call
// only replaces the handler. False when a disposition could not be set.
bool InstallCrashSignalHandlers(CrashSignalHandler handler);

// Restores the disposition kept for the signal and makes it act: a fault raised by an
// instruction repeats when the handler returns, a sent signal is raised again. Call it from the
// handler, then return. Async-signal-safe.
void PassCrashSignalOn(const CrashSignalInfo& info);

// Calls `function` with a record of the calling thread's registers at this place (signal 0).
void WithCurrentCrashContext(void (*function)(const CrashSignalInfo& info, void* argument),
                             void* argument);

// The Windows exception code that the fault stands for: 0xC0000005 for an access violation,
// 0xC00000FD when it hit the stack's end, 0xC0000094 for an integer division by zero, ...
// Async-signal-safe.
std::uint32_t ExceptionCodeOfCrashSignal(const CrashSignalInfo& info);

// "SIGSEGV", "SIGBUS", ...; "signal" for any other number. Async-signal-safe.
const char* CrashSignalName(int signal);

} // namespace platform
