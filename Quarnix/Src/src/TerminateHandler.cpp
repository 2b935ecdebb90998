#include <quarnix/TerminateHandler.h>

#include <diagnostics/FatalError.h>
#include <kestrun/logging/LogFunction.h>

void TerminateHandler() {
    {
        kestrun::logging::LogLine line =
            kestrun::logging::log_function().load()(kestrun::logging::kSpdlogError, "default");
        line << "FatalError: Uncaught exception";
    }
    FatalErrorDialog(TStringRef(u"GTerminateHandler"));
}
