#pragma once
// The process-wide log-entry function and the convenience entry points over it.

#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/LogLevel.h>
#include <kestrun/logging/LogLine.h>

#include <atomic>
#include <string>

namespace kestrun::logging {

// Takes spdlog's level number and a category name.
using LogFunction = LogLine (*)(int level, const std::string& category);

// The current entry function. The first call runs the default configuration (unless the default
// loggers were configured before) and installs early_log_function. Replaced only by exchange.
std::atomic<LogFunction>& log_function();

// Looks the category's logger up; active when it exists and accepts the level.
LogLine registry_log_function(int level, const std::string& category);
// Before configuration: every category but "uncond-default" and "trace" goes to "default".
LogLine early_log_function(int level, const std::string& category);
// While capturing: every category but "trace" goes to ">captured".
LogLine capture_log_function(int level, const std::string& category);

// Runs the default configuration if it is still due and returns early_log_function.
LogFunction get_early_log_function();

LogLine log_at(LogLevel level, const std::string& category);
LogLine log_default(LogLevel level);
LogLine log_unconditional_info();
LogLine log_dev_error();

} // namespace kestrun::logging

// Writes one line at `level` (a LogLevel) in `category`; the inserters that follow run only when
// the line is on, so nothing is built for a line that is off:
//     KESTRUN_LOG(LogLevel::warn, "default") << "Cannot read " << path.u8string();
// The line is written at the end of the statement.
#define KESTRUN_LOG(level, category)                                                               \
    for (::kestrun::logging::LogLine kestrunLogLine_ =                                             \
             ::kestrun::logging::log_at((level), (category));                                      \
         kestrunLogLine_; kestrunLogLine_ = ::kestrun::logging::LogLine())                         \
    kestrunLogLine_

// The same in the "default" category.
#define KESTRUN_LOG_DEFAULT(level)                                                                 \
    KESTRUN_LOG((level), ::kestrun::logging::category_names().defaultName)

namespace kestrun::logging {} // namespace kestrun::logging
