/*
 * Tests the kestrun::string conversions among UTF-8, UTF-16 and UTF-32. The whole-text converters
 * put U+FFFD in place of bad input. The block converters stop with a result code and leave their
 * cursors on the offending unit. The chunk converters fill a fixed buffer and resume where the
 * last call stopped. The file also covers a lenient single code point decoder, the is_legal_utf8
 * check and a NUL-trimming UTF-16 copy. Expected values come from the local helpers bytes and
 * to_utf16, so results are not compared against the library's own output.
 */
#include <kestrun/string/conversion.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ks = kestrun::string;

namespace {

// Builds a byte string from numeric values so inputs can hold bytes above 0x7F without escape
// sequences; bytes({0xC3, 0xA9}) is the UTF-8 form of U+00E9.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string text;
    for (unsigned v : values) {
        text.push_back(static_cast<char>(v));
    }
    return text;
}

// UTF-16 form of code points that are all scalar values.
std::u16string to_utf16(const std::u32string& code_points) {
    std::u16string text;
    for (char32_t c : code_points) {
        // Code points below 0x10000 are a single UTF-16 unit; larger ones become a surrogate pair.
        if (c < 0x10000) {
            text.push_back(static_cast<char16_t>(c));
        } else {
            // For U+1F600: 0x1F600 - 0x10000 = 0xF600, 0xF600 >> 10 = 0x3D gives the high unit
            // 0xD83D, and 0xF600 & 0x3FF = 0x200 gives the low unit 0xDE00, the pair used in the
            // Pair case below.
            text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return text;
}

// The three-byte UTF-8 form of U+FFFD, expected wherever a converter that writes UTF-8 substitutes
// invalid input.
const std::string kReplacementUtf8 = bytes({0xEF, 0xBF, 0xBD});

struct Utf8Case {
    const char* name;
    std::string input;
    std::u32string expected;
};

class Utf8Source : public testing::TestWithParam<Utf8Case> {};

// One table serves both targets: the UTF-16 expectation is derived from the UTF-32 one through
// to_utf16.
TEST_P(Utf8Source, ToUtf32AndUtf16) {
    const auto& c = GetParam();
    EXPECT_EQ(ks::utf8_to_utf32(c.input), c.expected);
    EXPECT_EQ(ks::utf8_to_utf16(c.input), to_utf16(c.expected));
}

// The cases encode two rules. When a lead byte announces more bytes than remain, one U+FFFD is
// written and the rest is dropped: 78 E2 61 gives x then U+FFFD, and the a is lost. When enough
// bytes remain but the sequence is illegal, only the current byte becomes U+FFFD and decoding
// resumes at the next byte: E2 82 41 gives two U+FFFD then A, and FC plus five continuations gives
// six.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Source,
    testing::Values(
        Utf8Case{"Empty", "", U""}, Utf8Case{"Ascii", "abc", U"abc"},
        Utf8Case{"TwoByte", bytes({'h', 0xC3, 0xA9}), U"h\u00E9"},
        Utf8Case{"ThreeByte", bytes({0xE2, 0x82, 0xAC}), U"\u20AC"},
        Utf8Case{"FourByte", bytes({0xF0, 0x9F, 0x98, 0x80}), U"\U0001F600"},
        Utf8Case{"Limits", bytes({0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF}),
                 U"\u0800\uFFFF\U0010FFFF"},
        Utf8Case{"LeadThenAscii", bytes({0xE2, 0x82, 0x41}), U"\uFFFD\uFFFDA"},
        Utf8Case{"TruncatedLeadDropsRest", bytes({0x78, 0xE2, 0x61}), U"x\uFFFD"},
        Utf8Case{"EncodedSurrogate", bytes({0xED, 0xA0, 0x80}), U"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"OverlongTwo", bytes({0xC0, 0x80}), U"\uFFFD\uFFFD"},
        Utf8Case{"OverlongThree", bytes({0xE0, 0x9F, 0xBF}), U"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"AboveMax", bytes({0xF4, 0x90, 0x80, 0x80}), U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"F5", bytes({0xF5, 0x61, 0x62, 0x63}), U"\uFFFDabc"},
        Utf8Case{"StrayContinuation", bytes({0x61, 0x80, 0x62}), U"a\uFFFDb"},
        Utf8Case{"TruncatedAtEnd", bytes({0x61, 0xC3}), U"a\uFFFD"},
        Utf8Case{"C1AtEnd", bytes({0xC1}), U"\uFFFD"},
        Utf8Case{"FiveByteLeadNearEnd", bytes({0x61, 0xF8, 0x62, 0x63, 0x64}), U"a\uFFFD"},
        Utf8Case{"FiveByteLeadWithRoom", bytes({0xF8, 0x61, 0x62, 0x63, 0x64}), U"\uFFFDabcd"},
        Utf8Case{"SixByteLeadWithRoom", bytes({0xFC, 0x80, 0x80, 0x80, 0x80, 0x80, 0x41}),
                 U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
        // After ED and F4 an ASCII byte stands for itself, as after any other lead byte.
        Utf8Case{"EdThenAscii", bytes({0xED, 0x41, 0x80}), U"\uFFFDA\uFFFD"},
        Utf8Case{"F4ThenControl", bytes({0xF4, 0x03, 0xBB, 0x81}), U"\uFFFD\u0003\uFFFD\uFFFD"},
        Utf8Case{"MissingContinuation", bytes({0xF0, 0x9F, 0x41, 0x42}), U"\uFFFD\uFFFDAB"}),
    [](const auto& info) { return std::string(info.param.name); });

// The NUL-terminated pointer, the range and the std::string forms must give the same result for
// one input.
TEST(Utf8Source, OverloadsAgree) {
    const std::string text = bytes({'a', 0xC3, 0xA9, 'b'});
    const std::u16string expected = u"a\u00E9b";
    EXPECT_EQ(ks::utf8_to_utf16(text.c_str()), expected);
    EXPECT_EQ(ks::utf8_to_utf16(text.data(), text.data() + text.size()), expected);
    EXPECT_EQ(ks::utf8_to_utf32(text.data(), text.data() + text.size()), U"a\u00E9b");
}

// An invalid byte at every position of an ASCII run, so that it meets the block copy of
// ASCII at each offset.
TEST(Utf8Source, InvalidByteAtEveryPositionOfAsciiRun) {
    for (std::size_t pos = 0; pos < 48; ++pos) {
        std::string input(48, 'a');
        // A stray continuation byte becomes one UTF-16 unit, so the expected text keeps its length
        // of 48.
        input[pos] = static_cast<char>(0x80);
        std::u16string expected(48, u'a');
        expected[pos] = 0xFFFD;
        EXPECT_EQ(ks::utf8_to_utf16(input), expected) << "position " << pos;

        std::u16string wide(48, u'a');
        // In the other direction, a lone low surrogate becomes three UTF-8 bytes, so the expected
        // narrow text grows to 50 bytes.
        wide[pos] = 0xDC00;
        std::string narrow(48, 'a');
        narrow.replace(pos, 1, kReplacementUtf8);
        EXPECT_EQ(ks::utf16_to_utf8(wide.data(), wide.data() + wide.size()), narrow)
            << "position " << pos;
    }
}

TEST(Utf8Source, RoundTripOfRandomScalarValues) {
    // A fixed seed makes every run draw the same text, so a failure can be reproduced.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> width(0, 3);
    const char32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
    // lows and limits bound each width class so a drawn code point needs exactly w + 1 UTF-8
    // bytes; for example, w = 2 draws from 0x800 to 0xFFFF, three bytes each.
    const char32_t lows[] = {0, 0x80, 0x800, 0x10000};
    std::u32string text;
    // The loop stops once 20000 code points are reached, and the last run may overshoot.
    while (text.size() < 20000) {
        const int w = width(random);
        // Long ASCII stretches as well as dense multi-byte text.
        const int run = w == 0 ? 40 : 3;
        for (int i = 0; i < run; ++i) {
            char32_t c = std::uniform_int_distribution<char32_t>(lows[w], limits[w] - 1)(random);
            // Surrogate values are not scalar values and would be replaced, so they are moved to
            // 0xE000, which still takes three bytes.
            if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xE000;
            }
            text.push_back(c);
        }
    }
    // UTF-8 is produced from UTF-32 and UTF-16 from that UTF-8; each later check compares another
    // converter with these, so all six directions must agree on valid text.
    const std::string utf8 = ks::utf32_to_utf8(text);
    const std::u16string utf16 = ks::utf8_to_utf16(utf8);
    EXPECT_EQ(utf16, to_utf16(text));
    EXPECT_EQ(ks::utf16_to_utf8(utf16.data(), utf16.data() + utf16.size()), utf8);
    EXPECT_EQ(ks::utf16_to_utf32(utf16.data(), utf16.data() + utf16.size()), text);
    EXPECT_EQ(ks::utf32_to_utf16(text.data(), text.data() + text.size()), utf16);
    EXPECT_EQ(ks::utf8_to_utf32(utf8), text);
}

struct Utf16Case {
    const char* name;
    std::u16string input;
    std::string expected_utf8;
    std::u32string expected_utf32;
};

class Utf16Source : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Source, ToUtf8AndUtf32) {
    const auto& c = GetParam();
    const char16_t* begin = c.input.data();
    const char16_t* end = begin + c.input.size();
    EXPECT_EQ(ks::utf16_to_utf8(begin, end), c.expected_utf8);
    EXPECT_EQ(ks::utf16_to_utf32(begin, end), c.expected_utf32);
}

// HighThenAscii and TwoHighs show that an unpaired high surrogate becomes one replacement while
// the next unit is still read on its own; in TwoHighs the second high pairs with the low to give
// U+10000. HighAtEnd shows that the whole-text converter also replaces a high surrogate at the end
// of the input.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Source,
    testing::Values(
        Utf16Case{"Empty", u"", "", U""},
        Utf16Case{"HighThenAscii", std::u16string{0xD800, 0x41}, kReplacementUtf8 + "A",
                  U"\uFFFDA"},
        Utf16Case{"LoneLow", std::u16string{0xDC00}, kReplacementUtf8, U"\uFFFD"},
        Utf16Case{"Pair", std::u16string{0xD83D, 0xDE00}, bytes({0xF0, 0x9F, 0x98, 0x80}),
                  U"\U0001F600"},
        Utf16Case{"HighAtEnd", std::u16string{0x61, 0xD800}, "a" + kReplacementUtf8, U"a\uFFFD"},
        Utf16Case{"TwoHighs", std::u16string{0xD800, 0xD800, 0xDC00},
                  kReplacementUtf8 + bytes({0xF0, 0x90, 0x80, 0x80}), U"\uFFFD\U00010000"},
        Utf16Case{"Widths", u"a\u00E9\u20AC", bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}),
                  U"a\u00E9\u20AC"}),
    [](const auto& info) { return std::string(info.param.name); });

// Output longer than the initial estimates: every doubling path of the driver.
TEST(WholeTextDriver, GrowsBeyondEstimate) {
    // Each U+4E2D unit becomes the three bytes E4 B8 AD, so 1000 units give 3000 bytes.
    const std::u16string cjk(1000, u'\u4E2D');
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        expected += bytes({0xE4, 0xB8, 0xAD});
    }
    EXPECT_EQ(ks::utf16_to_utf8(cjk.data(), cjk.data() + cjk.size()), expected);

    // Each lone low surrogate also becomes three bytes, this time the replacement.
    const std::u16string lows(1000, u'\xDC00');
    std::string replacements;
    for (int i = 0; i < 1000; ++i) {
        replacements += kReplacementUtf8;
    }
    EXPECT_EQ(ks::utf16_to_utf8(lows.data(), lows.data() + lows.size()), replacements);

    const std::string ascii(1000, 'q');
    EXPECT_EQ(ks::utf8_to_utf16(ascii), std::u16string(1000, u'q'));
    EXPECT_EQ(ks::utf8_to_utf32(ascii), std::u32string(1000, U'q'));

    // Each supplementary code point becomes two units, so 500 inputs give 1000 outputs.
    const std::u32string emoji(500, U'\U0001F600');
    std::u16string pairs;
    for (int i = 0; i < 500; ++i) {
        pairs += u"\U0001F600";
    }
    EXPECT_EQ(ks::utf32_to_utf16(emoji.data(), emoji.data() + emoji.size()), pairs);
}

struct Utf32Case {
    const char* name;
    std::u32string input;
    std::string expected_utf8;
    std::u16string expected_utf16;
};

class Utf32Source : public testing::TestWithParam<Utf32Case> {};

TEST_P(Utf32Source, ToUtf8AndUtf16) {
    const auto& c = GetParam();
    const char32_t* begin = c.input.data();
    const char32_t* end = begin + c.input.size();
    EXPECT_EQ(ks::utf32_to_utf8(begin, end), c.expected_utf8);
    EXPECT_EQ(ks::utf32_to_utf16(begin, end), c.expected_utf16);
}

// Surrogates and values above 0x10FFFF, including 0xFFFFFFFF, each become one replacement, and
// conversion goes on after them, as the b in AboveMax shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf32Source,
    testing::Values(Utf32Case{"Empty", U"", "", u""},
                    Utf32Case{"Surrogate", std::u32string{0xD800}, kReplacementUtf8, u"\uFFFD"},
                    Utf32Case{"AboveMax", std::u32string{'a', 0x110000, 'b'},
                              "a" + kReplacementUtf8 + "b", u"a\uFFFDb"},
                    Utf32Case{"Huge", std::u32string{0xFFFFFFFF}, kReplacementUtf8, u"\uFFFD"},
                    Utf32Case{"Supplementary", U"\U0001F600", bytes({0xF0, 0x9F, 0x98, 0x80}),
                              u"\U0001F600"}),
    [](const auto& info) { return std::string(info.param.name); });

// The block converters advance the cursors passed by reference and stop before a code point whose
// whole output does not fit. Here 'a' takes one of the two slots and the emoji needs two, so both
// cursors stop after the 'a'.
TEST(BlockSteps, StopWhereTheTargetIsFull) {
    const std::string input = bytes({'a', 0xF0, 0x9F, 0x98, 0x80});
    char16_t out[2] = {};
    const char* source = input.data();
    char16_t* target = out;
    EXPECT_EQ(ks::utf8_to_utf16_block(source, input.data() + input.size(), target, out + 2),
              ks::target_exhausted);
    EXPECT_EQ(source, input.data() + 1); // before the sequence that needs two units
    EXPECT_EQ(target, out + 1);
    EXPECT_EQ(out[0], u'a');

    const std::u16string wide = u"\u20AC";
    char narrow[2] = {};
    const char16_t* wsource = wide.data();
    char* ntarget = narrow;
    // The euro sign needs three bytes but only two are free, so nothing is written and neither
    // cursor moves.
    EXPECT_EQ(ks::utf16_to_utf8_block(wsource, wide.data() + 1, ntarget, narrow + 2),
              ks::target_exhausted);
    EXPECT_EQ(wsource, wide.data());
    EXPECT_EQ(ntarget, narrow);

    const std::u32string code_points = U"\U00010000";
    char16_t one[1] = {};
    const char32_t* csource = code_points.data();
    char16_t* utarget = one;
    // U+10000 needs a surrogate pair, so a single slot is not enough.
    EXPECT_EQ(ks::utf32_to_utf16_block(csource, csource + 1, utarget, one + 1),
              ks::target_exhausted);
    EXPECT_EQ(csource, code_points.data());
}

// Both cursors stop on the first byte of the offending sequence; since everything before it is
// ASCII, the byte offset equals the number of code points written. A truncated tail gives
// source_exhausted, and an overlong form or stray continuation gives source_illegal.
TEST(BlockSteps, CursorStaysOnTheOffendingSequence) {
    struct Case {
        std::string input;
        ks::conversion_result expected;
        std::size_t stop;
    };
    const std::vector<Case> cases = {
        {"abc", ks::conversion_ok, 3},
        {bytes({'a', 'b', 0xE2, 0x82}), ks::source_exhausted, 2},
        {bytes({'a', 0xC0, 0x80}), ks::source_illegal, 1},
        {bytes({'a', 'b', 'c', 0x80, 'd'}), ks::source_illegal, 3},
    };
    for (const auto& c : cases) {
        char32_t out[8];
        const char* source = c.input.data();
        char32_t* target = out;
        EXPECT_EQ(ks::utf8_to_utf32_block(source, c.input.data() + c.input.size(), target, out + 8),
                  c.expected);
        EXPECT_EQ(static_cast<std::size_t>(source - c.input.data()), c.stop);
        EXPECT_EQ(static_cast<std::size_t>(target - out), c.stop);
    }
    const std::u16string high_last{0x61, 0xD800};
    char out[8];
    const char16_t* source = high_last.data();
    char* target = out;
    // A high surrogate as the last unit gives source_exhausted with the cursor on it, where the
    // whole-text converter writes a replacement instead.
    EXPECT_EQ(ks::utf16_to_utf8_block(source, source + 2, target, out + 8), ks::source_exhausted);
    EXPECT_EQ(source, high_last.data() + 1);
}

// Each case checks one sequence at its full length. The cases mark the edges: C1 leads are
// overlong, E0 needs a second byte of at least A0, ED allows at most 9F, F0 needs at least 90, F4
// allows at most 8F, and F5 and F8 leads are rejected.
TEST(IsLegalUtf8, Sequences) {
    struct Case {
        std::string sequence;
        bool legal;
    };
    const std::vector<Case> cases = {
        {"A", true},
        {bytes({0x80}), false},
        {bytes({0xC1, 0xBF}), false},
        {bytes({0xC2, 0x80}), true},
        {bytes({0xC2, 0xC0}), false},
        {bytes({0xE0, 0x9F, 0x80}), false},
        {bytes({0xE0, 0xA0, 0x80}), true},
        {bytes({0xED, 0x9F, 0xBF}), true},
        {bytes({0xED, 0xA0, 0x80}), false},
        {bytes({0xF0, 0x8F, 0x80, 0x80}), false},
        {bytes({0xF0, 0x90, 0x80, 0x80}), true},
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {bytes({0xF4, 0x90, 0x80, 0x80}), false},
        {bytes({0xED, 0x41, 0x80}), false},
        {bytes({0xF4, 0x03, 0xBB, 0x81}), false},
        {bytes({0xF5, 0x80, 0x80, 0x80}), false},
        {bytes({0xE2, 0x82, 0x41}), false},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ks::is_legal_utf8(reinterpret_cast<const unsigned char*>(c.sequence.data()),
                                    static_cast<int>(c.sequence.size())),
                  c.legal)
            << testing::PrintToString(c.sequence);
    }
}

TEST(Utf16ToUtf8Chunk, StreamsLongTextInPieces) {
    const std::u16string text(200, u'x');
    // The first call leaves a NUL at buffer[127] after 127 text bytes; the second call takes the
    // remaining 73, and 127 + 73 = 200.
    char buffer[ks::utf8_chunk_size];
    auto first = ks::utf16_to_utf8_chunk(buffer, text.data(), text.data() + text.size());
    EXPECT_EQ(first.count, 127u);
    EXPECT_EQ(first.next, text.data() + 127);
    EXPECT_EQ(buffer[127], '\0');
    auto second = ks::utf16_to_utf8_chunk(buffer, first.next, text.data() + text.size());
    EXPECT_EQ(second.count, 73u);
    EXPECT_EQ(second.next, text.data() + text.size());
    EXPECT_EQ(std::string(buffer), std::string(73, 'x'));
}

TEST(Utf16ToUtf8Chunk, ReplacementThatDoesNotFitWaitsForTheNextCall) {
    struct Case {
        const char* name;
        std::u16string text;
        std::size_t first_count;
        std::string second;
    };
    // A unit whose output does not fit in the 127 bytes of text is left for the next call. In the
    // ThreeByteUnit case, 125 + 3 = 128, so the first call stops at 125 and next points at the
    // euro sign.
    const std::vector<Case> cases = {
        {"HighSurrogateAtEnd", std::u16string(126, u'a') + u'\xD800', 126, kReplacementUtf8},
        {"LoneLowInside", std::u16string(125, u'a') + u'\xDC00' + u'b', 125,
         kReplacementUtf8 + "b"},
        {"ThreeByteUnit", std::u16string(125, u'a') + u'\u20AC', 125, bytes({0xE2, 0x82, 0xAC})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char16_t* end = c.text.data() + c.text.size();
        char buffer[ks::utf8_chunk_size];
        auto first = ks::utf16_to_utf8_chunk(buffer, c.text.data(), end);
        EXPECT_EQ(first.count, c.first_count);
        EXPECT_EQ(first.next, c.text.data() + c.first_count);
        auto second = ks::utf16_to_utf8_chunk(buffer, first.next, end);
        EXPECT_EQ(std::string(buffer, second.count), c.second);
        EXPECT_EQ(second.next, end);
    }
}

TEST(Utf16ToUtf8Chunk, ReplacementThatFitsIsWritten) {
    // The replacements fit here, including one for a high surrogate at the very end: 1 + 3 + 1 + 3
    // = 8 bytes.
    const std::u16string text{u'a', 0xDC00, u'b', 0xD800};
    char buffer[ks::utf8_chunk_size];
    auto result = ks::utf16_to_utf8_chunk(buffer, text.data(), text.data() + text.size());
    EXPECT_EQ(std::string(buffer), "a" + kReplacementUtf8 + "b" + kReplacementUtf8);
    EXPECT_EQ(result.count, 8u);
    EXPECT_EQ(result.next, text.data() + text.size());
}

TEST(Utf8ToUtf32Chunk, DecodesTwoCodePointsAtATime) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
        std::size_t next;
        char32_t first;
        char32_t second;
    };
    // At most two code points are decoded per call, and a NUL is written at buffer[count]; the 7s
    // show which slots were written. A replacement takes a slot like any code point, so after 'a'
    // and 'b' a bad byte waits for the next call.
    const std::vector<Case> cases = {
        {"Abc", "abc", 2, 2, U'a', U'b'},
        {"One", "a", 1, 1, U'a', 0},
        {"TruncatedFits", bytes({'a', 0xC3}), 2, 2, U'a', 0xFFFD},
        {"IllegalDoesNotFit", bytes({'a', 'b', 0x80}), 2, 2, U'a', U'b'},
        {"IllegalFits", bytes({0x80, 'b', 'c'}), 2, 2, 0xFFFD, U'b'},
        {"TruncatedDoesNotFit", bytes({'a', 'b', 0xE2, 0x82}), 2, 2, U'a', U'b'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char32_t buffer[ks::utf32_chunk_size] = {7, 7, 7};
        auto result = ks::utf8_to_utf32_chunk(buffer, c.text.data(), c.text.data() + c.text.size());
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(result.next, c.text.data() + c.next);
        EXPECT_EQ(buffer[0], c.first);
        if (c.count == 2) {
            EXPECT_EQ(buffer[1], c.second);
        }
        EXPECT_EQ(buffer[c.count], 0u);
    }
}

TEST(DecodeUtf8CodePoint, LenientDecoding) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t advance; // SIZE_MAX: stands at the end
        char32_t code_point;
    };
    constexpr std::size_t kEnd = SIZE_MAX;
    // The decoder takes the length from the lead byte and checks neither continuation bytes,
    // overlong forms, surrogates nor the upper limit: C3 29 gives (0x03 << 6) | 0x29 = 0xE9. Only
    // a bad lead byte, too few bytes or empty input give U+FFFD, with next at the end so a
    // caller's loop stops.
    const std::vector<Case> cases = {
        {"Ascii", "Ab", 1, U'A'},
        {"TwoByte", bytes({0xC3, 0xA9}), 2, 0xE9},
        {"Truncated", bytes({0xC3}), kEnd, 0xFFFD},
        {"ContinuationLead", bytes({0x80, 0x41}), kEnd, 0xFFFD},
        {"Overlong", bytes({0xC0, 0x80}), 2, 0},
        {"Surrogate", bytes({0xED, 0xA0, 0x80}), 3, 0xD800},
        {"AboveMax", bytes({0xF4, 0x90, 0x80, 0x80}), 4, 0x110000},
        {"ContinuationNotChecked", bytes({0xC3, 0x29}), 2, 0xE9},
        {"FourTruncated", bytes({0xF0, 0x9F, 0x98}), kEnd, 0xFFFD},
        {"F8", bytes({0xF8, 0x80, 0x80, 0x80, 0x80}), kEnd, 0xFFFD},
        {"Empty", "", kEnd, 0xFFFD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* begin = c.text.data();
        const char* end = begin + c.text.size();
        const auto decoded = ks::decodeUtf8CodePoint(begin, end);
        EXPECT_EQ(decoded.next, c.advance == kEnd ? end : begin + c.advance);
        EXPECT_EQ(decoded.code_point, c.code_point);
    }
}

TEST(Utf16ToUtf16, CopiesUpToTheFirstNul) {
    const std::u16string text{u'a', u'\0', u'b'};
    // Units after the first NUL become NUL, but the length of the input is kept.
    EXPECT_EQ(ks::utf16_to_utf16(text), (std::u16string{u'a', u'\0', u'\0'}));
    EXPECT_EQ(ks::utf16_to_utf16(text.data(), text.data() + 3),
              (std::u16string{u'a', u'\0', u'\0'}));
    EXPECT_EQ(ks::utf16_to_utf16(u"abc"), u"abc");
    EXPECT_EQ(ks::utf16_to_utf16(std::u16string()), u"");

    // The buffer form never writes past its length and fills it with NULs after the text.
    const std::u16string abc = u"abc";
    char16_t larger[6] = {9, 9, 9, 9, 9, 9};
    // With room for five units, abc is written, then NULs up to the fifth slot, and the sixth
    // keeps its 9.
    ks::utf16_to_utf16(abc.data(), abc.data() + 3, larger, 5);
    EXPECT_EQ(std::u16string(larger, 6), (std::u16string{u'a', u'b', u'c', 0, 0, 9}));
    char16_t smaller[3] = {9, 9, 9};
    // With room for two, only ab is written and no NUL follows, so the caller gets no terminator.
    ks::utf16_to_utf16(abc.data(), abc.data() + 3, smaller, 2);
    EXPECT_EQ(std::u16string(smaller, 3), (std::u16string{u'a', u'b', 9}));
}

} // namespace
