/*
 * Turns the loaded debug options into the assertion settings. InitAssertions runs once at
 * start-up: a name from the "SetAssertMode" table becomes a number, AssertModeWord makes that
 * number a flag word, and the word is stored in the static that GetAssertMode returns. The ignore
 * flag and the exception-pointers slot are plain globals, read and written without locks.
 */
#include <diagnostics/AssertMode.h>

#include <diagnostics/DebugOptions.h>
#include <diagnostics/ProcessorTopology.h>
#include <diagnostics/TimeStamps.h>
#include <diagnostics/TraceOutput.h>

#include <core/Fatal.h>
#include <kestrun/logging/LogFunction.h>

#include <stdexcept>

namespace {

IgnoreAssertionsFlag gIgnoreAssertions;

EXCEPTION_POINTERS* gCurrentExceptionPointers = nullptr;

// Table order decides: the first match wins.
constexpr const char* KAssertModeNames[] = {"None",        "LogOnly",     "LogAndBox",
                                            "LogAndAbort", "LogAndBreak", ""};
// Same length as the names; the trailing "" maps to 0, so an empty value means None.
constexpr int32_t KAssertModeNumbers[] = {0, 1, 2, 3, 4, 0};

// A malformed mask must not end start-up; the masks replaced before it stay.
void InitRealTimeThreadAffinityLogged() {
    try {
        InitRealTimeThreadAffinity();
    } catch (const std::invalid_argument& error) {
        {
            kestrun::logging::LogLine line =
                kestrun::logging::log_default(kestrun::logging::LogLevel::warn);
            line << "Options: Invalid parameter for option RealTimeThreadProcessorMask: "
                 << error.what();
        }
        // The throw skipped the processor check inside InitRealTimeThreadAffinity, so it runs
        // here.
        CheckCpuFeatures();
    }
}

} // namespace

int32_t AssertModeWord(int32_t number) {
    switch (number) {
    case 0:
        return 0;
    case 1:
        return KAssertModeLog;
    case 3:
        return KAssertModeLog | KAssertModeAbort;
    case 4:
        return KAssertModeLog | KAssertModeBreak;
    default:
        // Number 2 and any unlisted number, for example 7, give 0x101 (log and box).
        return KAssertModeLog | KAssertModeBox;
    }
}

int32_t AssertModeNumber(const char* value) {
    for (std::size_t i = 0; i < std::size(KAssertModeNames); ++i) {
        // ASCII case is ignored: "logandabort" matches entry 3, which gives number 3 and then word
        // 0x10001.
        if (CompareNoCaseC(value, KAssertModeNames[i]) == 0) {
            return KAssertModeNumbers[i];
        }
    }
    return -1;
}

int32_t& GetAssertMode() {
    static int32_t mode = KAssertModeLog | KAssertModeBox;
    return mode;
}

bool ShouldIgnoreAssertions() {
    return gIgnoreAssertions.value;
}

void InitAssertions() {
    SetProcessStartStampToNow();
    InitRealTimeThreadAffinityLogged();
    // Called only to fix the trace log path, which is decided at its first call.
    TraceLogPath();

    // When the option is absent the number stays 0, so the word becomes 0 and not the 0x101
    // default.
    int32_t number = 0;
    const DebugOptionLookup mode = FindLoadedDebugOption("SetAssertMode");
    if (mode.found) {
        number = AssertModeNumber(mode.entry->value.c_str());
        if (number < 0) {
            kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
            line << "Options: Invalid parameter for option "
                 << "SetAssertMode"
                 << ": " << mode.entry->value;
            number = 0;
        }
    }
    GetAssertMode() = AssertModeWord(number);

    // Presence alone counts: even the value "false" sets the flag.
    gIgnoreAssertions.value = FindLoadedDebugOption(gIgnoreAssertions.optionName).found;
    gIgnoreAssertions.initialised = true;

    // Runs last, so every setting above is already stored when the crash happens.
    if (FindLoadedDebugOption("ForceCrashWithAccessViolation").found) {
        CrashWithAccessViolation();
    }
}

void SetCurrentExceptionPointers(EXCEPTION_POINTERS* pointers) {
    gCurrentExceptionPointers = pointers;
}

EXCEPTION_POINTERS* GetCurrentExceptionPointers() {
    return gCurrentExceptionPointers;
}
