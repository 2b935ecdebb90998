/*
 * Decodes %XX escapes into single bytes and copies every other character unchanged, so '+' stays
 * '+'. Any '%' without two hex digits after it makes the result nullopt, so no half-decoded string
 * is returned.
 */
#include <kestrun/string/uri_decode.h>

namespace kestrun::string {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

estd::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            decoded.push_back(c);
            continue;
        }
        // Input with fewer than two characters after '%', such as "ab%4", fails here.
        if (text.size() - i < 3) {
            return estd::nullopt;
        }
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) {
            return estd::nullopt;
        }
        // Either hex case is accepted: "%4a" and "%4A" both give 0x4A. Decoded bytes are not
        // checked as UTF-8, and "%00" yields a zero byte.
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

} // namespace kestrun::string
