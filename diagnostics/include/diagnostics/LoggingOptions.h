#pragma once
// Where the logging configuration comes from: the command line, then the environment variables
// KVN_LOG_LEVEL and KVN_LOG_CATEGORIES, then the debug options "log.level", "log.categories",
// "log.ToStdout" and "log.ToSyslog".
//
// A categories text is a comma-separated list of items name[=level][>target]. A "+" before the
// name or the level also sends the category to the console; the target "[1]" is the console,
// "[2]" the standard error stream, "SYSLOG" the system-log flag, anything else a file of its own.
// Blanks are part of the name or the path. Items that do not fit are skipped silently.

#include <kestrun/estd/optional.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/logging/LogLevel.h>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kestrun::diagnostics {

using logging::LogLevel;

struct CategoryItem {
    std::string name;
    std::string file; // UTF-8; empty: no file of its own
    bool toStdout = false;
    bool toStderr = false;
    bool toSyslog = false;
    LogLevel level = LogLevel::info;
};

// "Logging options": "log.level" and "log.categories", each taking one text.
boost::program_options::options_description logging_options_description();

// The option's text, "" when it is absent.
std::string option_log_level(const boost::program_options::variables_map& options);
std::string option_log_categories(const boost::program_options::variables_map& options);

// The environment variable's text, "" when it is unset.
std::string env_log_level();
std::string env_log_categories();

// "debug", "info", "warn", "warning", "error", "off" (case matters); nothing for any other text.
estd::optional<LogLevel> parse_log_level(std::string_view text);

// The level of the first text that is a level word; info when none is.
LogLevel first_log_level(const std::vector<std::string>& texts);

std::vector<CategoryItem> parse_log_categories(const std::string& text);

// The items of the first non-empty text, even when none of them is valid.
std::vector<CategoryItem> select_log_categories(const std::vector<std::string>& texts);

// Configures each item's category in order; a later item for a name replaces an earlier one.
void configure_categories(const std::vector<CategoryItem>& items);

} // namespace kestrun::diagnostics

// Configures the default loggers with the log file, "dev", "failure" and the further categories
// from all sources. An empty path means no log file. The early in-memory log is no longer fed
// afterwards.
void ConfigureLogging(const boost::program_options::variables_map& options,
                      const kestrun::filesystem::path& logFilePath);
