#pragma once
// One log line: taken from the entry function at a level and in a category, filled through the
// inserters, written when it goes out of scope. Whether it is active is decided when it is taken.

#include <kestrun/logging/RadixInteger.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace spdlog {
class logger;
}

namespace kestrun::logging {

class LogLine {
public:
    static constexpr std::size_t kInlineText = 500;
    using Buffer = fmt::basic_memory_buffer<char, kInlineText>;

    struct State {
        std::shared_ptr<spdlog::logger> logger;
        Buffer text;
        std::int32_t level = 0;
    };

    // An inactive line.
    LogLine() noexcept = default;
    // An active line when `logger` is not empty.
    LogLine(std::shared_ptr<spdlog::logger> logger, int level);
    ~LogLine();

    LogLine(LogLine&& other) noexcept = default;
    // The line being replaced is written first, so its text is not lost.
    LogLine& operator=(LogLine&& other) noexcept;
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    explicit operator bool() const noexcept { return state_ && state_->logger; }

    // Only on an active line.
    Buffer& buffer() noexcept { return state_->text; }
    // The text so far; empty for an inactive line.
    std::string_view text() const noexcept {
        return state_ ? std::string_view(state_->text.data(), state_->text.size())
                      : std::string_view();
    }
    int level() const noexcept { return state_ ? state_->level : 0; }

    void append(const char* data, std::size_t size) {
        if (*this) {
            state_->text.append(data, data + size);
        }
    }

private:
    void emit() noexcept;

    std::unique_ptr<State> state_;
};

LogLine& operator<<(LogLine& line, const char* text);
LogLine& operator<<(LogLine& line, const std::string& text);
LogLine& operator<<(LogLine& line, std::string_view text);
LogLine& operator<<(LogLine& line, int value);
LogLine& operator<<(LogLine& line, unsigned int value);
LogLine& operator<<(LogLine& line, long value);
LogLine& operator<<(LogLine& line, unsigned long value);
LogLine& operator<<(LogLine& line, long long value);
LogLine& operator<<(LogLine& line, unsigned long long value);
LogLine& operator<<(LogLine& line, float value);
// UTF-16 text, converted to UTF-8 chunk by chunk without allocating.
LogLine& operator<<(LogLine& line, std::u16string_view text);
LogLine& operator<<(LogLine& line, const RadixInteger& value);

// Appends whatever a standard output stream writes for `value`.
template <typename T>
void AppendStreamedValueToLogLine(LogLine& line, const T& value) {
    if (!line) {
        return;
    }
    std::ostringstream stream;
    stream << value;
    const std::string text = stream.str();
    line.append(text.data(), text.size());
}

// An enumeration without its own inserter is written as its integer value.
template <typename Enum>
requires std::is_enum_v<Enum> LogLine& operator<<(LogLine& line, Enum value) {
    // Unary plus keeps a char-sized underlying type from being written as a character.
    AppendStreamedValueToLogLine(line, +static_cast<std::underlying_type_t<Enum>>(value));
    return line;
}

} // namespace kestrun::logging
