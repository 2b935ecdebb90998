/*
 * Assembles URI text from parts kept as separate strings. set_path and add_query_item
 * percent-encode their input through UriTextBuffer, while the raw variants store it unchanged.
 * to_string joins scheme, authority, path, query and fragment with their delimiters, and query
 * items accumulate across calls, joined with '&'.
 */
#include <kestrun/string/uri_builder.h>

#include <kestrun/string/uri_text_buffer.h>

namespace kestrun::string {

UriBuilder& UriBuilder::set_scheme(std::string_view text) {
    scheme.assign(text);
    return *this;
}

UriBuilder& UriBuilder::set_path(std::string_view text) {
    if (text.empty()) {
        path.clear();
        return *this;
    }
    // Twice the input length is only a size hint; UriTextBuffer grows when escapes need more room.
    UriTextBuffer buffer(2 * text.size());
    // A path beginning with "//" would read as an authority.
    if (text.starts_with("//")) {
        // Only the second slash is escaped: "//x/y" becomes "/%2fx/y".
        buffer.append("/%2f");
        text.remove_prefix(2);
    }
    // '?' is encoded and '=' is kept, so "a?b=c" becomes "a%3Fb=c". '#', '&', space and '%' are
    // encoded by the table.
    buffer.append_encoded(text, true, false);
    path = buffer.str();
    return *this;
}

UriBuilder& UriBuilder::set_raw_path(std::string_view text) {
    path.assign(text);
    return *this;
}

UriBuilder& UriBuilder::add_query_item(std::string_view key, std::string_view value) {
    UriTextBuffer buffer(2 * (key.size() + value.size()));
    if (!query.empty()) {
        buffer.append('&');
    }
    // In keys and values '=' is encoded and '?' is kept, so key "a=b" with value "x&y" becomes
    // "a%3Db=x%26y". An empty value writes the key alone, with no '='.
    buffer.append_encoded(key, false, true);
    if (!value.empty()) {
        buffer.append('=');
        buffer.append_encoded(value, false, true);
    }
    query += buffer.str();
    return *this;
}

// Key and value are copied into the query text as they are, including any '&', '=' or '#' they
// contain.
UriBuilder& UriBuilder::add_raw_query_item(std::string_view key, std::string_view value) {
    UriTextBuffer buffer(key.size() + value.size() + 2);
    if (!query.empty()) {
        buffer.append('&');
    }
    buffer.append(key);
    if (!value.empty()) {
        buffer.append('=');
        buffer.append(value);
    }
    query += buffer.str();
    return *this;
}

std::string UriBuilder::to_string() const {
    // The extra 5 covers ':', "//", '?' and '#'.
    UriTextBuffer buffer(scheme.size() + authority.size() + path.size() + query.size() +
                         fragment.size() + 5);
    if (!scheme.empty()) {
        buffer.append(scheme);
        buffer.append(':');
    }
    // The authority is appended whether or not has_authority is set; only the "//" depends on that
    // flag.
    if (has_authority) {
        buffer.append("//");
    }
    buffer.append(authority);
    buffer.append(path);
    if (!query.empty()) {
        buffer.append('?');
        buffer.append(query);
    }
    if (!fragment.empty()) {
        buffer.append('#');
        buffer.append(fragment);
    }
    return buffer.str();
}

} // namespace kestrun::string
