// Percent-decoding and composing URI texts: the first line is decoded, the lines after it are
// scheme, path and query items of a composed URI.

#include <kestrun/string/uri_builder.h>
#include <kestrun/string/uri_decode.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace kestrun::string;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (std::string_view rest = text;;) {
        const size_t newline = rest.find('\n');
        lines.push_back(rest.substr(0, newline));
        if (newline == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(newline + 1);
    }
    percent_decode(text);
    percent_decode(lines[0]);

    UriBuilder builder;
    builder.set_scheme(lines[0]);
    if (lines.size() > 1) {
        builder.set_path(lines[1]);
        percent_decode(builder.path);
    }
    for (size_t i = 2; i + 1 < lines.size(); i += 2) {
        builder.add_query_item(lines[i], lines[i + 1]);
    }
    builder.to_string();
    return 0;
}
