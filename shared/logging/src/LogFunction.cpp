/*
 * Routes every log call through a swappable, process-wide function that picks an spdlog logger by
 * category name and returns a LogLine, which is empty when nothing would be written. Until another
 * function is stored, the early function sends the unconditional and trace categories to their own
 * loggers and all other categories to the default one. The capture function sends everything
 * except trace to the captured logger. Fetching the early function first runs the one-time default
 * configuration.
 */
#include <kestrun/logging/LogFunction.h>

#include "DefaultLoggingOnce.h"

#include <kestrun/assert.h>
#include <kestrun/logging/Assertion.h>
#include <kestrun/logging/CategoryNames.h>

#include <spdlog/spdlog.h>

namespace kestrun::logging {

namespace {

// Every program that logs links this unit, so failed assertions reach "dev" from here on.
[[maybe_unused]] const bool gAssertionHookRegistered = [] {
    kestrun::add_assertion_hook(&log_assertion_failure);
    return true;
}();

} // namespace

std::atomic<LogFunction>& log_function() {
    // The static is built on first use, so the default logging is configured before any call can
    // read the function.
    static std::atomic<LogFunction> function{get_early_log_function()};
    return function;
}

LogLine registry_log_function(int level, const std::string& category) {
    // A number outside spdlog's range would index past its level names.
    if (level < spdlog::level::trace || level > spdlog::level::off) {
        // An empty LogLine swallows everything that is streamed into it, so out-of-range levels
        // are silently dropped.
        return {};
    }
    auto logger = spdlog::get(category);
    if (logger && logger->should_log(static_cast<spdlog::level::level_enum>(level))) {
        return LogLine(std::move(logger), level);
    }
    return {};
}

LogLine early_log_function(int level, const std::string& category) {
    const CategoryNames& names = category_names();
    if (category == names.unconditionalName || category == names.traceName) {
        return registry_log_function(level, category);
    }
    return registry_log_function(level, names.defaultName);
}

LogLine capture_log_function(int level, const std::string& category) {
    const CategoryNames& names = category_names();
    if (category == names.traceName) {
        return registry_log_function(level, category);
    }
    return registry_log_function(level, names.capturedName);
}

LogFunction get_early_log_function() {
    ensure_default_logging();
    return &early_log_function;
}

LogLine log_at(LogLevel level, const std::string& category) {
    return log_function().load()(to_spdlog_level(level), category);
}

LogLine log_default(LogLevel level) {
    return log_at(level, category_names().defaultName);
}

LogLine log_unconditional_info() {
    return log_at(LogLevel::info, category_names().unconditionalName);
}

LogLine log_dev_error() {
    // Under the early function, "dev" matches neither special name and lands in the default
    // logger. Under the capture function, it lands in the captured logger.
    static const std::string kDev{"dev"};
    return log_at(LogLevel::error, kDev);
}

} // namespace kestrun::logging
