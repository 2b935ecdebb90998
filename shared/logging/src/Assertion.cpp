#include <kestrun/logging/Assertion.h>

#include <kestrun/logging/LogFunction.h>

namespace kestrun::logging {

void log_assertion_failure(const char* expression, const char* file, int line) {
    LogLine logLine = log_dev_error();
    if (logLine) {
        // The const char* inserter writes "(null)" for a null pointer.
        logLine << "ASSERT '" << expression << "': expression failed in file '" << file << ":"
                << line << "'";
    }
}

} // namespace kestrun::logging
