/*
 * Exercises TString, a UTF-16 string whose bodies are shared between copies and copied before any
 * write, through table-driven GoogleTest cases. The helpers turn a TString into a std::u16string
 * so expectations compare plain values. BlockOf steps back from the character pointer to the start
 * of the allocated block. The tests cover construction limits, sharing and copy-on-write, buffer
 * preparation, pool versus heap allocation, ordering, hashing, searching, slicing, appending,
 * splitting, joining, trimming and number conversion. Many checks compare Data() pointers instead
 * of text, because whether a body is shared, reused or newly allocated is the behaviour under
 * test.
 */
#include <core/Memory.h>
#include <core/TString.h>

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

using namespace std::string_view_literals;

namespace {

// Copies the view into a standard string, so EXPECT_EQ compares contents rather than pointers.
std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

// The characters start KHeaderSize bytes into the allocated block. Subtracting that from Data()
// gives the address the allocator returned, which the pool test compares with a fresh allocation
// of the same size.
[[maybe_unused]] const void* BlockOf(const TString& text) {
    return reinterpret_cast<const char*>(text.Data()) - TString::TBuffer::KHeaderSize;
}

// Converts every Split result, so a whole vector of pieces compares with one EXPECT_EQ.
std::vector<std::u16string> Pieces(const std::vector<TString>& strings) {
    std::vector<std::u16string> result;
    for (const TString& text : strings) {
        result.push_back(U(text));
    }
    return result;
}

// Default strings, an empty literal and an empty substring all point at KEmptyString's body, which
// still holds a terminating NUL at length 0.
TEST(TStringTest, DefaultStringsShareTheProcessWideEmptyBody) {
    TString a;
    TString b;
    EXPECT_EQ(a.Length(), 0);
    EXPECT_EQ(a.Data()[0], u'\0');
    EXPECT_EQ(a.Data(), b.Data());
    EXPECT_EQ(a.Data(), KEmptyString.Data());
    // Empty results share it too instead of allocating.
    EXPECT_EQ(TString("").Data(), KEmptyString.Data());
    // Start 3 on a three-unit text is the end, so the count of 5 yields nothing and the shared
    // empty body comes back.
    EXPECT_EQ(TString(u"abc").SubString(3, 5).Data(), KEmptyString.Data());
}

TEST(TStringTest, ConstructionStopsAtTheFirstNul) {
    // The NUL at index 2 means every constructor that honours it keeps only "ab", even when a
    // count or view says 4.
    const char16_t withNul[] = {u'a', u'b', 0, u'c'};
    struct Case {
        const char* name;
        TString text;
        std::u16string expected;
    };
    // A byte above 0x7F widens through a signed char, so "\xE9" becomes 0xFFE9 rather than U+00E9.
    // A count of -1 yields an empty text, and a null C pointer yields the empty text.
    const std::vector<Case> cases = {
        {"null C text", TString(static_cast<const char*>(nullptr)), u""},
        {"C text", TString("hello"), u"hello"},
        {"sign-extended byte", TString("\xE9"), std::u16string(1, char16_t{0xFFE9})},
        {"wide text", TString(u"wide"), u"wide"},
        {"counted shorter", TString(u"abcdef", 3), u"abc"},
        {"counted past NUL", TString(withNul, 4), u"ab"},
        {"negative count", TString(u"abc", -1), u""},
        {"standard string", TString(std::u16string(withNul, 4)), u"ab"},
        {"view", TString(std::u16string_view(withNul, 4)), u"ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(c.text), c.expected) << c.name;
    }
    // wstring() returns the same NUL-limited units as View().
    EXPECT_EQ(TString(std::u16string_view(withNul, 4)).wstring(), u"ab");
}

TEST(TStringTest, CopiesShareAndWritesCopyFirst) {
    TString original(u"shared text");
    TString copy(original);
    EXPECT_EQ(copy.Data(), original.Data());

    // The body is shared at this point, so MutableData copies it first; the new pointer differs
    // and the original keeps its text.
    char16_t* writable = copy.MutableData();
    EXPECT_NE(writable, original.Data());
    writable[0] = u'S';
    EXPECT_EQ(U(copy), u"Shared text");
    EXPECT_EQ(U(original), u"shared text");

    // An unshared body is written in place.
    EXPECT_EQ(copy.MutableData(), writable);

    // Assigning a text to itself through a reference must not drop the body before re-taking it;
    // the unchanged text afterwards shows it survived.
    const TString& self = copy;
    copy = self; // self-assignment keeps the body alive
    EXPECT_EQ(U(copy), u"Shared text");

    TString moved(std::move(copy));
    // A moved-from TString reports length -1, and plain assignment gives it a normal value again.
    EXPECT_EQ(copy.Length(), -1);
    copy = original;
    EXPECT_EQ(U(copy), u"shared text");
    EXPECT_EQ(U(moved), u"Shared text");
}

TEST(TStringTest, PrepareBufferKeepsOnlyAnUnsharedBodyOfTheSameSize) {
    TString text(u"abcd");
    // The size is in bytes including the NUL: 10 bytes is (4 + 1) * 2, exactly the size "abcd"
    // already has, so the unshared body is kept.
    char16_t* chars = text.PrepareBuffer(10);
    EXPECT_EQ(chars, text.Data()); // same byte size, unshared: kept
    EXPECT_EQ(text.Length(), 4);

    TString other(text);
    // The same request on a now-shared body allocates a new one, leaving other's "abcd" intact.
    chars = text.PrepareBuffer(10);
    EXPECT_NE(chars, other.Data());
    EXPECT_EQ(U(other), u"abcd");

    // 6 bytes hold two units plus the NUL, so the length becomes 2.
    chars = text.PrepareBuffer(6);
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(text.Length(), 2);

    // Sizes of 1, 0 and negative bytes return null and reset the text to the shared empty body at
    // length 0.
    for (int32_t tooSmall : {1, 0, -4}) {
        EXPECT_EQ(text.PrepareBuffer(tooSmall), nullptr) << tooSmall;
        EXPECT_EQ(text.Length(), 0) << tooSmall;
        EXPECT_EQ(text.Data(), KEmptyString.Data()) << tooSmall;
    }
}

// CopyFrom copies no more than the smaller of the target's and source's byte sizes; the 100 passed
// here never limits anything.
TEST(TStringTest, CopyFromIsBoundedByBothByteSizes) {
    TString target;
    target.PrepareBuffer(8);
    // Dashes fill all four units, including the NUL slot, so any unit the copy does not reach
    // stays visible.
    std::fill_n(target.MutableData(), 4, u'-');
    // The target has 8 bytes and the source 6, so 6 bytes are copied: 'x', 'y' and the NUL. Unit 3
    // keeps its dash.
    target.CopyFrom(TString(u"xy"), 100); // source has 6 bytes: "xy" and its NUL
    EXPECT_EQ(target.Data()[0], u'x');
    EXPECT_EQ(target.Data()[1], u'y');
    EXPECT_EQ(target.Data()[2], u'\0');
    EXPECT_EQ(target.Data()[3], u'-'); // beyond the source's 6 bytes: untouched

    TString small;
    small.PrepareBuffer(4);
    // The target has 4 bytes, one unit plus its NUL, so only "l" of the source fits.
    small.CopyFrom(TString(u"long text"), 100);
    EXPECT_EQ(U(small), u"l");
}

TEST(TStringTest, BodiesUpTo63BytesComeFromThePools) {
#ifdef KESTRUN_SYSTEM_ALLOCATOR
    GTEST_SKIP() << "pools do not exist under the system allocator";
#else
    // 22 units: 16 + 46 = 62 bytes, pool 62. Releasing it hands the block back to that pool.
    const void* pooled = nullptr;
    {
        TString text(std::u16string(22, u'p'));
        pooled = BlockOf(text);
    }
    // This relies on the pool returning the block just freed to the next request of that size.
    void* again = NMemory::TSmallObjectPool::Allocate(62);
    EXPECT_EQ(again, pooled);
    NMemory::TSmallObjectPool::Free(again, 62);

    // 23 units: 16 + 48 = 64 bytes, the general heap.
    const void* heaped = nullptr;
    {
        TString text(std::u16string(23, u'h'));
        heaped = BlockOf(text);
    }
    // The same reuse is expected of the general heap at 64 bytes, one byte over the largest pooled
    // size.
    void* fromHeap = NMemory::Malloc(64);
    EXPECT_EQ(fromHeap, heaped);
    NMemory::Free(fromHeap);
#endif
}

// Order compares units as unsigned values, and a proper prefix sorts first. 'Z' (0x5A) sorts
// before 'a' (0x61).
TEST(TStringTest, ComparisonsAndOrder) {
    EXPECT_TRUE(TString(u"ab") < TString(u"abc"));
    EXPECT_FALSE(TString(u"abc") < TString(u"ab"));
    EXPECT_TRUE(TString(u"Z") < TString(u"a"));
    EXPECT_FALSE(TString(u"a") < TString(u"a"));
    // Units compare unsigned: U+FFFF after U+0041.
    EXPECT_TRUE(TString(u"A") < TString(u"\xFFFF"));

    EXPECT_TRUE(TString(u"abc") == TString(u"abc"));
    EXPECT_TRUE(TString(u"abc") != TString(u"abd"));
    EXPECT_TRUE(TString(u"ab") != TString(u"abc"));

    // Comparing with char text widens each byte the same way the constructor does. "\xE9" matches
    // a TString built from the same byte, but not U+00E9.
    EXPECT_TRUE(TString(u"abc") == "abc");
    EXPECT_FALSE(TString(u"abc") == "ab");
    EXPECT_FALSE(TString(u"ab") == "abc");
    EXPECT_TRUE(TString("\xE9") == "\xE9");
    EXPECT_FALSE(TString(u"\u00E9") == "\xE9"); // bytes widen with sign extension

    EXPECT_TRUE(TString(u"abc").StartsWith("ab"));
    EXPECT_TRUE(TString(u"abc").StartsWith(""));
    EXPECT_FALSE(TString(u"ab").StartsWith("abc"));
    EXPECT_TRUE(TString(u"abc").StartsWith(u"abc"sv));
    EXPECT_TRUE(TString(u"abc").EndsWith(TString(u"bc")));
    EXPECT_FALSE(TString(u"abc").EndsWith(u"xabc"sv));

    // std::map orders keys with operator<, so "B" (0x42) comes before "a" and "b".
    std::map<TString, int> ordered{{TString(u"b"), 2}, {TString(u"a"), 1}, {TString(u"B"), 0}};
    EXPECT_EQ(U(ordered.begin()->first), u"B");
}

// CompareNoCase folds only ASCII letters, and a shorter prefix still sorts first. CompareLogical
// orders file2 before file10, although '1' is below '2'.
TEST(TStringTest, CaseInsensitiveAndLogicalComparisons) {
    EXPECT_EQ(TString(u"HeLLo").CompareNoCase(TString(u"hello")), 0);
    EXPECT_TRUE(TString(u"ABC").EqualsNoCase(TString(u"abc")));
    EXPECT_LT(TString(u"abc").CompareNoCase(TString(u"ABD")), 0);
    EXPECT_GT(TString(u"abcd").CompareNoCase(TString(u"ABC")), 0);
    EXPECT_LT(TString(u"ab").CompareNoCase(TString(u"ABC")), 0);
    // Only ASCII folds.
    EXPECT_NE(TString(u"\u00C4").CompareNoCase(TString(u"\u00E4")), 0);

    EXPECT_LT(TString(u"file2").CompareLogical(TString(u"file10")), 0);
    EXPECT_TRUE(TString(u"file2").LessLogical(TString(u"file10")));
    EXPECT_FALSE(TString(u"file10").LessLogical(TString(u"file2")));
}

TEST(TStringTest, HashShiftsAndXorsUpToTheNul) {
    struct Case {
        TString text;
        uint32_t expected;
    };
    // Each unit up to the first NUL shifts the value left by one and is XORed in. For "ab": 0x61
    // << 1 = 0xC2, and 0xC2 ^ 0x62 = 0xA0. For three 0xFFFF units: 0xFFFF, then 0x1FFFE ^ 0xFFFF =
    // 0x10001, then 0x20002 ^ 0xFFFF = 0x2FFFD.
    const std::vector<Case> cases = {
        {TString(), 0},
        {TString(u"a"), 0x61},
        {TString(u"ab"), 0xA0},
        {TString(u"abc"), (0xA0u << 1) ^ 0x63},
        {TString(std::u16string(3, char16_t{0xFFFF})), 0x2FFFD},
        // Shifted-out bits fall off the 32-bit value.
        {TString(std::u16string(40, char16_t{0xFFFF})), 0x5555},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.Hash(), c.expected)
            << std::string(c.text.View().begin(), c.text.View().end());
        // std::hash<TString> yields the same value, so unordered containers use Hash.
        EXPECT_EQ(std::hash<TString>()(c.text), c.expected);
    }
    TString withNul(u"ab");
    // Append stores the embedded NUL and "cd", but hashing stops at the NUL and so gives "ab"'s
    // 0xA0.
    withNul.Append(u"\0cd"sv);
    EXPECT_EQ(withNul.Hash(), 0xA0u); // up to the first NUL only
    std::unordered_map<TString, int> byName{{TString(u"x"), 1}};
    EXPECT_EQ(byName.count(TString(u"x")), 1u);
}

TEST(TStringTest, SearchesAndTheirPositions) {
    const TString text(u"abcabc");
    // A start equal to Length is allowed and returns -1; one past it throws out_of_range.
    EXPECT_EQ(text.IndexOf(u'b'), 1);
    EXPECT_EQ(text.IndexOf(u'b', 2), 4);
    EXPECT_EQ(text.IndexOf(u'x'), -1);
    EXPECT_EQ(text.IndexOf(u'a', 6), -1);
    EXPECT_THROW(text.IndexOf(u'a', 7), std::out_of_range);

    // With false the result is the last match at or after the start. 'c' from 0 gives 5, 'a' from
    // 1 gives 3, and 'a' from 4 finds none.
    EXPECT_EQ(text.Find(u'c', false, 0), 5);
    EXPECT_EQ(text.Find(u'a', false, 1), 3);
    EXPECT_EQ(text.Find(u'a', false, 4), -1);
    EXPECT_EQ(text.Find(u'a', false, 6), -1);
    EXPECT_THROW(text.Find(u'a', false, 7), std::out_of_range);
    // A start past the end is rejected whichever direction is asked for, and the exact message is
    // checked.
    try {
        text.Find(u'a', true, 99);
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid string_view position");
    }

    EXPECT_EQ(text.Find(TString(u"ca")), 2);
    EXPECT_EQ(text.Find(u"bc"sv, 2), 4);
    // An empty needle matches at the start position itself.
    EXPECT_EQ(text.Find(u""sv, 3), 3);
    EXPECT_EQ(text.Find(u"abcd"sv, 3), -1);
    EXPECT_THROW(text.Find(u"a"sv, 7), std::out_of_range);

    EXPECT_TRUE(text.Contains(TString(u"cab")));
    EXPECT_TRUE(text.Contains("bca"));
    EXPECT_FALSE(text.Contains("cc"));
}

TEST(TStringTest, SubStringAndSlice) {
    const TString text(u"abcdef");
    // A count that covers the whole text returns the same body, even when it runs past the end.
    EXPECT_EQ(text.SubString(0, 6).Data(), text.Data());
    EXPECT_EQ(text.SubString(0, 100).Data(), text.Data());
    EXPECT_EQ(U(text.SubString(6, 5)), u"");
    EXPECT_EQ(U(text.SubString(9, 5)), u"");
    EXPECT_EQ(U(text.SubString(2, 3)), u"cde");
    EXPECT_EQ(U(text.SubString(4, 100)), u"ef");
    // A negative count gives empty text, while a negative start throws.
    EXPECT_EQ(U(text.SubString(2, -3)), u"");
    EXPECT_THROW(text.SubString(-1, 2), std::out_of_range);

    const char16_t withNul[] = {u'a', u'b', 0, u'c', u'd'};
    TString nul;
    // Append keeps the embedded NUL, so Length is 5.
    nul.Append(std::u16string_view(withNul, 5));
    EXPECT_EQ(nul.Length(), 5);
    // Copying a piece stops at that NUL, so units 1 to 4 give only "b".
    EXPECT_EQ(U(nul.SubString(1, 4)), u"b"); // the copy stops at the NUL

    // The second argument is an end position, and a negative end counts back from the length: -1
    // on six units ends at 5, giving "cde". An end at or before the start gives empty text.
    EXPECT_EQ(U(text.Slice(2, -1)), u"cde");
    EXPECT_EQ(U(text.Slice(1, 3)), u"bc");
    EXPECT_EQ(text.Slice(3, 3).Data(), KEmptyString.Data());
    EXPECT_EQ(U(text.Slice(4, 2)), u"");
}

TEST(TStringTest, AppendingBuildsANewBody) {
    TString text(u"ab");
    const TString before(text);
    // Appending builds a new body, so the copy taken before still reads "ab".
    text += TString(u"cd");
    EXPECT_EQ(U(text), u"abcd");
    EXPECT_EQ(U(before), u"ab");
    text += "ef";
    // Appending an int adds its decimal text, sign included.
    text += -12;
    EXPECT_EQ(U(text), u"abcdef-12");
    // The view points into the text's own body; the doubled result shows the old units were
    // appended intact.
    text.Append(text.View()); // the text appends itself
    EXPECT_EQ(U(text), u"abcdef-12abcdef-12");
    EXPECT_EQ(U(TString(u"x") + TString(u"y")), u"xy");
    EXPECT_EQ(U(TString(u"x") + "\xE9"), (std::u16string{u'x', char16_t{0xFFE9}}));

    // Growing across the pool/heap boundary keeps every unit.
    TString grown;
    std::u16string expected;
    for (int i = 0; i < 40; ++i) {
        grown += TString(u"q");
        expected += u'q';
        ASSERT_EQ(U(grown), expected);
    }
}

// Replace puts the replacement text, which may be empty, in place of every occurrence of the unit.
// When the unit is absent, the same body is returned.
TEST(TStringTest, ReplaceSharesWhenTheUnitIsAbsent) {
    const TString text(u"a/b/c");
    EXPECT_EQ(U(text.Replace(u'/', TString(u"::"))), u"a::b::c");
    EXPECT_EQ(U(text.Replace(u'/', TString())), u"abc");
    EXPECT_EQ(text.Replace(u'x', TString(u"y")).Data(), text.Data());
}

// Separators at either end or side by side yield empty pieces, an empty text yields no pieces, and
// a separator is matched as a whole, so "::" leaves "b:c" in one piece.
TEST(TStringTest, SplitKeepsEmptyPieces) {
    struct Case {
        const char16_t* text;
        const char* separator;
        std::vector<std::u16string> expected;
    };
    const std::vector<Case> cases = {
        {u"a,b,", ",", {u"a", u"b", u""}},
        {u",a", ",", {u"", u"a"}},
        {u"", ",", {}},
        {u"abc", ",", {u"abc"}},
        {u",,", ",", {u"", u"", u""}},
        {u"a::b:c", "::", {u"a", u"b:c"}},
        {u"abc", "", {u"abc"}}, // an empty separator never advances: one piece
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pieces(TString(c.text).Split(c.separator)), c.expected)
            << "separator '" << c.separator << "'";
        // A TString separator splits exactly like the char one.
        EXPECT_EQ(Pieces(TString(c.text).Split(TString(c.separator))), c.expected);
    }
}

// The separator goes only between items, so an empty item still gets its separators. An empty
// range gives empty text, and the pointer overload joins a half-open range.
TEST(TStringTest, JoinPutsTheSeparatorBetween) {
    const std::vector<TString> parts{TString(u"a"), TString(), TString(u"bc")};
    EXPECT_EQ(U(SJoinStrings(parts, TString(u", "))), u"a, , bc");
    EXPECT_EQ(U(SJoinStrings(parts.data(), parts.data() + 1, TString(u"-"))), u"a");
    EXPECT_EQ(U(SJoinStrings(std::vector<TString>(), TString(u"-"))), u"");
}

TEST(TStringTest, TrimRemovesTheWhitespaceSet) {
    struct Case {
        std::u16string text;
        std::u16string expected;
    };
    // Only space, tab, CR and LF are trimmed, from both ends.
    const std::vector<Case> cases = {
        {u" \tx \r\n", u"x"}, {u"   ", u""},        {u"", u""},
        {u"a b", u"a b"},     {u"\va\v", u"\va\v"}, // vertical tab is not in the set
        {u"\n\nab", u"ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(TString(c.text).Trim()), c.expected);
    }
    const TString clean(u"clean");
    // A text with nothing to trim comes back as the same body.
    EXPECT_EQ(clean.Trim().Data(), clean.Data());

    // TrimRight strips trailing units that appear anywhere in the set, in any order, until one
    // does not match.
    EXPECT_EQ(U(TString(u"path///").TrimRight(u"/"sv)), u"path");
    EXPECT_EQ(U(TString(u"a.-.-").TrimRight(u"-."sv)), u"a");
    EXPECT_EQ(U(TString(u"---").TrimRight(u"-"sv)), u"");
    EXPECT_EQ(clean.TrimRight(u"/"sv).Data(), clean.Data());
}

TEST(TStringTest, NumbersToText) {
    struct Case {
        TString text;
        std::u16string expected;
    };
    // The minimums print without overflow. FromIntFourDigits pads the magnitude to four digits
    // after any sign and leaves longer numbers whole.
    const std::vector<Case> cases = {
        {TString::FromInt(0), u"0"},
        {TString::FromInt(-42), u"-42"},
        {TString::FromInt(INT32_MIN), u"-2147483648"},
        {TString::FromInt(INT32_MAX), u"2147483647"},
        {TString::FromInt64(INT64_MIN), u"-9223372036854775808"},
        {TString::FromInt64(4294967296LL), u"4294967296"},
        {TString::FromIntFourDigits(7), u"0007"},
        {TString::FromIntFourDigits(-7), u"-0007"},
        {TString::FromIntFourDigits(123456), u"123456"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(c.text), c.expected);
    }
}

TEST(TStringTest, ToIntReportsThroughTheFlag) {
    struct Case {
        const char16_t* text;
        int32_t value;
        bool ok;
    };
    // Leading and trailing spaces are skipped and a sign is accepted. The value holds the digits
    // read before the first other unit ("12x" gives 12, "4 2" gives 4). Out-of-range values wrap
    // mod 2^32, for example 4294967338 - 4294967296 = 42.
    const std::vector<Case> cases = {
        {u" -42 ", -42, true},
        {u"4 2", 4, false},
        {u"+", 0, false},
        {u"", 0, false},
        {u"   ", 0, false},
        {u"+17", 17, true},
        {u"12x", 12, false},
        {u"x12", 0, false},
        {u"\t12", 0, false}, // only blanks are skipped
        {u"2147483647", INT32_MAX, true},
        {u"-2147483648", INT32_MIN, true},
        // Out of range: the flag is false, the value wraps to 32 bits.
        {u"2147483648", INT32_MIN, false},
        {u"-2147483649", INT32_MAX, false},
        {u"4294967338", 42, false},
        {u"99999999999999999999999", -159383553, false}, // (10^23 - 1) mod 2^32
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected result, which proves ToInt writes it.
        bool ok = !c.ok;
        const int32_t value = TString(c.text).ToInt(&ok);
        EXPECT_EQ(ok, c.ok) << std::string(c.text,
                                           c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(value, c.value);
        // Without a flag pointer the same value is returned.
        EXPECT_EQ(TString(c.text).ToInt(), value); // the flag is optional
    }
}

TEST(TStringTest, GivesAReferenceForTheFatalPaths) {
    const TString text(u"fatal");
    // A TStringRef made from a TString points at the same characters and has the same length.
    const TStringRef ref = text;
    EXPECT_EQ(ref.Chars(), text.Data());
    EXPECT_EQ(ref.Length(), 5);
}

} // namespace
