/*
 * Validates text as an absolute URI with uriparser and then records where each component lies in a
 * stored copy of the text. Leading and trailing ASCII whitespace is removed first; empty text or a
 * reference without a scheme gives nullopt. The offsets come from scanning the copy for delimiters
 * rather than from uriparser's result, which is freed inside is_uri.
 */
#include <kestrun/string/uri_parse.h>

#include <uriparser/Uri.h>

#include <algorithm>

namespace kestrun::string {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// uriparser accepts any URI reference; only one with a scheme is a URI.
bool is_uri(std::string_view text) {
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) !=
        URI_SUCCESS) {
        return false;
    }
    const bool hasScheme = uri.scheme.first != nullptr;
    uriFreeUriMembersA(&uri);
    return hasScheme;
}

} // namespace

std::optional<ParsedUri> parse_uri(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty() || !is_uri(text)) {
        return std::nullopt;
    }
    // A valid URI splits unambiguously at the first ':', then "//" and the first '/', '?' or
    // '#', then the first '?' or '#', then the first '#'.
    ParsedUri uri;
    uri.mText.assign(text);
    // Offsets refer to mText, so all views the stored copy, not the caller's text.
    const std::string_view all(uri.mText);

    // The scheme confirmed by uriparser ends at the first ':', so find cannot return npos here.
    const std::size_t colon = all.find(':');
    uri.mScheme = {0, colon, true};
    std::size_t position = colon + 1;

    if (all.substr(position).starts_with("//")) {
        position += 2;
        const std::size_t end = std::min(all.find_first_of("/?#", position), all.size());
        uri.mAuthority = {position, end - position, true};
        position = end;
    }

    const std::size_t pathEnd = std::min(all.find_first_of("?#", position), all.size());
    uri.mPath = {position, pathEnd - position, true};
    position = pathEnd;

    // Query and fragment offsets skip their delimiter. The path is always recorded, even when
    // empty, while an absent query or fragment is left as ParsedUri's default.
    if (position < all.size() && all[position] == '?') {
        const std::size_t end = std::min(all.find('#', position), all.size());
        uri.mQuery = {position + 1, end - position - 1, true};
        position = end;
    }
    if (position < all.size() && all[position] == '#') {
        uri.mFragment = {position + 1, all.size() - position - 1, true};
    }
    return uri;
}

} // namespace kestrun::string
