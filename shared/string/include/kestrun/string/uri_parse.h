#pragma once
// Reads a URI (RFC 3986: a scheme is required) into its parts as written, without decoding.
// Decoding is percent_decode's job; composing is UriBuilder's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun::string {

class ParsedUri {
public:
    // The scheme as written (never empty).
    std::string_view scheme() const { return part(mScheme); }
    // "//" follows the scheme's colon, even when the authority itself is empty.
    bool has_authority() const { return mAuthority.present; }
    std::string_view authority() const { return part(mAuthority); }
    // The path as written; may be empty.
    std::string_view path() const { return part(mPath); }
    // A "?" is present, even when nothing follows it.
    bool has_query() const { return mQuery.present; }
    std::string_view query() const { return part(mQuery); }
    // A "#" is present, even when nothing follows it.
    bool has_fragment() const { return mFragment.present; }
    std::string_view fragment() const { return part(mFragment); }

    // The whole URI as parsed, without the blanks around it.
    const std::string& text() const { return mText; }

private:
    friend std::optional<ParsedUri> parse_uri(std::string_view text);

    // Offsets rather than pointers, so that copies stay valid.
    struct Range {
        std::size_t first = 0;
        std::size_t size = 0;
        bool present = false;
    };

    std::string_view part(const Range& range) const {
        return std::string_view(mText).substr(range.first, range.size);
    }

    std::string mText;
    Range mScheme;
    Range mAuthority;
    Range mPath;
    Range mQuery;
    Range mFragment;
};

// The parts of `text`, ignoring ASCII white space before and after it; nothing when the rest is
// not a URI.
std::optional<ParsedUri> parse_uri(std::string_view text);

} // namespace kestrun::string
