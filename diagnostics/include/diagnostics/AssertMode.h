#pragma once
// The debug settings taken from the options at start-up: how failed assertions are to be
// reported ("SetAssertMode"), whether acceptance tests ignore them, the forced crash of
// "ForceCrashWithAccessViolation", and the slot that carries a fault's context to the crash
// handler. Written once on the main thread during start-up, only read afterwards.

#include <cstdint>

// The numbers of the "SetAssertMode" values.
enum class AssertMode : int32_t {
    None = 0,
    LogOnly = 1,
    LogAndBox = 2,
    LogAndAbort = 3,
    LogAndBreak = 4,
};

// The mode word's flag bytes, lowest first.
inline constexpr int32_t KAssertModeLog = 0x1;
inline constexpr int32_t KAssertModeBox = 0x100;
inline constexpr int32_t KAssertModeAbort = 0x10000;
inline constexpr int32_t KAssertModeBreak = 0x1000000;

// 0 -> 0x0, 1 -> 0x1, 3 -> 0x10001, 4 -> 0x1000001, anything else 0x101.
int32_t AssertModeWord(int32_t number);

// The number of a "SetAssertMode" value (ASCII case ignored, "" is None); -1 when it is none of
// the table's.
int32_t AssertModeNumber(const char* value);

// In this order: the process start stamp, the real-time thread affinity (a malformed mask
// option is logged, the processor check still runs), the trace log name, the assert mode, the
// ignore-assertions flag, and the forced crash when asked for.
void InitAssertions();

// The mode word; log and box (0x101) until InitAssertions.
int32_t& GetAssertMode();

struct IgnoreAssertionsFlag {
    bool initialised = false;
    const char* optionName = "AcceptanceTestsIgnoreAssertions";
    bool value = false;
};

// Whether "AcceptanceTestsIgnoreAssertions" was present at InitAssertions.
bool ShouldIgnoreAssertions();

// The context of the fault being handled, which the crash handler defines; null at load.
struct EXCEPTION_POINTERS;
void SetCurrentExceptionPointers(EXCEPTION_POINTERS* pointers);
EXCEPTION_POINTERS* GetCurrentExceptionPointers();
