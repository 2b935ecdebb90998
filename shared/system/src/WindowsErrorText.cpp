/*
 * Formats a code in decimal and eight-digit hex, then appends the platform's message text when
 * there is one, with trailing spaces removed.
 */
#include <system/WindowsErrorText.h>

#include <platform/ErrorText.h>

#include <fmt/format.h>

std::string windowsErrorText(uint32_t code) {
    std::string result = fmt::format("error {} (0x{:08x})", code, code);
    // Values beyond int's range are no errno values.
    if (code <= static_cast<uint32_t>(INT32_MAX)) {
        if (std::optional<std::string> text = platform::SystemErrorText(static_cast<int>(code))) {
            size_t last = text->find_last_not_of(' ');
            // All-space text becomes empty, but ": " is still appended.
            text->resize(last == std::string::npos ? 0 : last + 1);
            result += ": ";
            result += *text;
        }
    }
    return result;
}
