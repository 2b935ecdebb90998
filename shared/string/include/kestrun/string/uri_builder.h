#pragma once
// Composes URI texts in UTF-8 from their parts. The fields may also be set directly; path and
// query are stored encoded, ready to be joined.

#include <string>
#include <string_view>

namespace kestrun::string {

struct UriBuilder {
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
    bool has_authority = false;

    UriBuilder& set_scheme(std::string_view text);
    UriBuilder& set_path(std::string_view text);
    UriBuilder& set_raw_path(std::string_view text);
    UriBuilder& add_query_item(std::string_view key, std::string_view value);
    UriBuilder& add_raw_query_item(std::string_view key, std::string_view value);

    std::string to_string() const;
};

} // namespace kestrun::string
