#include "kestrun/string/case_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using kestrun::string::to_lower;
using kestrun::string::to_lower_code_point;
using kestrun::string::to_upper_code_point;

struct CodePointCase {
    char32_t c;
    char32_t upper;
    char32_t lower;
};

TEST(CaseMappingTest, MapsSingleCodePoints) {
    const CodePointCase cases[] = {
        {U'a', U'A', U'a'},
        {U'Z', U'Z', U'z'},
        {U'0', U'0', U'0'},
        {0x00DF, 0x1E9E, 0x00DF}, // sharp s gains the capital sharp s
        {0x1E9E, 0x1E9E, 0x00DF},
        {0x00FF, 0x0178, 0x00FF},
        {0x0131, 0x0131, 0x0131}, // dotless i stays
        {0x0130, 0x0130, 0x0130}, // dotted capital I stays
        {0x03C2, 0x03C2, 0x03C2}, // final sigma stays
        {0x00B5, 0x00B5, 0x00B5}, // micro sign stays
        {0x017F, 0x017F, 0x017F},
        {0x01C4, 0x01C4, 0x01C6},
        {0x01C5, 0x01C5, 0x01C6}, // title-case digraph: lower only
        {0x01C6, 0x01C4, 0x01C6},
        {0x03F4, 0x03F4, 0x03B8},
        {0x1F80, 0x1F88, 0x1F80}, // iota subscript maps to the title-case form
        {0x1FB3, 0x1FBC, 0x1FB3},
        {0x1FC3, 0x1FCC, 0x1FC3},
        {0x1FF3, 0x1FFC, 0x1FF3},
        {0x10D0, 0x1C90, 0x10D0}, // Mkhedruli <-> Mtavruli
        {0x1C90, 0x1C90, 0x10D0},
        {0x212A, 0x212A, 0x212A}, // Kelvin, Ohm, Angstrom signs stay
        {0x2126, 0x2126, 0x2126},
        {0x212B, 0x212B, 0x212B},
        {0x2160, 0x2160, 0x2160}, // Roman numerals stay in both directions
        {0x2170, 0x2170, 0x2170},
        {0x13A0, 0x13A0, 0x13A0}, // Cherokee stays in both directions
        {0xAB70, 0xAB70, 0xAB70},
        {0x24B6, 0x24B6, 0x24D0}, // circled letters are mapped
        {0x24E9, 0x24CF, 0x24E9},
        {0x0410, 0x0410, 0x0430},
        {0x04C0, 0x04C0, 0x04C0},
        {0x04CF, 0x04CF, 0x04CF},
        {0x10400, 0x10400, 0x10428}, // Deseret
        {0x104B0, 0x104B0, 0x104D8}, // Osage
        {0x10C80, 0x10C80, 0x10CC0}, // Old Hungarian
        {0x118A0, 0x118A0, 0x118C0}, // Warang Citi
        {0x16E40, 0x16E40, 0x16E60}, // Medefaidrin
        {0x1E922, 0x1E900, 0x1E922}, // Adlam
        {0x2C5F, 0x2C5F, 0x2C5F},    // later than 12.1: no mapping
        {0x2C2F, 0x2C2F, 0x2C2F},
        {0xA7C7, 0xA7C7, 0xA7C7},
        {0xA7C8, 0xA7C8, 0xA7C8},
        {0x0264, 0x0264, 0x0264}, // its capital came after 12.1
        {0xFFFD, 0xFFFD, 0xFFFD},
        {0x110000, 0x110000, 0x110000},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const CodePointCase& test : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(test.c));
        EXPECT_EQ(static_cast<unsigned>(to_upper_code_point(test.c)),
                  static_cast<unsigned>(test.upper));
        EXPECT_EQ(static_cast<unsigned>(to_lower_code_point(test.c)),
                  static_cast<unsigned>(test.lower));
    }
}

TEST(CaseMappingTest, ExcludedRangesMapToThemselves) {
    struct Range {
        char32_t first;
        char32_t last;
        bool upper;
    };
    const Range ranges[] = {
        {0x13F8, 0x13FD, true},  {0xAB70, 0xABBF, true},  {0x1C80, 0x1C88, true},
        {0x2170, 0x217F, true},  {0x03D0, 0x03D1, true},  {0x13A0, 0x13F5, false},
        {0x2160, 0x216F, false}, {0x03D8, 0x03E0, false},
    };
    for (const Range& range : ranges) {
        for (char32_t c = range.first; c <= range.last; ++c) {
            const char32_t mapped = range.upper ? to_upper_code_point(c) : to_lower_code_point(c);
            EXPECT_EQ(static_cast<unsigned>(mapped), static_cast<unsigned>(c));
        }
    }
}

TEST(CaseMappingTest, FunctionObjectWorksWithAlgorithms) {
    std::u32string text = U"ÄBC\u212AΣ";
    std::transform(text.begin(), text.end(), text.begin(),
                   kestrun::string::to_lower_code_point_fn{});
    EXPECT_EQ(text, U"äbc\u212Aσ");
}

TEST(CaseMappingTest, LowersUtf32Text) {
    EXPECT_EQ(to_lower(std::u32string(U"HeLLo ÀÉ \U00010400")), U"hello àé \U00010428");
    EXPECT_EQ(to_lower(std::u32string()), U"");
}

TEST(CaseMappingTest, LowersUtf8Text) {
    struct Utf8Case {
        std::string in;
        std::string out;
    };
    const Utf8Case cases[] = {
        {"", ""},
        {"README.TXT", "readme.txt"},
        {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"}, // ÄÖÜ
        {"\xE1\xBA\x9E", "\xC3\x9F"},                             // capital sharp s
        {"\xE2\x84\xAA", "\xE2\x84\xAA"},                         // Kelvin sign stays
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                 // Deseret
        {"A\x80\x42", "a\xEF\xBF\xBD\x62"}, // stray continuation byte before B
        {"X\xE2\x41", "x\xEF\xBF\xBD"},     // truncated sequence swallows the A
    };
    for (const Utf8Case& test : cases) {
        EXPECT_EQ(to_lower(test.in), test.out) << test.in;
    }
}

} // namespace
