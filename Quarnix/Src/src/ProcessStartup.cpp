#include <quarnix/ProcessStartup.h>

#include <quarnix/LoggingStartup.h>
#include <quarnix/OsLayer.h>

#include <appenv/AppEnvHolder.h>
#include <diagnostics/AssertMode.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>
#include <platform/Processes.h>
#include <platform/StandardStreams.h>
#include <system/ThreadKind.h>
#include <system/ThreadName.h>

void TProcessStartup::AtEntry() {
    // Before anything else: the parent that started us, while it is still ours.
    platform::RecordParentProcess();
    // A caller may have closed our output: no file we open may take its place, and a reader
    // that went away must not end the run.
    platform::GuardStandardStreams();
}

TProcessStartup::TProcessStartup(const TProcessStartupSettings& settings) {
    // Fatal errors and message boxes are only logged from now on.
    NoDialogs = true;
    SetCurrentThreadKind(KMainThreadKind);
    setCurrentThreadName("MainThread");

    LoadDebugOptions();
    DebugOptionEntry assertMode;
    assertMode.name = "SetAssertMode";
    assertMode.value = "LogAndAbort";
    assertMode.values = SplitAtCommas("LogAndAbort");
    SetDebugOption(assertMode);

    static const boost::program_options::variables_map kNoOptions;
    InitAcceptanceTestMode(settings.commandLine != nullptr ? *settings.commandLine : kNoOptions);
    InitAssertions();

    mLogFile = LogFilePath(AppEnvHolder()->GetPreferencesFolder(), settings.logFileName);
    InitLogging(settings.loggingArguments, mLogFile);

    if (settings.installHooks) {
        settings.installHooks();
    }
    OsLayerStartup();
}

TProcessStartup::~TProcessStartup() {
    OsLayerExit();
}
