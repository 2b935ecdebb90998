/*
 * Logs an uncaught exception as an error, then shows the fatal-error dialog.
 */
#include <quarnix/TerminateHandler.h>

#include <diagnostics/FatalError.h>
#include <kestrun/logging/LogFunction.h>

void TerminateHandler() {
    KESTRUN_LOG_DEFAULT(kestrun::logging::LogLevel::error) << "FatalError: Uncaught exception";
    FatalErrorDialog(TStringRef(u"GTerminateHandler"));
}
