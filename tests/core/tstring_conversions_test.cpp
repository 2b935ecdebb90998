/*
 * Tests conversions between TString's UTF-16 units and other forms: UTF-8 and code-page narrow
 * strings, UTF-32, per-code-point case mapping, hex text of a narrow body's bytes, and streaming
 * into log lines. Bad input is replaced rather than rejected: unpaired surrogate halves,
 * out-of-range code points and malformed UTF-8 each give the replacement character. Reading into a
 * TString stops at the first NUL, while writing out keeps inner NULs. The log tests install a
 * capture sink, then compare each finished line with the text streamed into it.
 */
#include <core/TStringConversions.h>
#include <core/TStringLogLine.h>

#include <kestrun/logging/CaptureScope.h>
#include <kestrun/logging/ILogLines.h>
#include <kestrun/logging/LogFunction.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace {

// Copies the units into std::u16string so results compare and print as standard strings.
std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

// "a", e acute, the euro sign, U+1F600 (a surrogate pair).
const std::u16string KMixed = u"a\u00E9\u20AC\U0001F600";
const std::string KMixedUtf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
// The bytes each unpaired half becomes in the UTF-8 cases below.
const std::string KReplacement = "\xEF\xBF\xBD";

TEST(TStringConversionsTest, ToUtf8AndToStdString) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty", u"", ""},
        {"mixed planes", KMixed, KMixedUtf8},
        {"unpaired high half", std::u16string{u'x', char16_t{0xD83D}}, "x" + KReplacement},
        {"unpaired low half", std::u16string{char16_t{0xDE00}, u'y'}, KReplacement + "y"},
        {"inner NUL kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TString text;
        // The units are appended as given, so the unpaired cases start from a lone half.
        text.Append(c.units);
        const TNarrowString utf8 = text.ToUtf8();
        EXPECT_EQ(utf8.View(), c.expected);
        // The byte size counts the terminator as well as the converted bytes.
        EXPECT_EQ(utf8.ByteSize(), static_cast<int32_t>(c.expected.size()) + 1);
        EXPECT_EQ(utf8.Data()[c.expected.size()], '\0');
        EXPECT_EQ(text.ToStdString(), c.expected);
        // The system code page is UTF-8: the code-page form gives the same bytes, and the
        // empty text gives one byte, the terminator.
        EXPECT_EQ(text.ToMultiByte().View(), c.expected);
        EXPECT_EQ(text.ToMultiByte().ByteSize(), utf8.ByteSize());
    }
}

TEST(TStringConversionsTest, FromUtf8StopsAtTheFirstNulAndReplacesBadBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // Each bad byte gets its own replacement: the two-byte case gives two, the three-byte case
    // three.
    const std::vector<Case> cases = {
        {"empty", "", u""},
        {"mixed planes", KMixedUtf8, KMixed},
        {"NUL inside", std::string("ab\0cd", 5), u"ab"},
        {"NUL first", std::string("\0cd", 3), u""},
        {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        // Short ASCII texts take a path of their own; the lengths around its limit.
        {"ASCII of 256 bytes", std::string(256, 'a'), std::u16string(256, u'a')},
        {"ASCII of 257 bytes", std::string(257, 'b'), std::u16string(257, u'b')},
        {"NUL after 300 bytes", std::string(300, 'c') + std::string("\0d", 2),
         std::u16string(300, u'c')},
        {"ASCII then a two-byte letter", "abc\xC3\xA9", u"abc\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counted form must also stop at an inner NUL, matching the other forms.
        EXPECT_EQ(U(TString::FromUtf8(c.bytes.data(), static_cast<int32_t>(c.bytes.size()))),
                  c.expected);
        EXPECT_EQ(U(TString::FromUtf8(c.bytes)), c.expected);
        EXPECT_EQ(U(TString::FromUtf8(std::string_view(c.bytes))), c.expected);
        // The NUL-terminated forms see the bytes up to the first NUL only, with the same result.
        EXPECT_EQ(U(TString::FromUtf8(c.bytes.c_str())), c.expected);
        // The code page is UTF-8 here, so the multi-byte reader gives the same units.
        EXPECT_EQ(U(TString::FromMultiByte(c.bytes.c_str())), c.expected);
    }
}

TEST(TStringConversionsTest, FromUtf8OfNothingIsEmpty) {
    // A null pointer, a zero count or a negative count each give the empty string.
    EXPECT_EQ(TString::FromUtf8(nullptr, 5).Length(), 0);
    EXPECT_EQ(TString::FromUtf8("abc", 0).Length(), 0);
    EXPECT_EQ(TString::FromUtf8("abc", -1).Length(), 0);
    EXPECT_EQ(TString::FromUtf8(static_cast<const char*>(nullptr)).Length(), 0);
    EXPECT_EQ(TString::FromMultiByte(nullptr).Length(), 0);
    // A counted form reads exactly the count, not up to a NUL.
    EXPECT_EQ(U(TString::FromUtf8("abcdef", 2)), u"ab");
}

TEST(TStringConversionsTest, Utf32BothWays) {
    EXPECT_EQ(TString(KMixed).ToUtf32(), U"a\u00E9\u20AC\U0001F600");
    EXPECT_EQ(TString().ToUtf32(), U"");
    TString unpaired;
    unpaired.Append(std::u16string{char16_t{0xDC00}});
    // A lone low half has no code point to pair into, so it becomes U+FFFD.
    EXPECT_EQ(unpaired.ToUtf32(), U"\uFFFD");

    EXPECT_EQ(U(TString::FromUtf32(U"a\u00E9\U0001F600")), u"a\u00E9\U0001F600");
    // 0x110000 lies above the highest code point, so it is replaced while its neighbours stay.
    EXPECT_EQ(U(TString::FromUtf32(std::u32string{U'a', char32_t{0x110000}, U'b'})), u"a\uFFFDb");
    EXPECT_EQ(U(TString::FromUtf32(std::u32string{U'a', char32_t{0xD800}})), u"a\uFFFD");
    // The UTF-32 reader also ends at the first NUL.
    EXPECT_EQ(U(TString::FromUtf32(std::u32string(U"ab\0cd", 5))), u"ab");
}

TEST(TStringConversionsTest, CaseMapsWorkPerCodePoint) {
    struct Case {
        std::u16string text;
        std::u16string lower;
        std::u16string upper;
    };
    const std::vector<Case> cases = {
        {u"\u00C4BC", u"\u00E4bc", u"\u00C4BC"},
        // Sharp s upper-cases to the capital sharp s: one code point, never "SS".
        {u"Stra\u00DFe", u"stra\u00DFe", u"STRA\u1E9EE"},
        {u"\u0391\u03B2", u"\u03B1\u03B2", u"\u0391\u0392"},
        // Deseret, outside the basic plane: the pair maps as one code point.
        {u"\U00010400\U00010428", u"\U00010428\U00010428", u"\U00010400\U00010400"},
        {u"123 !?", u"123 !?", u"123 !?"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        // The trace shows the case as UTF-8, so failing non-ASCII cases stay readable.
        SCOPED_TRACE(std::string(TString(c.text).ToStdString()));
        EXPECT_EQ(U(TString(c.text).ToLower()), c.lower);
        EXPECT_EQ(U(TString(c.text).ToUpper()), c.upper);
    }
}

// A byte buffer laid out like a narrow string's body, whose byte size counts only its bytes.
struct TByteBlock {
    // Aligned so the header fields read through the cast buffer sit on their natural boundary.
    alignas(8) unsigned char block[64] = {};

    explicit TByteBlock(std::initializer_list<unsigned char> bytes) {
        auto* buffer = reinterpret_cast<TNarrowString::TBuffer*>(block);
        buffer->SetCount(1);
        // The byte size is set to the bytes alone, with no terminator, so SHexText covers exactly
        // these bytes.
        buffer->SetByteSize(static_cast<int32_t>(bytes.size()));
        // memcpy is skipped when the list is empty, since its pointer arguments must not be null
        // even for zero bytes.
        if (bytes.size() > 0) {
            std::memcpy(buffer->Bytes(), bytes.begin(), bytes.size());
        }
    }
    const TNarrowString::TBuffer* Buffer() const {
        return reinterpret_cast<const TNarrowString::TBuffer*>(block);
    }
};

TEST(TStringConversionsTest, HexTextCoversEveryCountedByte) {
    // Two lower-case hex digits per byte, keeping leading zeros: 0x0F gives "0f".
    EXPECT_EQ(U(SHexText(TByteBlock({0x0F, 0xA0}).Buffer())), u"0fa0");
    EXPECT_EQ(U(SHexText(TByteBlock({0x00, 0xFF, 0x5C, 0x09}).Buffer())), u"00ff5c09");
    EXPECT_EQ(U(SHexText(TByteBlock({}).Buffer())), u"");
    EXPECT_EQ(U(SHexText(nullptr)), u"");
    // A narrow string's byte size counts its terminator.
    EXPECT_EQ(U(SHexText(TNarrowString("A"sv).Buffer())), u"4100");
}

// Collects each line the logger finishes; the test reads them after the capture scope ends.
class CapturedLines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

TEST(TStringConversionsTest, LogLineTakesUtf8InPieces) {
    auto captured = std::make_shared<CapturedLines>();
    // Long enough for several 127-byte pieces, with pairs and 3-byte sequences across the seams.
    std::u16string longText;
    for (int i = 0; i < 60; ++i) {
        longText += u"\u20AC\U0001F600x";
    }
    longText.push_back(char16_t{0xD800}); // an unpaired half at the very end
    // 60 rounds of 3 + 4 + 1 bytes plus the 3 replacement bytes give 483 bytes, which spread over
    // four 127-byte pieces.
    std::string expectedLong;
    for (int i = 0; i < 60; ++i) {
        expectedLong += "\xE2\x82\xAC\xF0\x9F\x98\x80x";
    }
    expectedLong += KReplacement;
    {
        // Lines reach captured only while the returned scope is alive.
        auto scope = kestrun::logging::CaptureScope::install(captured);
        {
            kestrun::logging::LogLine line =
                kestrun::logging::log_default(kestrun::logging::LogLevel::info);
            ASSERT_TRUE(line);
            // An empty TString adds nothing between the brackets.
            line << "<" << TString(KMixed) << TString() << ">";
            // text() holds the streamed bytes without the newline that the captured line ends
            // with.
            EXPECT_EQ(line.text(), "<" + KMixedUtf8 + ">");
        }
        {
            kestrun::logging::LogLine line =
                kestrun::logging::log_default(kestrun::logging::LogLevel::info);
            line << TString(longText);
            EXPECT_EQ(line.text(), expectedLong);
        }
    }
    // One captured entry per LogLine, in order, each ending with a newline.
    ASSERT_EQ(captured->lines.size(), 2u);
    EXPECT_EQ(captured->lines[0], "<" + KMixedUtf8 + ">\n");
    EXPECT_EQ(captured->lines[1], expectedLong + "\n");
}

TEST(TStringConversionsTest, InactiveLogLineTakesNothing) {
    // A default-built LogLine is inactive and stores nothing streamed into it.
    kestrun::logging::LogLine inactive;
    inactive << TString(u"ignored");
    EXPECT_FALSE(inactive);
    EXPECT_TRUE(inactive.text().empty());
}

} // namespace
