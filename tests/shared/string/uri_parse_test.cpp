/*
 * Tests parse_uri in two parameterised suites. One lists inputs the parser must accept or reject,
 * and the other checks the scheme, authority, path, query and fragment it reports for accepted
 * inputs. Each case carries a name that serves both as the generated test name and, through
 * PrintTo, as gtest's printout of the parameter. The parts are expected exactly as written:
 * escapes stay encoded, blanks around the text are dropped and the scheme keeps its case. A last
 * test shows that a copied ParsedUri holds its own text.
 */
#include <kestrun/string/uri_parse.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ks = kestrun::string;

namespace {

struct GrammarCase {
    const char* name;
    std::string text;
    bool accepted;
};

// gtest finds this overload by argument lookup and uses it to print the parameter; only the case
// name is shown.
void PrintTo(const GrammarCase& c, std::ostream* os) {
    *os << c.name;
}

class UriGrammar : public testing::TestWithParam<GrammarCase> {};

TEST_P(UriGrammar, AcceptsWhatTheUriGrammarAccepts) {
    const GrammarCase& c = GetParam();
    EXPECT_EQ(ks::parse_uri(c.text).has_value(), c.accepted) << c.text;
}

// The rejected cases cover these rules: a scheme starts with a letter and holds only letters,
// digits, plus, minus and dot. Blanks are allowed only around the text, and every percent must be
// followed by two hex digits. Only one hash may appear, while question marks may repeat after the
// first. Bytes outside the allowed ASCII set, including NUL and non-ASCII bytes, are refused.
const GrammarCase kGrammarCases[] = {
    {"SchemeAndPath", "view:X-Drums", true},
    {"EmptyPath", "view:", true},
    {"BlanksAround", " \t\r\nview:X \v\f", true},
    {"OnlyBlanks", "   ", false},
    {"Empty", "", false},
    {"NoScheme", "X-Drums", false},
    {"RelativeReference", "/a/b", false},
    {"EmptyScheme", ":a", false},
    {"SchemeStartingWithDigit", "1ab:x", false},
    {"SchemeWithUnderscore", "x_y:a", false},
    {"SchemeWithPlusMinusDot", "x+y-z.w:a", true},
    {"UpperCaseScheme", "View:X", true},
    {"BlankInScheme", "a b:x", false},
    {"BlankInPath", "x:a b", false},
    {"BlankInQuery", "x:a?b c", false},
    {"EscapedBlank", "x:a%20b", true},
    {"EscapedNul", "x:a%00b", true},
    {"LowerCaseEscape", "x:a%2fb", true},
    {"ShortEscape", "x:%4", false},
    {"BadEscape", "x:%zz", false},
    {"LonePercentInFragment", "x:a#50%", false},
    {"SecondHashMark", "x:a#b#c", false},
    {"QuestionMarkInQuery", "x:a?b?c", true},
    {"SlashAndQuestionMarkInFragment", "x:a#b/c?d", true},
    {"EmptyQueryAndFragment", "x:?#", true},
    {"ColonsInPath", "device:kestrun:instr:Acme:Blue", true},
    {"SubDelimitersInPath", "x:!$&'()*+,;=@", true},
    {"Caret", "x:a^b", false},
    {"Backslash", "x:a\\b", false},
    {"DoubleQuote", "x:a\"b", false},
    {"VerticalBar", "x:a|b", false},
    {"Brace", "x:a{b", false},
    {"BracketInPath", "x:a[b", false},
    {"BracketInQuery", "x:a?[", false},
    {"NonAsciiByte", "x:caf\xc3\xa9", false},
    {"NulByte", std::string("x:a\0b", 5), false},
    {"Authority", "view://host/X", true},
    {"EmptyAuthority", "x:///p", true},
    {"UserAndPort", "x://u@h:80/p", true},
    {"LettersInPort", "x://h:8a/p", false},
    {"IpV6Host", "x://[::1]/p", true},
    {"UnclosedIpV6Host", "x://[::1/p", false},
    {"IpFutureHost", "x://[v1.x]/p", true},
    {"BadEscapeInHost", "x://h%zz/", false},
};

// The name generator makes each case name the test name, so names must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UriGrammar, testing::ValuesIn(kGrammarCases),
                         [](const testing::TestParamInfo<GrammarCase>& info) {
                             return std::string(info.param.name);
                         });

struct PartsCase {
    const char* name;
    const char* text;
    const char* scheme;
    bool hasAuthority;
    const char* authority;
    const char* path;
    const char* query;    // nullptr: no "?"
    const char* fragment; // nullptr: no "#"
};

void PrintTo(const PartsCase& c, std::ostream* os) {
    *os << c.name;
}

class UriParts : public testing::TestWithParam<PartsCase> {};

TEST_P(UriParts, AreTheTextAsWritten) {
    const PartsCase& c = GetParam();
    const std::optional<ks::ParsedUri> uri = ks::parse_uri(c.text);
    ASSERT_TRUE(uri.has_value()) << c.text;
    EXPECT_EQ(uri->scheme(), c.scheme);
    EXPECT_EQ(uri->has_authority(), c.hasAuthority);
    EXPECT_EQ(uri->authority(), c.authority);
    EXPECT_EQ(uri->path(), c.path);
    // Presence and content are checked separately, because an empty query after a question mark
    // differs from having none, as EmptyParts shows.
    EXPECT_EQ(uri->has_query(), c.query != nullptr);
    EXPECT_EQ(uri->query(), c.query ? c.query : "");
    EXPECT_EQ(uri->has_fragment(), c.fragment != nullptr);
    EXPECT_EQ(uri->fragment(), c.fragment ? c.fragment : "");
}

// The query runs from the first question mark to the hash, so later question marks belong to it.
// When nothing follows the authority, the path is empty.
const PartsCase kPartsCases[] = {
    {"PathOnly", "device:kestrun:instr:Foo", "device", false, "", "kestrun:instr:Foo", nullptr,
     nullptr},
    {"NothingDecoded", "x:a%20b?n=My%20Synth#Drums%20Kits", "x", false, "", "a%20b", "n=My%20Synth",
     "Drums%20Kits"},
    {"BlanksDropped", "  device:vst:instr:X?v=3 ", "device", false, "", "vst:instr:X", "v=3",
     nullptr},
    {"SchemeCaseKept", "View:X-Drums", "View", false, "", "X-Drums", nullptr, nullptr},
    {"EmptyParts", "x:?#", "x", false, "", "", "", ""},
    {"QuestionMarksInQuery", "x:a?b?c#d?e", "x", false, "", "a", "b?c", "d?e"},
    {"AuthorityAndPath", "view://host/X-Drums?q#f", "view", true, "host", "/X-Drums", "q", "f"},
    {"EmptyAuthority", "x:///p", "x", true, "", "/p", nullptr, nullptr},
    {"AuthorityOnly", "x://u@h:80", "x", true, "u@h:80", "", nullptr, nullptr},
    {"AbsolutePath", "x:/a/b", "x", false, "", "/a/b", nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, UriParts, testing::ValuesIn(kPartsCases),
                         [](const testing::TestParamInfo<PartsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ParsedUri, CopiesOwnTheirText) {
    std::optional<ks::ParsedUri> copy;
    {
        std::string text = "query:Samples#Drums";
        const std::optional<ks::ParsedUri> uri = ks::parse_uri(text);
        ASSERT_TRUE(uri.has_value());
        // The copy is taken while the source string still holds the text.
        copy = uri;
        // Overwriting in place at the same length keeps the same buffer, so a copy that pointed
        // into it would now read z characters.
        text.assign(text.size(), 'z');
    }
    EXPECT_EQ(copy->text(), "query:Samples#Drums");
    EXPECT_EQ(copy->path(), "Samples");
    EXPECT_EQ(copy->fragment(), "Drums");
}

} // namespace
