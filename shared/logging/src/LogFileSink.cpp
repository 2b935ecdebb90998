/*
 * Opens the log file once, at construction, and appends each formatted message to it. A failure to
 * open or to write becomes spdlog::spdlog_ex, carrying the system error value from the error_code.
 */
#include "LogFileSink.h"

#include <spdlog/common.h>

namespace kestrun::logging {

LogFileSink::LogFileSink(const std::string& path) : path_(path) {
    std::error_code error;
    file_ = platform::LogFile::Open(path.c_str(), true, error);
    if (error) {
        spdlog::throw_spdlog_ex("Failed opening file " + path + " for writing", error.value());
    }
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    std::error_code error;
    // The write is sized by formatted.size(), so, unlike the debugger sink, no terminator is
    // appended.
    if (!file_.Append(formatted.data(), formatted.size(), error)) {
        spdlog::throw_spdlog_ex("Failed writing to file " + path_, error.value());
    }
}

} // namespace kestrun::logging
