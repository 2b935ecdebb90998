#include "kestrun/string/natural_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using kestrun::string::natural_compare;

struct CompareCase {
    std::u16string_view a16;
    std::string_view a8;
    std::u16string_view b16;
    std::string_view b8;
    int expected;
};

// Each case in both encodings; the reverse order must give the opposite answer.
const CompareCase kCases[] = {
    {u"", "", u"", "", 0},
    {u"", "", u"a", "a", -1},
    {u"abc", "abc", u"ab", "ab", 1},
    {u"file9", "file9", u"file10", "file10", -1},
    {u"File10", "File10", u"file10", "file10", 0},
    {u"file01", "file01", u"file1", "file1", 0},
    {u"x1y", "x1y", u"x01y", "x01y", 0},
    {u"a2b", "a2b", u"a10a", "a10a", -1},
    {u"a10b", "a10b", u"a10c", "a10c", -1},
    {u"1", "1", u"a", "a", -1},
    {u"9", "9", u"10", "10", -1},
    {u"2", "2", u"10x", "10x", -1},
    {u"a", "a", u"B", "B", -1},
    {u"_", "_", u"a", "a", -1}, // 5F against 61 after lower-casing
    {u"_", "_", u"A", "A", -1}, // A lower-cases to 61 as well
    {u"ÄBC", "\xC3\x84\x42\x43", u"äbc", "\xC3\xA4\x62\x63", 0},
    {u"\u212A", "\xE2\x84\xAA", u"k", "k", 1}, // the Kelvin sign does not lower-case
    {u"\u0661", "\xD9\xA1", u"1", "1", 1},     // Arabic-Indic digits are not digits here
    {u"\U0001F600", "\xF0\x9F\x98\x80", u"\uFFFF", "\xEF\xBF\xBF", 1},
    // Digit runs wrap modulo 2^64: 2^64 equals 0.
    {u"18446744073709551616", "18446744073709551616", u"0", "0", 0},
    {u"18446744073709551615", "18446744073709551615", u"0", "0", 1},
};

TEST(NaturalCompareTest, OrdersUtf8AndUtf16Alike) {
    for (const CompareCase& test : kCases) {
        SCOPED_TRACE(std::string(test.a8) + " vs " + std::string(test.b8));
        EXPECT_EQ(natural_compare(test.a8, test.b8), test.expected);
        EXPECT_EQ(natural_compare(test.b8, test.a8), -test.expected);
        EXPECT_EQ(natural_compare(test.a16, test.b16), test.expected);
        EXPECT_EQ(natural_compare(test.b16, test.a16), -test.expected);
    }
}

TEST(NaturalCompareTest, InvalidUtf8EndsThatSide) {
    struct Case {
        std::string_view a;
        std::string_view b;
        int expected;
    };
    const Case cases[] = {
        // a, stray continuation byte, z: the z is never compared.
        {"a\x80z", "a\xEF\xBF\xBDz", -1},
        {"a\x80z", "a\xEF\xBF\xBD", 0},
        {"\xC3", "\xEF\xBF\xBD", 0},            // truncated two-byte sequence
        {"x\xE2\x31", "x\xEF\xBF\xBD\x31", -1}, // the 1 after E2 is dropped
        {"\xC0\xB0\x37", "07", 0},              // an overlong zero is decoded as a digit
    };
    for (const Case& test : cases) {
        EXPECT_EQ(natural_compare(test.a, test.b), test.expected);
        EXPECT_EQ(natural_compare(test.b, test.a), -test.expected);
    }
}

TEST(NaturalCompareTest, DecodesUtf16SurrogatesLeniently) {
    struct Case {
        std::u16string a;
        std::u16string b;
        int expected;
    };
    const Case cases[] = {
        {{u'a', char16_t(0xDC00), u'b'}, u"a\uFFFDb", 0}, // lone low surrogate
        {{u'a', char16_t(0xD800)}, u"a\uFFFD", 0},        // high surrogate at the end
        {{char16_t(0xD83D), char16_t(0xDE00)}, u"\U0001F600", 0},
        // A high surrogate takes whatever unit follows: D800 0041 is one code point, 2441.
        {{char16_t(0xD800), u'A'}, u"\u2441", 0},
        {{char16_t(0xD800), u'1', u'2'}, {char16_t(0x2431), u'3'}, -1},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(natural_compare(test.a, test.b), test.expected);
        EXPECT_EQ(natural_compare(test.b, test.a), -test.expected);
    }
}

} // namespace
