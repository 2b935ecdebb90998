/*
 * Describes a logger's settings both as a plain record and as a list of key and value entries
 * whose values sit in a variant; make_logger_settings turns a list into a record.
 * make_logger_setting_list builds such a list from alternating keys and values, converting each
 * value through to_setting_value. LogLevel values travel as their int32 number.
 */
#pragma once
// Keyed logger settings and the record they make.

#include <kestrun/estd/variant.h>
#include <kestrun/logging/ILogLines.h>
#include <kestrun/logging/LogLevel.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrun::logging {

enum class LoggerSetting : std::int32_t {
    File = 0,
    ToStdout = 1,
    ToStderr = 2,
    ToSyslog = 3,
    Level = 4,
    Truncate = 5,
    MaxFileSize = 6,
    Pattern = 7,
    UseDefaultFile = 8,
    Stream = 9,
    Lines = 10,
};

inline constexpr char kDefaultLogPattern[] = "%Y-%m-%dT%T.%f: %l: %v";
// 10485760 bytes is 10 × 1024 × 1024, that is 10 MiB.
inline constexpr std::uint64_t kDefaultMaxLogFileSize = 10485760;

struct LoggerSettings {
    std::string File;
    bool ToStdout = false;
    bool ToStderr = false;
    bool ToSyslog = false; // kept; no system-log sink exists
    LogLevel Level = LogLevel::info;
    bool Truncate = false;
    std::uint64_t MaxFileSize = kDefaultMaxLogFileSize; // 0: no size check
    std::string Pattern = kDefaultLogPattern;
    bool UseDefaultFile = true;
    std::ostream* Stream = nullptr;
    std::shared_ptr<ILogLines> Lines;
};

using LoggerSettingValue = estd::variant<bool, std::uint64_t, std::int32_t, std::string,
                                         std::ostream*, std::shared_ptr<ILogLines>>;

struct LoggerSettingEntry {
    LoggerSetting key;
    LoggerSettingValue value;
};

using LoggerSettingList = std::vector<LoggerSettingEntry>;

// Defaults, then each entry in order (a later entry for a key wins). An entry whose value is not
// of its key's type throws estd::bad_variant_access.
LoggerSettings make_logger_settings(const LoggerSettingList& list);

namespace detail {

// For a LogLevel argument, overload resolution prefers this non-template over the template below,
// so levels are stored as their int32 number and need no variant alternative of their own.
inline LoggerSettingValue to_setting_value(LogLevel level) {
    return static_cast<std::int32_t>(level);
}

template <typename Value>
LoggerSettingValue to_setting_value(Value&& value) {
    return LoggerSettingValue(std::forward<Value>(value));
}

inline void append_logger_settings(LoggerSettingList&) {}

// Takes one key and value pair per call and recurses on the rest; the empty overload above ends
// the recursion.
template <typename Value, typename... Rest>
void append_logger_settings(LoggerSettingList& list, LoggerSetting key, Value&& value,
                            Rest&&... rest) {
    list.push_back({key, to_setting_value(std::forward<Value>(value))});
    append_logger_settings(list, std::forward<Rest>(rest)...);
}

} // namespace detail

// make_logger_setting_list(LoggerSetting::Level, LogLevel::debug, LoggerSetting::File, path, ...)
template <typename... Args>
LoggerSettingList make_logger_setting_list(Args&&... args) {
    // An odd argument count fails to compile instead of leaving a key without a value.
    static_assert(sizeof...(Args) % 2 == 0, "settings come as (key, value) pairs");
    LoggerSettingList list;
    list.reserve(sizeof...(Args) / 2);
    detail::append_logger_settings(list, std::forward<Args>(args)...);
    return list;
}

} // namespace kestrun::logging
