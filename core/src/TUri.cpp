/*
 * Holds a URI split into scheme, authority, path, query and fragment, and rebuilds its text from
 * those parts. SetText runs Parse, which splits at the first ':', then '#', then '?', then at the
 * authority's "//", and percent-decodes authority, path and fragment. Text runs Compose, which
 * percent-encodes those parts again as UTF-8 bytes. The query is stored and written back
 * undecoded. mFlags records whether an authority was present and whether the scheme is "file", and
 * SetText and assignment both empty mPairs.
 */
#include <core/TUri.h>

#include <core/TException.h>
#include <core/TStringBuilder.h>
#include <core/TStringConversions.h>

#include <kestrun/string/conversion.h>

#include <climits>
#include <string>
#include <string_view>

TLocalizedText TUri::sErrorInvalidURIEmptyScheme("TUri", "sErrorInvalidURIEmptyScheme");
TLocalizedText TUri::sErrorInvalidURIBrokenEncoding("TUri", "sErrorInvalidURIBrokenEncoding");
TLocalizedText TUri::sErrorCantAscendAboveRoot("TUri", "sErrorCantAscendAboveRoot");
TLocalizedText TUri::sErrorCantDescendIntoFile("TUri", "sErrorCantDescendIntoFile");
TLocalizedText TUri::sErrorCantDescendByAbsoluteSubPath("TUri",
                                                        "sErrorCantDescendByAbsoluteSubPath");
TLocalizedText TUri::sErrorCantHandleZeroInUri("TUri", "sErrorCantHandleZeroInUri");
TLocalizedText TUri::sErrorNotAFileURI("TUri", "sErrorNotAFileURI");

namespace {

const TString KDoubleSlash("//");
const TString KFileScheme("file");

[[noreturn]] void Throw(const TLocalizedText& text) {
    throw TException(text, KEmptyString, KEmptyString);
}

void AppendUtf8(std::string& bytes, std::u16string_view units) {
    if (!units.empty()) {
        bytes += kestrun::string::utf16_to_utf8(units.data(), units.data() + units.size());
    }
}

// Written as they are; '/' and '?' depend on the part.
bool IsKeptAsIs(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9')) {
        return true;
    }
    // Besides letters and digits, these punctuation bytes are written unescaped in every part.
    return std::string_view("!$&'()*+,-.:;=@[]_{|}~").find(static_cast<char>(byte)) !=
           std::string_view::npos;
}

TString Range(const TString& text, size_t begin, size_t end) {
    return text.SubString(static_cast<int32_t>(begin), static_cast<int32_t>(end - begin));
}

} // namespace

TUri::TUri(const TString& text) : mFlags(0) {
    SetText(text);
}

// Only the authority and file-scheme bits of mFlags are copied, and mPairs starts out empty rather
// than copied.
TUri::TUri(const TUri& other)
    : mScheme(other.mScheme), mFlags(other.mFlags & (KHasAuthority | KIsFileScheme)),
      mAuthority(other.mAuthority), mPath(other.mPath), mQuery(other.mQuery),
      mFragment(other.mFragment) {}

TUri& TUri::operator=(const TUri& other) {
    mScheme = other.mScheme;
    mAuthority = other.mAuthority;
    mPath = other.mPath;
    mQuery = other.mQuery;
    mFragment = other.mFragment;
    // The target keeps its own other flag bits and takes only the two URI bits from the source.
    mFlags = (mFlags & ~(KHasAuthority | KIsFileScheme)) |
             (other.mFlags & (KHasAuthority | KIsFileScheme));
    mPairs.clear();
    return *this;
}

void TUri::SetText(const TString& text) {
    bool hasAuthority = false;
    // Parse fails only for a text starting with ':', which is reported as an empty scheme.
    if (!Parse(text, mScheme, hasAuthority, mAuthority, mPath, mQuery, mFragment)) {
        Throw(sErrorInvalidURIEmptyScheme);
    }
    mFlags = (hasAuthority ? KHasAuthority : 0) | (mScheme == KFileScheme ? KIsFileScheme : 0);
    mPairs.clear();
}

TString TUri::Text() const {
    return Compose(mScheme, HasAuthority(), mAuthority, mPath, mQuery, mFragment);
}

bool TUri::Parse(const TString& source, TString& scheme, bool& hasAuthority, TString& authority,
                 TString& path, TString& query, TString& fragment) {
    // The source may be one of the outputs (uri.SetText(uri.Path())), which are emptied first.
    const TString text(source);
    scheme = KEmptyString;
    authority = KEmptyString;
    path = KEmptyString;
    query = KEmptyString;
    fragment = KEmptyString;
    hasAuthority = false;

    const std::u16string_view units = text.View();
    const size_t colon = units.find(u':');
    if (colon == 0) {
        return false;
    }
    size_t start = 0;
    if (colon != std::u16string_view::npos) {
        scheme = Range(text, 0, colon);
        start = colon + 1;
    }

    size_t end = units.size();
    const size_t hash = units.find(u'#', start);
    if (hash != std::u16string_view::npos) {
        fragment = Decode(Range(text, hash + 1, units.size()));
        end = hash;
    }

    // The '?' is looked for only before the fragment, so a '?' after '#' stays part of the
    // fragment.
    if (start < end) {
        const size_t question = units.substr(0, end).find(u'?', start);
        if (question != std::u16string_view::npos) {
            query = Range(text, question + 1, end);
            end = question;
        }
    }

    if (start < end) {
        const std::u16string_view rest = units.substr(start, end - start);
        // An authority needs at least one unit after "//". A rest of just "//" is taken as the
        // path.
        if (rest.size() >= 3 && rest.starts_with(u"//")) {
            hasAuthority = true;
            const size_t slash = rest.find(u'/', 2);
            if (slash != std::u16string_view::npos) {
                authority = Decode(Range(text, start + 2, start + slash));
                path = Decode(Range(text, start + slash, end));
            } else {
                authority = Decode(Range(text, start + 2, end));
            }
        } else {
            path = Decode(Range(text, start, end));
        }
    }
    return true;
}

TString TUri::Compose(const TString& scheme, bool hasAuthority, const TString& authority,
                      const TString& path, const TString& query, const TString& fragment) {
    TStringBuilder builder;
    // Parts are written only when non-empty, except the path, which always goes through the
    // encoder.
    if (scheme.Length() > 0) {
        builder.Append(scheme).AppendUnit(u':');
    }
    if (hasAuthority) {
        builder.Append(KDoubleSlash);
    }
    if (authority.Length() > 0) {
        // The authority has both '/' and '?' escaped. The path keeps '/' but escapes '?'. The
        // fragment keeps both.
        AppendEncoded(builder, authority, true, true);
    }
    AppendEncoded(builder, path, false, true);
    if (query.Length() > 0) {
        builder.AppendUnit(u'?').Append(query);
    }
    if (fragment.Length() > 0) {
        builder.AppendUnit(u'#');
        AppendEncoded(builder, fragment, false, false);
    }
    return builder.ToString();
}

TString TUri::Decode(const TString& part) {
    if (part.Length() <= 0) {
        return part;
    }
    const std::u16string_view units = part.View();
    std::string bytes;
    bytes.reserve(units.size());
    size_t runStart = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != u'%') {
            continue;
        }
        // Unescaped units go as whole runs, so that surrogate pairs stay together.
        AppendUtf8(bytes, units.substr(runStart, i - runStart));
        // A '%' needs two more units, so "%4" at the end throws broken encoding, as does any
        // non-hex digit passed to HexDigitValue.
        if (units.size() - i < 3) {
            Throw(sErrorInvalidURIBrokenEncoding);
        }
        const int32_t high = HexDigitValue(units[i + 1]);
        const int32_t low = HexDigitValue(units[i + 2]);
        // Escapes become raw bytes, so "%C3%A9" yields two bytes that the final UTF-8 conversion
        // joins into one character.
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        runStart = i + 1;
    }
    AppendUtf8(bytes, units.substr(runStart));
    // A decoded NUL, such as one from "%00", is rejected with its own error.
    if (bytes.find('\0') != std::string::npos) {
        Throw(sErrorCantHandleZeroInUri);
    }
    return TString::FromUtf8(bytes.data(), static_cast<int32_t>(bytes.size()));
}

int32_t TUri::HexDigitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') {
        return unit - u'0';
    }
    if (unit >= u'A' && unit <= u'F') {
        return unit - u'A' + 10;
    }
    if (unit >= u'a' && unit <= u'f') {
        return unit - u'a' + 10;
    }
    // Reached only for a non-hex unit; Throw does not return.
    Throw(sErrorInvalidURIBrokenEncoding);
}

void TUri::AppendEncoded(TStringBuilder& builder, const TString& part, bool encodeSlash,
                         bool encodeQuestionMark) {
    static constexpr char16_t KHexDigits[] = u"0123456789ABCDEF";
    // Encoding works on the UTF-8 bytes of the part, so a non-ASCII character becomes several
    // escapes: U+00E9 becomes "%C3%A9".
    const std::string bytes = part.ToStdString();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = IsKeptAsIs(byte) || (byte == '/' && !encodeSlash) ||
                          (byte == '?' && !encodeQuestionMark);
        if (keep) {
            builder.AppendUnit(static_cast<char16_t>(byte));
        } else {
            builder.AppendUnit(u'%')
                .AppendUnit(KHexDigits[byte >> 4])
                .AppendUnit(KHexDigits[byte & 0x0F]);
        }
    }
}
