#include <diagnostics/LoggingOptions.h>

#include <diagnostics/DebugOptions.h>

#include <kestrun/filesystem/Operations.h>
#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/LoggerSettings.h>

#include <system/ExecutablePath.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <cstdlib>
#include <regex>
#include <system_error>

namespace po = boost::program_options;

namespace kestrun::diagnostics {

using namespace kestrun::logging;

namespace {

constexpr char kLevelOption[] = "log.level";
constexpr char kCategoriesOption[] = "log.categories";

std::string option_text(const po::variables_map& options, const char* name) {
    auto found = options.find(name);
    return found != options.end() ? found->second.as<std::string>() : std::string();
}

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool starts_with_plus(const std::string& text) {
    return !text.empty() && text.front() == '+';
}

} // namespace

po::options_description logging_options_description() {
    po::options_description description("Logging options", 80, 40);
    description.add_options()(
        kLevelOption, po::value<std::string>(),
        "Sets the log-level.  Possible values are: debug, info, warn, error, off")(
        kCategoriesOption, po::value<std::string>(),
        "Configuration of additional logging categories");
    return description;
}

std::string option_log_level(const po::variables_map& options) {
    return option_text(options, kLevelOption);
}

std::string option_log_categories(const po::variables_map& options) {
    return option_text(options, kCategoriesOption);
}

std::string env_log_level() {
    return env_text("KVN_LOG_LEVEL");
}

std::string env_log_categories() {
    return env_text("KVN_LOG_CATEGORIES");
}

estd::optional<LogLevel> parse_log_level(std::string_view text) {
    if (text == "debug") {
        return LogLevel::debug;
    }
    if (text == "info") {
        return LogLevel::info;
    }
    if (text == "warn" || text == "warning") {
        return LogLevel::warn;
    }
    if (text == "error") {
        return LogLevel::error;
    }
    if (text == "off") {
        return LogLevel::off;
    }
    return estd::nullopt;
}

LogLevel first_log_level(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (estd::optional<LogLevel> level = parse_log_level(text); level.has_value()) {
            return level.value();
        }
    }
    return LogLevel::info;
}

std::vector<CategoryItem> parse_log_categories(const std::string& text) {
    static const std::regex kItem("([^>=]+)(=\\+?(error|warn|warning|info|debug|off))?(>.+)?",
                                  std::regex::ECMAScript);
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(","));

    std::vector<CategoryItem> items;
    for (const std::string& piece : pieces) {
        std::smatch match;
        if (!std::regex_match(piece, match, kItem)) {
            continue;
        }
        CategoryItem item;
        item.name = match[1].str();
        std::string levelText = match[2].matched ? match[2].str().substr(1) : std::string();
        const std::string target = match[4].matched ? match[4].str().substr(1) : std::string();

        item.toStdout =
            starts_with_plus(item.name) || starts_with_plus(levelText) || target == "[1]";
        item.toStderr = target == "[2]";
        item.toSyslog = target == "SYSLOG";
        if (target != "[1]" && target != "[2]" && target != "SYSLOG") {
            item.file = target;
        }
        if (starts_with_plus(levelText)) {
            levelText.erase(0, 1);
        }
        if (starts_with_plus(item.name)) {
            item.name.erase(0, 1);
        }
        item.level = parse_log_level(levelText).value_or(LogLevel::info);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<CategoryItem> select_log_categories(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (!text.empty()) {
            return parse_log_categories(text);
        }
    }
    return {};
}

void configure_categories(const std::vector<CategoryItem>& items) {
    for (const CategoryItem& item : items) {
        configure_category(item.name,
                           make_logger_setting_list(
                               LoggerSetting::ToStdout, item.toStdout, LoggerSetting::ToStderr,
                               item.toStderr, LoggerSetting::ToSyslog, item.toSyslog,
                               LoggerSetting::Level, item.level, LoggerSetting::File, item.file));
    }
}

} // namespace kestrun::diagnostics

namespace {

bool IsInDevelopmentTree() {
    return !FindDevelopmentTreeRoot(GetExecutablePath()).empty();
}

} // namespace

void ConfigureLogging(const po::variables_map& options,
                      const kestrun::filesystem::path& logFilePath) {
    namespace logging = kestrun::logging;
    using logging::LoggerSetting;

    if (!logFilePath.empty()) {
        // A folder that cannot be made shows up as the file sink's own error.
        std::error_code ignored;
        kestrun::filesystem::create_directories(logFilePath.parent_path(), ignored);
    }

    const DebugOptionLookup levelOption = FindLoadedDebugOption("log.level");
    const std::string debugLevel = levelOption.found ? levelOption.entry->value : std::string();
    const bool toSyslog = FindLoadedDebugOption("log.ToSyslog").found;
    const bool toStdout = FindLoadedDebugOption("log.ToStdout").found;

    const logging::LogLevel level =
        kestrun::diagnostics::first_log_level({kestrun::diagnostics::option_log_level(options),
                                               kestrun::diagnostics::env_log_level(), debugLevel});

    logging::configure_default_loggers(logging::make_logger_setting_list(
        LoggerSetting::File, logFilePath.u8string(), LoggerSetting::ToStdout, toStdout,
        LoggerSetting::Level, level, LoggerSetting::ToSyslog, toSyslog));

    const bool devTree = IsInDevelopmentTree();
    logging::configure_category(
        "dev", logging::make_logger_setting_list(
                   LoggerSetting::ToStdout, devTree || toStdout, LoggerSetting::Level,
                   devTree ? logging::LogLevel::debug : logging::LogLevel::info,
                   LoggerSetting::ToSyslog, toSyslog));
    logging::configure_category(
        "failure", logging::make_logger_setting_list(LoggerSetting::ToStdout, true,
                                                     LoggerSetting::Level, logging::LogLevel::debug,
                                                     LoggerSetting::ToSyslog, toSyslog));

    const DebugOptionLookup categoriesOption = FindLoadedDebugOption("log.categories");
    const std::string debugCategories =
        categoriesOption.found ? categoriesOption.entry->value : std::string();
    kestrun::diagnostics::configure_categories(kestrun::diagnostics::select_log_categories(
        {kestrun::diagnostics::option_log_categories(options),
         kestrun::diagnostics::env_log_categories(), debugCategories}));
}
