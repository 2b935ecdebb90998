/*
 * Tests TUri, which splits text into scheme, authority, path, query and fragment, percent-decodes
 * parts, sets flags, and composes text again with each part escaped by its own rules. A fixture
 * keeps the deliberately thrown exceptions out of the log, and ThrownKey reduces a thrown
 * TException to its key name so cases compare by key. Table cases check parsing, recomposing and
 * reparsing, the keys of malformed input, decoding of single parts, hex digits, composing and
 * appending, the state left after a failed SetText, assignment, and how the error texts are
 * registered.
 */
#include <core/TErrorStateGuard.h>
#include <core/TException.h>
#include <core/TStringBuilder.h>
#include <core/TStringConversions.h>
#include <core/TUri.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the view out so that expectations compare contents.
std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

// Each test gets its own guard, which lasts for that test's whole run.
class TUriTest : public ::testing::Test {
protected:
    // The exceptions thrown here are expected; keep them out of the log.
    TErrorStateGuard mQuiet;
};

// The key of the TException that `action` throws, or "no exception".
template <typename Action>
std::string ThrownKey(Action action) {
    // Only TException is caught; any other exception leaves the test and fails it.
    try {
        action();
    } catch (const TException& exception) {
        return exception.GetKeyName().ToStdString();
    }
    return "no exception";
}

// The expected results of one parse; composed is the text rebuilt from the decoded parts.
struct ParseCase {
    const char16_t* text;
    const char16_t* scheme;
    uint32_t flags;
    const char16_t* authority;
    const char16_t* path;
    const char16_t* query;
    const char16_t* fragment;
    const char16_t* composed;
};

TEST_F(TUriTest, ParsesDecodesAndComposesAgain) {
    const std::vector<ParseCase> cases = {
        {u"file:///C:/a%20b", u"file", 3, u"", u"/C:/a b", u"", u"", u"file:///C:/a%20b"},
        {u"s://h%2Fx/p?q=1%2#f%23", u"s", 1, u"h/x", u"/p", u"q=1%2", u"f#",
         u"s://h%2Fx/p?q=1%2#f%23"},
        {u"a/b", u"", 0, u"", u"a/b", u"", u"", u"a/b"},
        {u"x://", u"x", 0, u"", u"//", u"", u"", u"x://"},
        {u"x:///p", u"x", 1, u"", u"/p", u"", u"", u"x:///p"},
        {u"s://host", u"s", 1, u"host", u"", u"", u"", u"s://host"},
        {u"x:%C3%A9", u"x", 0, u"", u"\u00E9", u"", u"", u"x:%C3%A9"},
        {u"x:%c3%a9", u"x", 0, u"", u"\u00E9", u"", u"", u"x:%C3%A9"},
        {u"FILE:/x", u"FILE", 0, u"", u"/x", u"", u"", u"FILE:/x"},
        {u"x:", u"x", 0, u"", u"", u"", u"", u"x:"},
        {u"", u"", 0, u"", u"", u"", u"", u""},
        {u"s:p?#", u"s", 0, u"", u"p", u"", u"", u"s:p"},
        {u"x:#a%20b", u"x", 0, u"", u"", u"", u"a b", u"x:#a%20b"},
        {u"q:?a=%zz&b", u"q", 0, u"", u"", u"a=%zz&b", u"", u"q:?a=%zz&b"},
        {u"x:a+b;c=d", u"x", 0, u"", u"a+b;c=d", u"", u"", u"x:a+b;c=d"},
        // The first colon of the whole text ends the scheme.
        {u"a?b:c", u"a?b", 0, u"", u"c", u"", u"", u"a?b:c"},
        // An escaped slash is decoded and written back plain: it does not round-trip.
        {u"h:/a%2Fb", u"h", 0, u"", u"/a/b", u"", u"", u"h:/a/b"},
        // Escaped bytes that are not UTF-8 become U+FFFD.
        {u"x:%FF", u"x", 0, u"", u"\uFFFD", u"", u"", u"x:%EF%BF%BD"},
        // Unescaped non-ASCII text stands for its UTF-8 bytes.
        {u"x:\u00E9/\u0100/\u4E00/\U0001F600", u"x", 0, u"", u"\u00E9/\u0100/\u4E00/\U0001F600",
         u"", u"", u"x:%C3%A9/%C4%80/%E4%B8%80/%F0%9F%98%80"},
        {u"x:%C3%A9\u00E9", u"x", 0, u"", u"\u00E9\u00E9", u"", u"", u"x:%C3%A9%C3%A9"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(TString(c.text).ToStdString());
        const TUri uri{TString(c.text)};
        EXPECT_EQ(U(uri.Scheme()), c.scheme);
        EXPECT_EQ(uri.Flags(), c.flags);
        EXPECT_EQ(U(uri.Authority()), c.authority);
        EXPECT_EQ(U(uri.Path()), c.path);
        EXPECT_EQ(U(uri.Query()), c.query);
        EXPECT_EQ(U(uri.Fragment()), c.fragment);
        EXPECT_EQ(U(uri.Text()), c.composed);
        // Parsing text never fills Pairs.
        EXPECT_TRUE(uri.Pairs().empty());
        // The composed text parses back to the same parts.
        const TUri again(uri.Text());
        EXPECT_EQ(U(again.Text()), c.composed);
    }
}

TEST_F(TUriTest, MalformedTextsThrowWithTheirKeys) {
    struct Case {
        const char16_t* text;
        const char* key;
    };
    // An empty scheme, a percent not followed by two hex digits in any decoded part, and an escape
    // giving a zero byte each throw their own key.
    const std::vector<Case> cases = {
        {u":x", "sErrorInvalidURIEmptyScheme"},
        {u":", "sErrorInvalidURIEmptyScheme"},
        {u"x:a%zz", "sErrorInvalidURIBrokenEncoding"},
        {u"x:a%", "sErrorInvalidURIBrokenEncoding"},
        {u"x:a%4", "sErrorInvalidURIBrokenEncoding"},
        {u"x:%g0", "sErrorInvalidURIBrokenEncoding"},
        {u"x:%0g", "sErrorInvalidURIBrokenEncoding"},
        {u"s://h%/p", "sErrorInvalidURIBrokenEncoding"},
        {u"x:a#b%2", "sErrorInvalidURIBrokenEncoding"},
        {u"x:a%00", "sErrorCantHandleZeroInUri"},
        {u"s://h%00/p", "sErrorCantHandleZeroInUri"},
        {u"x:#%00", "sErrorCantHandleZeroInUri"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TString(c.text).ToStdString());
        EXPECT_EQ(ThrownKey([&] { TUri uri{TString(c.text)}; }), c.key);
    }
}

TEST_F(TUriTest, DecodeOfSingleParts) {
    EXPECT_EQ(U(TUri::Decode(TString())), u"");
    // "%2b" decodes to '+', and a literal '+' stays '+'.
    EXPECT_EQ(U(TUri::Decode(TString(u"a%41%2b+"))), u"aA++");
    // Units whose low eight bits are 0 are ordinary characters, not NUL bytes.
    EXPECT_EQ(U(TUri::Decode(TString(u"\u0100\u4E00\u3000"))), u"\u0100\u4E00\u3000");
    // An unpaired half becomes U+FFFD; it never joins escaped bytes.
    TString unpaired(u"%C3");
    // The lone high surrogate and the dangling "%C3" byte each become one U+FFFD.
    unpaired.Append(std::u16string(1, char16_t{0xD800}));
    EXPECT_EQ(U(TUri::Decode(unpaired)), u"\uFFFD\uFFFD");
    TString withNul(u"a");
    withNul.Append(std::u16string_view(u"\0b", 2));
    // A NUL unit in the input throws, even when it is not escaped.
    EXPECT_EQ(ThrownKey([&] { TUri::Decode(withNul); }), "sErrorCantHandleZeroInUri");
}

TEST_F(TUriTest, HexDigitValues) {
    const std::u16string digits = u"0123456789ABCDEFabcdef";
    const int32_t values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                              11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(TUri::HexDigitValue(digits[i]), values[i]);
    }
    // Units outside 0-9, A-F and a-f, including a non-ASCII unit, throw the broken-encoding key.
    for (const char16_t unit : std::u16string(u"gG/:@` \uFF10")) {
        EXPECT_EQ(ThrownKey([&] { TUri::HexDigitValue(unit); }), "sErrorInvalidURIBrokenEncoding");
    }
}

TEST_F(TUriTest, ComposeEncodesEachPartByItsOwnRules) {
    struct Case {
        const char* name;
        const char16_t* scheme;
        bool hasAuthority;
        const char16_t* authority;
        const char16_t* path;
        const char16_t* query;
        const char16_t* fragment;
        const char16_t* expected;
    };
    // A path escapes '?', an authority escapes '/', and a fragment keeps both. The query is
    // written as given, and without the authority flag no "//" is written before the host text.
    const std::vector<Case> cases = {
        {"question mark in a path", u"", false, u"", u"a?b", u"", u"", u"a%3Fb"},
        {"slash in an authority", u"s", true, u"a/b", u"", u"", u"", u"s://a%2Fb"},
        {"slash and question mark in a fragment", u"", false, u"", u"", u"", u"a/b?c", u"#a/b?c"},
        {"kept in every part", u"s", true, u"[]{}|&=", u"/[]{}|&=", u"q", u"[]{}|&=",
         u"s://[]{}|&=/[]{}|&=?q#[]{}|&="},
        {"escaped characters", u"", false, u"", u" \"#%<>\\^`\x7F\t", u"", u"",
         u"%20%22%23%25%3C%3E%5C%5E%60%7F%09"},
        {"query written unchanged", u"s", false, u"", u"p", u"a b&\u00E9", u"", u"s:p?a b&\u00E9"},
        {"authority without the flag", u"s", false, u"h", u"/p", u"", u"", u"s:h/p"},
        {"non-ASCII as UTF-8 escapes", u"", false, u"", u"\u00E9\U0001F600", u"", u"",
         u"%C3%A9%F0%9F%98%80"},
        {"nothing", u"", false, u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(U(TUri::Compose(TString(c.scheme), c.hasAuthority, TString(c.authority),
                                  TString(c.path), TString(c.query), TString(c.fragment))),
                  c.expected);
    }
}

TEST_F(TUriTest, AppendEncodedAddsToTheBuilder) {
    TStringBuilder builder;
    builder.Append("x=");
    // The results "a%2Fb?" and "/%3F" show the first flag escapes '/' and the second escapes '?'.
    TUri::AppendEncoded(builder, TString(u"a/b?"), true, false);
    TUri::AppendEncoded(builder, TString(u"/?"), false, true);
    EXPECT_EQ(U(builder.ToString()), u"x=a%2Fb?/%3F");
}

TEST_F(TUriTest, AFailedSetTextKeepsThePartsDecodedSoFarAndTheFlags) {
    TUri uri(TString(u"file://old/p?q#f"));
    ASSERT_EQ(uri.Flags(), TUri::KHasAuthority | TUri::KIsFileScheme);
    // The fragment is decoded first, then the authority; the path fails.
    EXPECT_EQ(ThrownKey([&] { uri.SetText(TString(u"s:/a%zz#fr%41g")); }),
              "sErrorInvalidURIBrokenEncoding");
    // Scheme and fragment already hold the new text's values, while path and query are empty.
    EXPECT_EQ(U(uri.Scheme()), u"s");
    EXPECT_EQ(U(uri.Fragment()), u"frAg");
    EXPECT_EQ(U(uri.Authority()), u"");
    EXPECT_EQ(U(uri.Path()), u"");
    EXPECT_EQ(U(uri.Query()), u"");
    // The flags still hold the value from the previous successful parse.
    EXPECT_EQ(uri.Flags(), TUri::KHasAuthority | TUri::KIsFileScheme);

    // A leading colon empties every part and still leaves the flags.
    TUri other(TString(u"file:///x#y"));
    EXPECT_EQ(ThrownKey([&] { other.SetText(TString(u":rest")); }), "sErrorInvalidURIEmptyScheme");
    EXPECT_EQ(U(other.Scheme()), u"");
    EXPECT_EQ(U(other.Path()), u"");
    EXPECT_EQ(U(other.Fragment()), u"");
    EXPECT_EQ(other.Flags(), TUri::KHasAuthority | TUri::KIsFileScheme);
}

TEST_F(TUriTest, AssignmentFromTextAndFromAnotherUri) {
    TUri uri(TString(u"a:b"));
    const TUri source(TString(u"file://h/p?q#f"));
    // Assigning another TUri copies its text and its flags.
    uri = source;
    EXPECT_EQ(U(uri.Text()), u"file://h/p?q#f");
    EXPECT_EQ(uri.Flags(), source.Flags());
    const TUri copy(uri);
    EXPECT_EQ(U(copy.Text()), u"file://h/p?q#f");
    EXPECT_TRUE(copy.Pairs().empty());

    // Assigning text reparses it, and a plain scheme clears the flags to 0.
    uri = TString(u"x:y");
    EXPECT_EQ(U(uri.Text()), u"x:y");
    EXPECT_EQ(uri.Flags(), 0u);
    // A part of the same object as the new text.
    uri.SetText(uri.Path());
    EXPECT_EQ(U(uri.Scheme()), u"");
    EXPECT_EQ(U(uri.Path()), u"y");
}

TEST_F(TUriTest, TextKeysAreRegisteredUnderTheGroupTUri) {
    // Each key must be registered under "TUri::" plus the key, with group TUri and an empty
    // default text.
    const auto& byKey = TLocalizedText::TextsByKey();
    for (const char* key :
         {"sErrorInvalidURIEmptyScheme", "sErrorInvalidURIBrokenEncoding",
          "sErrorCantAscendAboveRoot", "sErrorCantDescendIntoFile",
          "sErrorCantDescendByAbsoluteSubPath", "sErrorCantHandleZeroInUri", "sErrorNotAFileURI"}) {
        SCOPED_TRACE(key);
        const auto found = byKey.find(TString("TUri::") + key);
        ASSERT_NE(found, byKey.end());
        EXPECT_STREQ(found->second->GetGroup(), "TUri");
        EXPECT_STREQ(found->second->GetKey(), key);
        // Registered without a default text.
        EXPECT_EQ(found->second->GetText().Length(), 0);
    }
}

} // namespace
