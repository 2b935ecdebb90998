/*
 * Builds one log line inside a LogLine and writes it to its logger when the LogLine is destroyed
 * or assigned over. A LogLine without a logger holds no state and ignores everything streamed into
 * it. The stream operators append plain text, numbers formatted by fmt, and UTF-16 converted to
 * UTF-8 one chunk at a time. RadixInteger and FloatFormat values are formatted with snprintf.
 * Errors from spdlog during the write are reported on std::clog instead of propagating, because
 * emit is noexcept and runs from the destructor.
 */
#include <kestrun/logging/LogLine.h>

#include <kestrun/string/conversion.h>

#include <spdlog/logger.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

namespace kestrun::logging {

namespace {

template <typename Number>
LogLine& append_number(LogLine& line, Number value) {
    if (line) {
        fmt::format_to(fmt::appender(line.buffer()), FMT_STRING("{}"), value);
    }
    return line;
}

} // namespace

LogLine::LogLine(std::shared_ptr<spdlog::logger> logger, int level) {
    if (logger) {
        // State is allocated only when a logger is given, so a discarded line allocates nothing.
        state_ = std::make_unique<State>();
        state_->logger = std::move(logger);
        state_->level = level;
    }
}

LogLine::~LogLine() {
    emit();
}

LogLine& LogLine::operator=(LogLine&& other) noexcept {
    if (this != &other) {
        // The text gathered so far is written before the other line's state is taken; without
        // this, it would be lost.
        emit();
        state_ = std::move(other.state_);
    }
    return *this;
}

void LogLine::emit() noexcept {
    // A moved-from line has a null state_, so each line is logged at most once.
    if (!state_ || !state_->logger) {
        return;
    }
    const spdlog::string_view_t text(state_->text.data(), state_->text.size());
    // Only spdlog_ex is caught. The fallback output is wrapped in its own try, so that nothing
    // escapes the noexcept.
    try {
        state_->logger->log(spdlog::source_loc{},
                            static_cast<spdlog::level::level_enum>(state_->level), text);
    } catch (const spdlog::spdlog_ex& error) {
        try {
            std::clog << "Couldn't log: " << error.what() << std::endl
                      << "     [" << std::string_view(text.data(), text.size()) << "]";
        } catch (...) {
        }
    }
}

LogLine& operator<<(LogLine& line, const char* text) {
    if (line) {
        if (!text) {
            text = "(null)";
        }
        line.append(text, std::strlen(text));
    }
    return line;
}

LogLine& operator<<(LogLine& line, const std::string& text) {
    line.append(text.data(), text.size());
    return line;
}

LogLine& operator<<(LogLine& line, std::string_view text) {
    line.append(text.data(), text.size());
    return line;
}

LogLine& operator<<(LogLine& line, int value) {
    return append_number(line, value);
}

LogLine& operator<<(LogLine& line, unsigned int value) {
    return append_number(line, value);
}

LogLine& operator<<(LogLine& line, long value) {
    return append_number(line, value);
}

LogLine& operator<<(LogLine& line, unsigned long value) {
    return append_number(line, value);
}

LogLine& operator<<(LogLine& line, long long value) {
    return append_number(line, value);
}

LogLine& operator<<(LogLine& line, unsigned long long value) {
    return append_number(line, value);
}

LogLine& operator<<(LogLine& line, float value) {
    return append_number(line, value);
}

LogLine& operator<<(LogLine& line, std::u16string_view text) {
    if (!line) {
        return line;
    }
    const char16_t* position = text.data();
    const char16_t* const end = position + text.size();
    while (position < end) {
        // Each pass converts as much of the remaining text as fits in one chunk buffer and appends
        // result.count bytes.
        char chunk[kestrun::string::utf8_chunk_size];
        const auto result = kestrun::string::utf16_to_utf8_chunk(chunk, position, end);
        line.append(chunk, result.count);
        if (result.next == position) {
            break; // no progress: never spin
        }
        position = result.next;
    }
    return line;
}

LogLine& operator<<(LogLine& line, const RadixInteger& value) {
    if (line) {
        // The buffer is zero-filled so strnlen finds an end even when format writes nothing, as it
        // does for an unsupported radix.
        char buffer[64] = {};
        value.format(buffer, sizeof buffer);
        line.append(buffer, ::strnlen(buffer, sizeof buffer));
    }
    return line;
}

void RadixInteger::format(char* buffer, std::size_t size) const {
    struct Widened {
        bool isSigned;
        unsigned long long bits;
    };
    Widened widened;
    if (const auto* number = estd::get_if<std::int32_t>(&value)) {
        // Signed values are sign-extended to 64 bits, so octal and hex print the two's-complement
        // pattern. For example, int32 -1 with radix 16 gives ffffffffffffffff.
        widened = {true, static_cast<unsigned long long>(static_cast<long long>(*number))};
    } else if (const auto* number = estd::get_if<std::uint32_t>(&value)) {
        widened = {false, *number};
    } else if (const auto* number = estd::get_if<std::int64_t>(&value)) {
        widened = {true, static_cast<unsigned long long>(static_cast<long long>(*number))};
    } else {
        widened = {false, estd::get<std::uint64_t>(value)}; // throws when empty
    }
    switch (radix) {
    case 8:
        std::snprintf(buffer, size, "%llo", widened.bits);
        break;
    case 10:
        if (widened.isSigned) {
            // Casting the bits back recovers the signed value, so -1 prints as -1 in decimal.
            std::snprintf(buffer, size, "%lld", static_cast<long long>(widened.bits));
        } else {
            std::snprintf(buffer, size, "%llu", widened.bits);
        }
        break;
    case 16:
        std::snprintf(buffer, size, "%llx", widened.bits);
        break;
    // Any other radix leaves the buffer as it was.
    default:
        break;
    }
}

void FloatFormat::format(char* buffer, std::size_t size) const {
    static constexpr const char* kDefaultFormats[] = {"%f", "%e", "%g"};
    static constexpr const char* kPrecisionFormats[] = {"%.*f", "%.*e", "%.*g"};
    // style indexes both format tables: 0 is fixed, 1 is exponent and 2 is general. Any other
    // value writes nothing.
    if (style < 0 || style > 2) {
        return;
    }
    if (precision < 0) {
        std::snprintf(buffer, size, kDefaultFormats[style], value);
    } else {
        // Precision is capped at 32. For example, precision 50 with style 0 prints like %.32f with
        // precision 32.
        std::snprintf(buffer, size, kPrecisionFormats[style], std::min(precision, 32), value);
    }
}

} // namespace kestrun::logging
