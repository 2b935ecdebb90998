/*
 * Handles fatal errors: frees the emergency reserve, writes an abort usage record and logs memory
 * use on the main or audio-idle thread, then shows the fatal-error dialog; the new handler reports
 * out-of-memory.
 */
#include <quarnix/FatalErrorCallback.h>

#include <diagnostics/FatalError.h>
#include <quarnix/EmergencyMemoryReserve.h>
#include <quarnix/MemoryUsage.h>
#include <quarnix/UsageData.h>
#include <system/ThreadKind.h>

void FatalErrorCallback(TStringRef text) {
    // First, so that the rest of the fatal path has memory.
    FreeEmergencyMemoryReserve();
    if (GetCurrentThreadKind() == KMainThreadKind || IsCurrentThreadOfKind(KAudioIdle)) {
        WriteUsageDataLine(MakeUsageDataAbortEvent(text));
        LogMemoryUsageNow();
    }
    FatalErrorDialog(text);
}

void InstallFatalErrorCallback() {
    SetFatalErrorHandler(&FatalErrorCallback);
}

void NewHandler() {
    FatalOutOfMemory();
}
