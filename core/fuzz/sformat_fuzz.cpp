// SFormat over arbitrary formats and arguments: the input's NUL bytes separate the format from
// its arguments.

#include <core/SFormat.h>
#include <core/TString.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const size_t formatEnd = rest.find('\0');
    // With no NUL, formatEnd is npos, so the whole input becomes the format and no arguments
    // follow.
    TFormatter formatter(TString::FromUtf8(rest.substr(0, formatEnd)));
    rest = formatEnd == std::string_view::npos ? std::string_view() : rest.substr(formatEnd + 1);
    int32_t number = 0;
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        const std::string_view argument = rest.substr(0, end);
        // Arguments alternate: pieces 0, 2, 4 go in as texts, pieces 1, 3, 5 as their length minus
        // 5, so "ab" gives -3.
        if (number++ % 2 == 0) {
            formatter.AddArgument(TString::FromUtf8(argument));
        } else {
            formatter.AddArgument(static_cast<int32_t>(argument.size()) - 5);
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // The text is discarded; the run only has to finish.
    SFormat(formatter);
    return 0;
}
