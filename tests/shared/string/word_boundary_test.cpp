/*
 * Tests is_word_boundary, which decides from two neighbouring code points alone whether a word
 * break falls between them, and the per-property predicates it is built from. Each table row gives
 * the code points and the expected answer, and failures print the code points in hex. Because only
 * two code points are seen, rules that need more context reduce to their two-point outcome: a
 * Latin letter next to a colon breaks, as does a digit next to a full stop. Marks and joiners
 * attach only to what precedes them. The property rows sit on the edges of ranges, so a shifted
 * table bound shows up as a failure.
 */
#include "kestrun/string/word_boundary.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrun::string;

// One row of the pair table: the code points before and after the position, and whether a break is
// expected there.
struct PairCase {
    char32_t a;
    char32_t b;
    bool boundary;
};

TEST(WordBoundaryTest, DecidesFromTwoCodePoints) {
    // Notable rows: carriage return then line feed is the only line-break pair kept together. A
    // Hebrew letter followed by an apostrophe joins, but a Latin one does not. Two regional
    // indicators join even when they are equal, and a zero width joiner joins a following
    // pictographic symbol. Hiragana, Han and Thai letters break between themselves, while Katakana
    // and its prolonged sound mark join. A tab beside a tab breaks, although two spaces or an
    // ideographic space and a space join.
    const PairCase cases[] = {
        // Line breaks.
        {0x000D, 0x000A, false},
        {0x000D, U'a', true},
        {0x000D, 0x000D, true},
        {0x000A, 0x000D, true},
        {U'a', 0x000D, true},
        {U'a', 0x000A, true},
        {U'a', 0x0085, true},
        {0x2028, U'a', true},
        {0x000B, 0x0301, true}, // a line break wins over a following mark
        // Letters and digits.
        {U'a', U'b', false},
        {U'a', U'1', true},
        {U'1', U'2', false},
        {U'1', U'a', true},
        {U'A', 0xFF21, false},
        {U'0', 0xFF10, false},
        {0x0661, U'5', false},
        {0x066B, 0x0661, false},
        {U'a', 0x05D0, false},
        // Marks and format characters attach to what precedes them only.
        {U'a', 0x0301, false},
        {0x0301, U'b', true},
        {U' ', 0x0301, false},
        {U'a', 0x00AD, false},
        {U'a', 0x200B, true},
        {U'a', 0x200D, false},
        {0x200D, U'a', true},
        // Apostrophe and punctuation between letters or digits.
        {U'a', U'\'', true},
        {0x05D0, U'\'', false},
        {U'\'', U's', true},
        {U'a', U':', true},
        {U':', U'b', true},
        {U'1', U'.', true},
        {U'.', U'2', true},
        {U'a', U'"', true},
        // ExtendNumLet joins letters, digits, Katakana and itself.
        {U'a', U'_', false},
        {U'_', U'a', false},
        {U'_', U'1', false},
        {U'1', U'_', false},
        {U'_', U'_', false},
        {0x30AB, U'_', false},
        {U'_', 0x30AB, false},
        {0x05D0, 0x203F, false},
        {U'_', U' ', true},
        // Scripts without letters of their own word class.
        {0x30AB, 0x30FC, false},
        {0x3042, 0x3044, true},
        {0x4E00, 0x4E01, true},
        {0x0E01, 0x0E02, true},
        {0x30AB, U'a', true},
        // Emoji and regional indicators.
        {0x1F1E9, 0x1F1EA, false},
        {0x1F1E6, 0x1F1E6, false},
        {0x1F600, 0x1F600, true},
        {0x200D, 0x1F600, false},
        {0x200D, 0x2764, false},
        {0x200D, 0x1FB00, false}, // still pictographic in 12.1
        // White space.
        {U' ', U' ', false},
        {0x3000, U' ', false},
        {U' ', U'a', true},
        {U'a', U' ', true},
        {U'\t', U'\t', true},
        // Letters of later versions.
        {0x02E5, U'a', true},
        {U'a', 0x055A, true},
        {0xA708, 0xA709, true},
    };
    for (const PairCase& test : cases) {
        // Printing both code points in hex lets a failing row be found in the table.
        EXPECT_EQ(is_word_boundary(test.a, test.b), test.boundary)
            << std::hex << "U+" << static_cast<unsigned>(test.a) << " U+"
            << static_cast<unsigned>(test.b);
    }
}

// One row of the property table: a printable predicate name, the predicate itself, a code point
// and its expected membership.
struct PropertyCase {
    const char* name;
    bool (*predicate)(char32_t);
    char32_t c;
    bool expected;
};

TEST(WordBoundaryTest, ClassifiesCodePoints) {
    // Rows sit just inside and just outside range ends, such as 0x036F in extend and 0x0370 out,
    // so an off-by-one bound in a table shows up. Some rows pin exclusions: the zero width joiner
    // is not extend, the zero width space is not format and the right single quotation mark is not
    // single_quote. ahletter accepts members of aletter and hebrew_letter but not digits.
    const PropertyCase cases[] = {
        {"cr", is_cr, 0x000D, true},
        {"cr", is_cr, 0x000A, false},
        {"lf", is_lf, 0x000A, true},
        {"newline", is_newline, 0x000C, true},
        {"newline", is_newline, 0x2029, true},
        {"newline", is_newline, 0x000D, false},
        {"wseg_space", is_wseg_space, 0x2007, false}, // figure space is not WSegSpace
        {"wseg_space", is_wseg_space, 0x200A, true},
        {"wseg_space", is_wseg_space, 0x00A0, false},
        {"extend", is_extend, 0x0300, true},
        {"extend", is_extend, 0x036F, true},
        {"extend", is_extend, 0x0370, false},
        {"extend", is_extend, 0xE01EF, true},
        {"extend", is_extend, 0xE01F0, false},
        {"extend", is_extend, 0x200D, false},
        {"format", is_format, 0x00AD, true},
        {"format", is_format, 0x200B, false},
        {"format", is_format, 0x13438, true},
        {"format", is_format, 0x13439, false}, // added later
        {"format", is_format, 0xE0001, true},
        {"single_quote", is_single_quote, 0x0027, true},
        {"single_quote", is_single_quote, 0x2019, false},
        {"aletter", is_aletter, U'a', true},
        {"aletter", is_aletter, 0x02E4, true},
        {"aletter", is_aletter, 0x02E5, false},
        {"aletter", is_aletter, 0x02EB, false},
        {"aletter", is_aletter, 0x02EC, true},
        {"aletter", is_aletter, 0x055A, false},
        {"aletter", is_aletter, 0x058A, false},
        {"aletter", is_aletter, 0xA716, false},
        {"aletter", is_aletter, 0xA717, true},
        {"aletter", is_aletter, 0x05D0, false},
        {"aletter", is_aletter, 0x3042, false},
        {"aletter", is_aletter, 0x1F189, true},
        {"aletter", is_aletter, 0x1F18A, false},
        {"hebrew_letter", is_hebrew_letter, 0x05D0, true},
        {"hebrew_letter", is_hebrew_letter, 0xFB1E, false},
        {"ahletter", is_ahletter, 0x05D0, true},
        {"ahletter", is_ahletter, U'a', true},
        {"ahletter", is_ahletter, U'1', false},
        {"numeric", is_numeric, 0x066B, true},
        {"numeric", is_numeric, 0x066C, false},
        {"numeric", is_numeric, 0xFF19, true},
        {"numeric", is_numeric, 0x1E959, true},
        {"numeric", is_numeric, 0x11F50, false}, // added later
        {"katakana", is_katakana, 0x30FB, false},
        {"katakana", is_katakana, 0x1B000, true},
        {"katakana", is_katakana, 0x1B001, false},
        {"katakana", is_katakana, 0x1B167, true},
        {"extend_num_let", is_extend_num_let, U'_', true},
        {"extend_num_let", is_extend_num_let, U'-', false},
        {"regional_indicator", is_regional_indicator, 0x1F1E5, false},
        {"regional_indicator", is_regional_indicator, 0x1F1FF, true},
        {"extended_pictographic", is_extended_pictographic, 0x00A9, true},
        {"extended_pictographic", is_extended_pictographic, 0x1F0FF, true},
        {"extended_pictographic", is_extended_pictographic, 0x1FB00, true},
        {"extended_pictographic", is_extended_pictographic, 0x1FBFF, true},
        {"extended_pictographic", is_extended_pictographic, 0x1FFFD, true},
        {"extended_pictographic", is_extended_pictographic, 0x1FFFE, false},
        {"extended_pictographic", is_extended_pictographic, U'#', false},
    };
    // Each row calls its predicate through the pointer, and the failure message rebuilds the
    // function name from the row name.
    for (const PropertyCase& test : cases) {
        EXPECT_EQ(test.predicate(test.c), test.expected)
            << "is_" << test.name << "(U+" << std::hex << static_cast<unsigned>(test.c) << ")";
    }
}

} // namespace
