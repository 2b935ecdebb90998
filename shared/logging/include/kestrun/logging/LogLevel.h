#pragma once
// The one level type. Options and settings speak LogLevel's numbers; the entry function takes
// spdlog's own level numbers (spdlog::level::level_enum), which only to_spdlog_level produces.

#include <cstdint>

namespace kestrun::logging {

enum class LogLevel : std::int32_t {
    off = 0,
    debug = 1,
    info = 2,
    warn = 3,
    error = 4,
};

// spdlog's number of the level: off -> 6 (off), info -> 2, warn -> 3, error -> 4; anything else
// (debug included) -> 1 (debug).
constexpr int to_spdlog_level(LogLevel level) {
    switch (level) {
    case LogLevel::off:
        return 6;
    case LogLevel::info:
        return 2;
    case LogLevel::warn:
        return 3;
    case LogLevel::error:
        return 4;
    default:
        return 1;
    }
}

} // namespace kestrun::logging
