#pragma once
// Which loggers exist under which category names, and where they write.

#include <kestrun/logging/ILogLines.h>
#include <kestrun/logging/LoggerSettings.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace kestrun::logging {

using SinkPtr = std::shared_ptr<spdlog::sinks::sink>;

// Configures "default", "uncond-default" and "trace", records the default file and installs
// registry_log_function. The defaults of configure_default_logging never run afterwards.
void configure_default_loggers(const LoggerSettings& settings);
void configure_default_loggers(const LoggerSettingList& settings);

// Configures one category; a category without a file of its own may use the default file.
void configure_category(const std::string& name, const LoggerSettings& settings);
void configure_category(const std::string& name, const LoggerSettingList& settings);

// Replaces the logger of that name; level is spdlog's number, 6 (off) leaves no logger.
void configure_logger(const std::string& name, bool toStdout, bool toStderr, bool toSyslog,
                      std::shared_ptr<ILogLines> lines, std::int32_t level,
                      const std::string& pattern, const std::string& file, std::ostream* stream);

// The three default categories on the console at every level, no file.
void configure_default_logging();

// The shared file sink of the path text, made once per process; empty when the path is empty or
// the file cannot be opened.
SinkPtr get_or_create_file_sink(const std::string& path, bool truncate, std::uint64_t maxSize);
SinkPtr find_file_sink(const std::string& path);

// Empties an existing file when `truncate` is set or it is larger than `maxSize` (0: never by
// size). Throws spdlog::spdlog_ex on failure, and for a link or a file that is not regular.
void limit_log_file(const std::string& path, bool truncate, std::uint64_t maxSize);

// Standard output, then the debugger output when a debugger was attached when the list was made.
const std::vector<SinkPtr>& console_sinks();
SinkPtr make_debugger_sink();

} // namespace kestrun::logging
