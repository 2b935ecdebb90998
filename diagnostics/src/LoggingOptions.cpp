/*
 * Builds the logging setup from three sources: command-line options, the KVN_LOG_* environment
 * variables and the log.* debug options. The kestrun::diagnostics helpers read each source and
 * parse level and category texts. ConfigureLogging gathers them in the order command line,
 * environment, debug option. It takes the first usable level and the first non-empty category
 * text, then configures the default loggers, the fixed dev and failure categories, and finally the
 * listed categories. Debug options are read through FindLoadedDebugOption, so they count only
 * after LoadDebugOptions has run.
 */
#include <diagnostics/LoggingOptions.h>

#include <diagnostics/DebugOptions.h>

#include <kestrun/filesystem/Operations.h>
#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/LoggerSettings.h>

#include <system/ExecutablePath.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace po = boost::program_options;

namespace kestrun::diagnostics {

using namespace kestrun::logging;

namespace {

constexpr char kLevelOption[] = "log.level";
constexpr char kCategoriesOption[] = "log.categories";

std::string option_text(const po::variables_map& options, const char* name) {
    auto found = options.find(name);
    // An absent option gives an empty string, which the selection functions treat as not given.
    return found != options.end() ? found->second.as<std::string>() : std::string();
}

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool starts_with_plus(const std::string& text) {
    return !text.empty() && text.front() == '+';
}

// The parts of one category item "name[=[+]level][>target]".
struct ItemParts {
    std::string name;
    std::string levelText; // with its '+', without the '='
    std::string target;    // without the '>'
};

bool is_level_word(std::string_view word) {
    for (std::string_view level : {"error", "warn", "warning", "info", "debug", "off"}) {
        if (word == level) {
            return true;
        }
    }
    return false;
}

// Splits an item by hand in one pass (a regular expression recurses once per character and
// overflows the stack on a long item). The name is a non-empty run without '>' and '='; the
// level, when given, is one of the level words; the target, when given, is not empty and holds
// no line break. Anything else is no item.
estd::optional<ItemParts> split_category_item(std::string_view piece) {
    // find_first_of returns npos when neither character occurs, and min turns that into the full
    // length, so the whole piece becomes the name.
    const size_t nameEnd = std::min(piece.find_first_of(">="), piece.size());
    // An empty piece, or one starting with > or =, is no item.
    if (nameEnd == 0) {
        return estd::nullopt;
    }
    ItemParts parts;
    parts.name = std::string(piece.substr(0, nameEnd));
    std::string_view rest = piece.substr(nameEnd);
    if (!rest.empty() && rest.front() == '=') {
        // Example: for rest "=+debug>[2]" levelEnd is 7, levelText is +debug and the word checked
        // is debug.
        const size_t levelEnd = std::min(rest.find('>'), rest.size());
        const std::string_view levelText = rest.substr(1, levelEnd - 1);
        const std::string_view word =
            !levelText.empty() && levelText.front() == '+' ? levelText.substr(1) : levelText;
        // Level words match case-sensitively, and an empty level as in "net=" fails, so the whole
        // piece is dropped.
        if (!is_level_word(word)) {
            return estd::nullopt;
        }
        parts.levelText = std::string(levelText);
        rest = rest.substr(levelEnd);
    }
    if (!rest.empty()) {
        // rest starts with '>' here.
        const std::string_view target = rest.substr(1);
        if (target.empty() || target.find_first_of("\r\n") != std::string_view::npos) {
            return estd::nullopt;
        }
        parts.target = std::string(target);
    }
    return parts;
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

// Exact, case-sensitive matches only; warning means the same as warn.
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

// Empty or unknown texts are skipped, so a bad command-line level falls through to the environment
// and then to the debug option; if none parses, info is used.
LogLevel first_log_level(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (estd::optional<LogLevel> level = parse_log_level(text); level.has_value()) {
            return level.value();
        }
    }
    return LogLevel::info;
}

std::vector<CategoryItem> parse_log_categories(const std::string& text) {
    std::vector<std::string> pieces;
    // Empty pieces from doubled or trailing commas fail split_category_item and are dropped.
    boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(","));

    std::vector<CategoryItem> items;
    for (const std::string& piece : pieces) {
        estd::optional<ItemParts> parts = split_category_item(piece);
        if (!parts.has_value()) {
            continue;
        }
        CategoryItem item;
        item.name = std::move(parts.value().name);
        std::string levelText = std::move(parts.value().levelText);
        const std::string target = std::move(parts.value().target);

        // Example: "+net=debug>[2]" gives net at debug level to both stdout and stderr;
        // "audio>audio.log" gives audio at info level to the file audio.log.
        item.toStdout =
            starts_with_plus(item.name) || starts_with_plus(levelText) || target == "[1]";
        item.toStderr = target == "[2]";
        item.toSyslog = target == "SYSLOG";
        // With no target, item.file is set to the empty string.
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
        // The first non-empty text is used alone, even if none of its items parse; later sources
        // are not merged in.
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
    // The debug option's whole raw value is used, not its first comma-separated value;
    // log.ToSyslog and log.ToStdout count by presence alone.
    const std::string debugLevel = levelOption.found ? levelOption.entry->value : std::string();
    const bool toSyslog = FindLoadedDebugOption("log.ToSyslog").found;
    const bool toStdout = FindLoadedDebugOption("log.ToStdout").found;

    const logging::LogLevel level =
        kestrun::diagnostics::first_log_level({kestrun::diagnostics::option_log_level(options),
                                               kestrun::diagnostics::env_log_level(), debugLevel});

    logging::configure_default_loggers(logging::make_logger_setting_list(
        LoggerSetting::File, logFilePath.u8string(), LoggerSetting::ToStdout, toStdout,
        LoggerSetting::Level, level, LoggerSetting::ToSyslog, toSyslog));

    // Inside a development tree the dev category always writes to stdout at debug level.
    const bool devTree = IsInDevelopmentTree();
    logging::configure_category(
        "dev", logging::make_logger_setting_list(
                   LoggerSetting::ToStdout, devTree || toStdout, LoggerSetting::Level,
                   devTree ? logging::LogLevel::debug : logging::LogLevel::info,
                   LoggerSetting::ToSyslog, toSyslog));
    // The failure category writes to stdout at debug level whatever the other settings say.
    logging::configure_category(
        "failure", logging::make_logger_setting_list(LoggerSetting::ToStdout, true,
                                                     LoggerSetting::Level, logging::LogLevel::debug,
                                                     LoggerSetting::ToSyslog, toSyslog));

    const DebugOptionLookup categoriesOption = FindLoadedDebugOption("log.categories");
    const std::string debugCategories =
        categoriesOption.found ? categoriesOption.entry->value : std::string();
    // Listed categories are configured after dev and failure, so an item with either name is
    // applied last.
    kestrun::diagnostics::configure_categories(kestrun::diagnostics::select_log_categories(
        {kestrun::diagnostics::option_log_categories(options),
         kestrun::diagnostics::env_log_categories(), debugCategories}));
}
