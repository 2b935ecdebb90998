/*
 * Tests VersionNumber parsing, ordering and the BCD packing built on it. A text matches when it
 * has major.minor, an optional .bugfix, an optional stage letter d, a or b with its build digits,
 * and optionally one space and a suffix without line breaks. Per the tables, a missing letter
 * gives stage 4 and a missing bugfix or build gives 0, while a failed match keeps the text but
 * leaves the numbers unset. Ordering ignores the text and uses the parsed fields and the suffix.
 */
#include <system/VersionNumber.h>

#include <kestrun_test/CaseName.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shorthand for the unset value each number holds when the text does not match.
constexpr int32_t U = VersionNumber::KUnset;

struct ParseCase {
    std::string text;
    bool matched;
    int32_t major, minor, bugfix, build, stage;
    std::string suffix;
    std::string keptText;
};

class VersionParseTest : public ::testing::TestWithParam<ParseCase> {};

// A fresh VersionNumber is parsed per row, and every getter is checked, so a reset that missed one
// field would show.
TEST_P(VersionParseTest, ParsesByTheGrammar) {
    const ParseCase& c = GetParam();
    const VersionNumber v(c.text.c_str());
    EXPECT_EQ(v.IsMatched(), c.matched);
    EXPECT_EQ(v.GetMajor(), c.major);
    EXPECT_EQ(v.GetMinor(), c.minor);
    EXPECT_EQ(v.GetBugfix(), c.bugfix);
    EXPECT_EQ(v.GetBuild(), c.build);
    EXPECT_EQ(v.GetStage(), c.stage);
    EXPECT_EQ(v.GetSuffix(), c.suffix);
    EXPECT_EQ(v.GetText(), c.keptText);
}

// The suffix starts after the first space only, so a second space stays in it, as in " word",
// while a lone trailing space gives an empty suffix.
const std::vector<ParseCase> kParseCases = {
    {"4.7", true, 4, 7, 0, 0, 4, "", "4.7"},
    {"4.7.2b3", true, 4, 7, 2, 3, 3, "", "4.7.2b3"},
    {"4.7d12 night", true, 4, 7, 0, 12, 1, "night", "4.7d12 night"},
    {"4.7.2a0", true, 4, 7, 2, 0, 2, "", "4.7.2a0"},
    {"1.2.3d4 x y", true, 1, 2, 3, 4, 1, "x y", "1.2.3d4 x y"},
    {"4.7.2 ", true, 4, 7, 2, 0, 4, "", "4.7.2 "},
    {"4.7.2  word", true, 4, 7, 2, 0, 4, " word", "4.7.2  word"},
    {"04.07", true, 4, 7, 0, 0, 4, "", "04.07"},
    // No match: text kept, numbers unset, stage 0.
    {"4", false, U, U, U, U, 0, "", "4"},
    {"4.7.2x", false, U, U, U, U, 0, "", "4.7.2x"},
    {"4.7.2b", false, U, U, U, U, 0, "", "4.7.2b"},
    {" 4.7", false, U, U, U, U, 0, "", " 4.7"},
    {"", false, U, U, U, U, 0, "", ""},
    {"4.7c1", false, U, U, U, U, 0, "", "4.7c1"},
    {"\xEF\xBC\x94.7", false, U, U, U, U, 0, "", "\xEF\xBC\x94.7"}, // full-width digit four
    // A number beyond int32 resets the whole record, text included.
    {"12345678901.1", false, U, U, U, U, 0, "", ""},
    {"4.7.2b2147483648", false, U, U, U, U, 0, "", ""},
    {"2147483647.0", true, 2147483647, 0, 0, 0, 4, "", "2147483647.0"},
    // The suffix holds no line break; a separator needs its digits.
    {"4.7 a\nb", false, U, U, U, U, 0, "", "4.7 a\nb"},
    {"4.7 a\rb", false, U, U, U, U, 0, "", "4.7 a\rb"},
    {"4.7.", false, U, U, U, U, 0, "", "4.7."},
    {"4.", false, U, U, U, U, 0, "", "4."},
    {"4.7.2d", false, U, U, U, U, 0, "", "4.7.2d"},
    {"4.7d1.2", false, U, U, U, U, 0, "", "4.7d1.2"},
    {"4.7 \t", true, 4, 7, 0, 0, 4, "\t", "4.7 \t"},
};

INSTANTIATE_TEST_SUITE_P(Texts, VersionParseTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             return "Text_" + kestrun_test::CaseName(info.param.text);
                         });

// Long texts are parsed without recursion per character (a regular expression overflowed the
// stack on this suffix).
TEST(VersionNumberTest, LongTexts) {
    // A single space before the 60000 letters makes them a suffix, while letters right after the
    // number are no stage letter and fail the match.
    const std::string letters(60000, 'x');
    const VersionNumber suffixed(("1.0 " + letters).c_str());
    EXPECT_TRUE(suffixed.IsMatched());
    EXPECT_EQ(suffixed.GetSuffix(), letters);

    const VersionNumber trailing(("1.0" + letters).c_str());
    EXPECT_FALSE(trailing.IsMatched());

    // Digits past int32 reset the record, however many there are.
    const VersionNumber digits(("1." + std::string(60000, '9')).c_str());
    // The overflowing minor stays unset rather than being clamped.
    EXPECT_FALSE(digits.IsMatched());
    EXPECT_EQ(digits.GetMinor(), U);
}

TEST(VersionNumberTest, DefaultIsUnsetAndUnmatched) {
    const VersionNumber v;
    EXPECT_FALSE(v.IsMatched());
    EXPECT_EQ(v.GetMajor(), U);
    EXPECT_EQ(v.GetBuild(), U);
    EXPECT_EQ(v.GetStage(), 0);
    EXPECT_TRUE(v.GetText().empty());
}

struct OrderCase {
    const char* lower;
    const char* higher; // equal to lower when `equal`
    bool equal;
};

class VersionOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrderTest, Orders) {
    const OrderCase& c = GetParam();
    const VersionNumber a(c.lower);
    const VersionNumber b(c.higher);
    // Equal pairs must agree both ways on == and <=, with neither below the other; unequal pairs
    // check that < and <= hold in one direction only.
    if (c.equal) {
        EXPECT_TRUE(a == b);
        EXPECT_TRUE(b == a);
        EXPECT_FALSE(a < b);
        EXPECT_FALSE(b < a);
        EXPECT_TRUE(a <= b);
        EXPECT_TRUE(b <= a);
    } else {
        EXPECT_TRUE(a < b);
        EXPECT_FALSE(b < a);
        EXPECT_FALSE(a == b);
        EXPECT_TRUE(a <= b);
        EXPECT_FALSE(b <= a);
    }
}

// Per the table, bugfix outranks build and stage, a release sorts after its pre-releases, an empty
// suffix sorts before any other, and two unmatched texts compare equal because only unset fields
// and empty suffixes remain.
const std::vector<OrderCase> kOrderCases = {
    {"4.7.2", "4.7.10", false},
    {"4.7.2b3", "4.7.2", false},   // a pre-release before its release
    {"4.7.2a3", "4.7.2d5", false}, // the build decides before the stage
    {"4.7.2d3", "4.7.2a3", false}, // same build: development before alpha before beta
    {"4.7.2a3", "4.7.2b3", false},
    {"4.7.2b9", "4.7.3d1", false},
    {"3.9.9", "4.0", false},
    {"4.7", "4.7 x", false},
    {"4.7 a", "4.7 b", false},
    {"4.7 Z", "4.7 \xC3\xA9", false}, // suffixes compare as unsigned bytes
    {"x", "0.0", false},              // unset numbers sort below every parsed number
    {"4.7", "4.7.0", true},
    {"04.07", "4.7", true}, // the text takes no part
    {"garbage", "other garbage", true},
};

INSTANTIATE_TEST_SUITE_P(Pairs, VersionOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return kestrun_test::CaseName(info.param.lower, info.param.higher);
                         });

struct BcdCase {
    const char* text;
    int32_t packed;
};

class VersionBcdTest : public ::testing::TestWithParam<BcdCase> {};

// Major, minor and bugfix each become two decimal digits in one hex byte, e.g. 10.20.30 gives
// 0x102030, and 4.7 gives 0x040700 because the bugfix is 0.
TEST_P(VersionBcdTest, PacksTwoDigitsPerNumber) {
    EXPECT_EQ(VersionBcd(VersionNumber(GetParam().text)), GetParam().packed);
}

const std::vector<BcdCase> kBcdCases = {
    {"3.1.4", 0x030104},    {"10.20.30", 0x102030}, {"4.7", 0x040700},
    {"99.99.99", 0x999999}, {"0.0.0", 0},
};

INSTANTIATE_TEST_SUITE_P(Versions, VersionBcdTest, ::testing::ValuesIn(kBcdCases),
                         [](const ::testing::TestParamInfo<BcdCase>& info) {
                             return "Text_" + kestrun_test::CaseName(info.param.text);
                         });

TEST(VersionBcdTest, UnsetVersionPacksWithoutOverflow) {
    // The value has no meaning; the sanitizer build checks that computing it is defined.
    (void)VersionBcd(VersionNumber());
    (void)VersionBcd(VersionNumber("2147483647.2147483647.2147483647"));
}

TEST(VersionStageTest, FromLetter) {
    const struct {
        char16_t letter;
        int32_t stage;
    } cases[] = {{u'\0', 4}, {u'a', 2}, {u'b', 3}, {u'd', 1}, {u'c', 0}, {u'A', 0}, {u'\u0161', 0}};
    // Only lowercase d, a and b name stages (1, 2 and 3); the terminating zero means a release,
    // stage 4, and any other letter gives 0.
    for (const auto& c : cases) {
        EXPECT_EQ(VersionStageFromLetter(&c.letter), c.stage) << static_cast<int>(c.letter);
    }
}

} // namespace
