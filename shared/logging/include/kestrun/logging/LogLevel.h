#pragma once
// Level numbers. Log lines are taken at spdlog's numbers (0 trace ... 6 off, callers pass 1 to 4);
// options and settings speak LogLevel, whose numbers differ.

#include <cstdint>

namespace kestrun::logging {

enum class LogLevel : std::int32_t {
    off = 0,
    debug = 1,
    info = 2,
    warn = 3,
    error = 4,
};

// spdlog's level numbers as the entry functions take them.
inline constexpr int kSpdlogTrace = 0;
inline constexpr int kSpdlogDebug = 1;
inline constexpr int kSpdlogInfo = 2;
inline constexpr int kSpdlogWarn = 3;
inline constexpr int kSpdlogError = 4;
inline constexpr int kSpdlogCritical = 5;
inline constexpr int kSpdlogOff = 6;

// off -> 6, info -> 2, warn -> 3, error -> 4; anything else (debug included) -> 1.
constexpr int to_spdlog_level(LogLevel level) {
    switch (level) {
    case LogLevel::off:
        return kSpdlogOff;
    case LogLevel::info:
        return kSpdlogInfo;
    case LogLevel::warn:
        return kSpdlogWarn;
    case LogLevel::error:
        return kSpdlogError;
    default:
        return kSpdlogDebug;
    }
}

} // namespace kestrun::logging
