// Taking a URI text apart: every part is a piece of the text, in order, and the parts of an
// accepted text are accepted again when the text is parsed a second time.

#include <kestrun/string/uri_parse.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using kestrun::string::parse_uri;
using kestrun::string::ParsedUri;

namespace {

// The part lies inside the parsed text, at or after `from`; answers where it ends.
std::size_t CheckPart(const ParsedUri& uri, std::string_view part, std::size_t from) {
    const std::string_view all(uri.text());
    const std::size_t first =
        part.empty() ? from : static_cast<std::size_t>(part.data() - all.data());
    if (!part.empty() &&
        (part.data() < all.data() || first < from || first + part.size() > all.size())) {
        std::abort();
    }
    return first + part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<ParsedUri> uri = parse_uri(text);
    if (!uri) {
        return 0;
    }
    if (uri->scheme().empty()) {
        std::abort();
    }
    std::size_t at = CheckPart(*uri, uri->scheme(), 0);
    at = CheckPart(*uri, uri->authority(), at);
    at = CheckPart(*uri, uri->path(), at);
    at = CheckPart(*uri, uri->query(), at);
    CheckPart(*uri, uri->fragment(), at);

    const std::optional<ParsedUri> again = parse_uri(uri->text());
    if (!again || again->text() != uri->text() || again->path() != uri->path() ||
        again->fragment() != uri->fragment()) {
        std::abort();
    }
    ParsedUri copy = *uri;
    (void)copy.query();
    return 0;
}
