#include <platform/ErrorText.h>

#include <cstring>

namespace platform {

std::optional<std::string> SystemErrorText(int code) {
    // strerror_r invents "Unknown error N" for values it does not know; those have no name.
    if (::strerrorname_np(code) == nullptr) {
        return std::nullopt;
    }
    char buffer[256];
    // The GNU form returns either the buffer or a static text.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return std::string(text);
}

} // namespace platform
