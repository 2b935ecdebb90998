/*
 * Tests the bar-separated keyword path helpers in NKeywordPath, plus the three functors that edit
 * a list of paths in place. Most tests are table-driven: each row holds the inputs and the
 * expected result, and the loop streams the inputs into the failure message so a failing row can
 * be told apart. The small converters at the top let expectations be written as UTF-8 literals
 * while the functions under test take and return TString. The edit tests apply several functors in
 * sequence to one vector, so each expectation depends on the state the previous call left.
 */
#include <kestrun/velm_library/KeywordPath.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Converts to std::string so EXPECT_EQ and gmock matchers can compare against plain literals.
std::vector<std::string> Texts(const std::vector<TString>& strings) {
    std::vector<std::string> texts;
    for (const TString& text : strings) {
        texts.push_back(text.ToStdString());
    }
    return texts;
}

std::vector<TString> Strings(const std::vector<std::string>& texts) {
    std::vector<TString> strings;
    for (const std::string& text : texts) {
        strings.push_back(TString::FromUtf8(text));
    }
    return strings;
}

TString T(const char* text) {
    return TString::FromUtf8(text);
}

// The display mark and separator hold U+203A, so they are compared as UTF-16 views rather than
// through ToStdString; the display separator is that mark with one space on each side.
TEST(KeywordPath, Constants) {
    EXPECT_EQ(KKeywordSeparator().ToStdString(), "|");
    EXPECT_EQ(KCreatorKeyword().ToStdString(), "Creator");
    EXPECT_EQ(KKeywordDisplayMark().View(), u"\u203A");
    EXPECT_EQ(KKeywordDisplaySeparator().View(), u" \u203A ");
    EXPECT_EQ(KKeywordPrefix().ToStdString(), "keyword:");
    EXPECT_EQ(KIntrinsicPrefix().ToStdString(), "intrinsic:");
}

// The rows pin the edge rules: empty text gives one empty piece, adjacent or outer separators give
// empty pieces, a two-character separator works as one unit, and an empty separator leaves the
// whole text as a single piece.
TEST(KeywordPath, Split) {
    const struct {
        const char16_t* text;
        const char16_t* separator;
        std::vector<std::u16string_view> views;
    } cases[] = {
        {u"a|b|c", u"|", {u"a", u"b", u"c"}}, {u"a||b", u"|", {u"a", u"", u"b"}},
        {u"|a|", u"|", {u"", u"a", u""}},     {u"", u"|", {u""}},
        {u"a::b", u"::", {u"a", u"b"}},       {u"a|b", u"", {u"a|b"}},
    };
    for (const auto& c : cases) {
        // A char16_t text is not streamed here; its length is streamed instead so failing rows
        // still differ.
        EXPECT_EQ(NKeywordPath::Split(c.text, c.separator), c.views)
            << std::u16string_view(c.text).size();
    }
}

// Validity rejects an empty path and any empty level, but "a| |b" and " a | b " pass, so the
// emptiness test is made on the untrimmed level.
TEST(KeywordPath, IsValid) {
    const struct {
        const char* path;
        bool valid;
    } cases[] = {
        {"", false}, {"|a", false}, {"a|", false},     {"a||b", false}, {"|", false},
        {"a", true}, {"a|b", true}, {" a | b ", true}, {"a| |b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NKeywordPath::IsValid(T(c.path)), c.valid) << c.path;
    }
}

// Levels trims blanks, tabs and line ends from each level, yields nothing for an empty path, yet
// keeps an empty middle level; Join trims each piece before joining with the bar.
TEST(KeywordPath, LevelsAndJoinTrim) {
    const struct {
        const char* path;
        std::vector<std::string> levels;
    } cases[] = {
        {"Genre|Drums|Kick", {"Genre", "Drums", "Kick"}},
        {"Genre | Kick", {"Genre", "Kick"}},
        {" \tA\n", {"A"}},
        {"", {}},
        {"a||b", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Texts(NKeywordPath::Levels(T(c.path))), c.levels) << c.path;
    }
    EXPECT_EQ(NKeywordPath::Join(Strings({" Genre", "Drums ", "Kick"})).ToStdString(),
              "Genre|Drums|Kick");
    EXPECT_EQ(NKeywordPath::Join({}).ToStdString(), "");
}

// Matching is by whole levels, so "Drum" is no ancestor of "Drums|Kick"; a path with an empty
// level, or two empty paths, never match.
TEST(KeywordPath, IsAncestorOrSelf) {
    const struct {
        const char* a;
        const char* b;
        bool expected;
    } cases[] = {
        {"Drums", "Drums|Kick", true},  {"Drums", "Drums", true}, {"Drum", "Drums|Kick", false},
        {"Drums|Kick", "Drums", false}, {"", "", false},          {"Drums", "Drums|", false},
        {"a|", "a||b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NKeywordPath::IsAncestorOrSelf(T(c.a), T(c.b)), c.expected)
            << c.a << " / " << c.b;
    }
}

// The level is zero-based; an out-of-range or negative level, a name that is empty or holds a bar,
// or a path with an empty level all give the empty string, and surviving levels come back trimmed.
TEST(KeywordPath, ReplaceComponent) {
    const struct {
        const char* path;
        const char* name;
        std::int32_t level;
        const char* expected;
    } cases[] = {
        {"A|B|C", "X", 1, "A|X|C"}, {"A|B|C", "X", 0, "X|B|C"}, {"A | B", "X", 1, "A|X"},
        {"A|B|C", "X", 3, ""},      {"A|B|C", "X", -1, ""},     {"A|B|C", "X|Y", 1, ""},
        {"A|B|C", "", 1, ""},       {"A||C", "X", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NKeywordPath::ReplaceComponent(T(c.path), T(c.name), c.level).ToStdString(),
                  c.expected)
            << c.path << " " << c.name << " " << c.level;
    }
}

// The rows show the result is the top level followed by the name, or the name alone for a
// one-level path; an invalid path or name gives the empty string.
TEST(KeywordPath, WithTopLevel) {
    const struct {
        const char* path;
        const char* name;
        const char* expected;
    } cases[] = {
        {"A|B|C", "Z", "A|Z"}, {"A", "Z", "Z"}, {"A|B", "", ""},
        {"A|B", "Y|Z", ""},    {"|A", "Z", ""}, {"", "Z", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NKeywordPath::WithTopLevel(T(c.path), T(c.name)).ToStdString(), c.expected)
            << c.path << " " << c.name;
    }
}

// The prefix must match whole levels, so "A|Bx" and "A|B" never match each other either way round;
// the replacement may itself hold several levels, as "X|Y|B|C" shows.
TEST(KeywordPath, ReplacePrefix) {
    const struct {
        const char* path;
        const char* from;
        const char* to;
        const char* expected;
    } cases[] = {
        {"A|B|C", "A|B", "X", "X|C"}, {"A|B", "A|B", "X", "X"},         {"A|B|C", "A|Bx", "X", ""},
        {"A|Bx|C", "A|B", "X", ""},   {"A|B|C", "A", "X|Y", "X|Y|B|C"}, {"A|B|C", "A|B", "", ""},
        {"A|B|C", "", "X", ""},       {"A||C", "A", "X", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NKeywordPath::ReplacePrefix(T(c.path), T(c.from), T(c.to)).ToStdString(),
                  c.expected)
            << c.path << " " << c.from << " " << c.to;
    }
}

// "drums|kick" and "Genre|Track 2" count as already present, so the comparison ignores case and
// treats "02" and "2" as equal; a new path is appended at the end.
TEST(KeywordPathEdits, AddIfAbsentComparesInNaturalOrder) {
    std::vector<TString> paths = Strings({"Drums|Kick", "Genre|Track 02"});
    NKeywordPath::AddIfAbsent{T("drums|kick")}(paths);
    NKeywordPath::AddIfAbsent{T("Genre|Track 2")}(paths);
    EXPECT_THAT(Texts(paths), testing::ElementsAre("Drums|Kick", "Genre|Track 02"));
    NKeywordPath::AddIfAbsent{T("Drums|Snare")}(paths);
    EXPECT_THAT(Texts(paths), testing::ElementsAre("Drums|Kick", "Genre|Track 02", "Drums|Snare"));
}

// "Drumsets" survives because only whole-level descendants of "Drums" are removed; the rest keep
// their relative order.
TEST(KeywordPathEdits, RemoveWithDescendantsKeepsTheOthersInOrder) {
    std::vector<TString> paths =
        Strings({"Drums|Kick", "Bass", "Drums", "Drumsets", "Drums|Kick|Deep", "Genre"});
    NKeywordPath::RemoveWithDescendants{T("Drums")}(paths);
    EXPECT_THAT(Texts(paths), testing::ElementsAre("Bass", "Drumsets", "Genre"));
}

// Level 1 is the zero-based index of "Kick", so every entry at or below "Drums|Kick" has that
// level replaced, including the deeper "Drums|Kick|Deep".
TEST(KeywordPathEdits, RenameAllRenamesTheLevelBelowThePath) {
    std::vector<TString> paths = Strings({"Drums|Kick", "Bass", "Drums|Kick|Deep", "Drumsets"});
    NKeywordPath::RenameAll{T("Drums|Kick"), T("Bd"), 1}(paths);
    EXPECT_THAT(Texts(paths),
                testing::ElementsAre("Drums|Bd", "Bass", "Drums|Bd|Deep", "Drumsets"));

    // A level the path does not have empties the renamed entries.
    NKeywordPath::RenameAll{T("Bass"), T("Low"), 2}(paths);
    // "Bass" has no level 2, so the replacement yields the empty string and the entry is
    // overwritten with it rather than left alone.
    EXPECT_THAT(Texts(paths), testing::ElementsAre("Drums|Bd", "", "Drums|Bd|Deep", "Drumsets"));
}

} // namespace
