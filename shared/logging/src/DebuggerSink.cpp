/*
 * Sends each formatted log message to the debugger output, dropping it when check_ is set and no
 * debugger is attached.
 */
#include <kestrun/logging/DebuggerSink.h>

#include <platform/Debugger.h>

namespace kestrun::logging {

void DebuggerSink::sink_it_(const spdlog::details::log_msg& message) {
    if (check_ && !platform::IsDebuggerPresent()) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    // The formatted buffer carries no terminator of its own, so one is added before it is passed
    // as a C string.
    formatted.push_back('\0');
    platform::OutputDebugText(formatted.data());
}

} // namespace kestrun::logging
