#pragma once
// The file sink of the log files: appends each formatted line straight to the file, which is
// never reached through a link and must be a regular file.

#include <platform/LogFile.h>

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>

namespace kestrun::logging {

class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens the file for appending, creating it; throws spdlog::spdlog_ex when it cannot.
    explicit LogFileSink(const std::string& path);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    // Lines are handed to the system as they come; there is no buffer to flush.
    void flush_() override {}

private:
    std::string path_;
    platform::LogFile file_;
};

} // namespace kestrun::logging
