#pragma once
// A URI of the TString layer split into scheme, authority, path, query and fragment. Authority,
// path and fragment are held percent-decoded; the query is kept exactly as written. Composing
// percent-encodes the parts again, so the composed text is ASCII.

#include <core/TLocalizedText.h>
#include <core/TString.h>

#include <cstdint>
#include <utility>
#include <vector>

class TStringBuilder;

class TUri {
public:
    static TLocalizedText sErrorInvalidURIEmptyScheme;
    static TLocalizedText sErrorInvalidURIBrokenEncoding;
    static TLocalizedText sErrorCantAscendAboveRoot;
    static TLocalizedText sErrorCantDescendIntoFile;
    static TLocalizedText sErrorCantDescendByAbsoluteSubPath;
    static TLocalizedText sErrorCantHandleZeroInUri;
    static TLocalizedText sErrorNotAFileURI;

    // Flag bits.
    static constexpr uint32_t KHasAuthority = 1u << 0; // "//" followed the scheme
    static constexpr uint32_t KIsFileScheme = 1u << 1; // the scheme is "file", case-sensitive

    // Throws TException as SetText does.
    explicit TUri(const TString& text);
    // Copies the parts and flags; the pair list starts empty.
    TUri(const TUri& other);
    TUri& operator=(const TUri& other);
    TUri& operator=(const TString& text) {
        SetText(text);
        return *this;
    }

    // A text that begins with a colon throws TException (sErrorInvalidURIEmptyScheme) and leaves
    // the parts empty; a malformed escape (sErrorInvalidURIBrokenEncoding) or a decoded NUL
    // byte (sErrorCantHandleZeroInUri) throws with the parts decoded so far kept. The flags
    // change only when the whole text was taken.
    void SetText(const TString& text);
    TString Text() const;

    const TString& Scheme() const noexcept { return mScheme; }
    uint32_t Flags() const noexcept { return mFlags; }
    bool HasAuthority() const noexcept { return (mFlags & KHasAuthority) != 0; }
    bool IsFileScheme() const noexcept { return (mFlags & KIsFileScheme) != 0; }
    const TString& Authority() const noexcept { return mAuthority; }
    const TString& Path() const noexcept { return mPath; }
    const TString& Query() const noexcept { return mQuery; }
    const TString& Fragment() const noexcept { return mFragment; }
    const std::vector<std::pair<TString, TString>>& Pairs() const noexcept { return mPairs; }

    // False only when the text begins with a colon. Decoding errors throw.
    static bool Parse(const TString& text, TString& scheme, bool& hasAuthority, TString& authority,
                      TString& path, TString& query, TString& fragment);
    static TString Compose(const TString& scheme, bool hasAuthority, const TString& authority,
                           const TString& path, const TString& query, const TString& fragment);
    // %XX escapes give single bytes, every other unit its UTF-8 bytes; the bytes are then read
    // as UTF-8.
    static TString Decode(const TString& part);
    // 0 to 15; any other unit throws TException (sErrorInvalidURIBrokenEncoding).
    static int32_t HexDigitValue(char16_t unit);
    static void AppendEncoded(TStringBuilder& builder, const TString& part, bool encodeSlash,
                              bool encodeQuestionMark);

private:
    TString mScheme;
    uint32_t mFlags;
    TString mAuthority;
    TString mPath;
    TString mQuery;
    TString mFragment;
    std::vector<std::pair<TString, TString>> mPairs;
};
