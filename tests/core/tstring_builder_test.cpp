/*
 * Tests TStringBuilder, a growable buffer of UTF-16 units. Capacity starts at 0, becomes 32 on the
 * first need, then doubles until it covers the request. Append writes at the end and moves the
 * length. Put writes at a given index and returns the end of what it wrote, without moving the
 * length. ToString copies the units up to the first NUL into a separate TString.
 */
#include <core/TStringBuilder.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

TEST(TStringBuilderTest, CapacityGrowsByDoublingFrom32) {
    struct Case {
        std::vector<int32_t> requests;
        int32_t capacity;
    };
    // Worked: {1, 33} goes to 32, then doubles to 64; {5000} doubles from 32 up to 8192; {64, 10}
    // keeps 64, because a smaller request never shrinks it; {0} allocates nothing.
    const std::vector<Case> cases = {
        {{}, 0},    {{0}, 0},       {{1}, 32},         {{1, 33}, 64},     {{100}, 128},
        {{32}, 32}, {{64, 10}, 64}, {{1, 1000}, 1024}, {{128, 129}, 256}, {{5000}, 8192},
    };
    for (const Case& c : cases) {
        TStringBuilder builder;
        for (int32_t request : c.requests) {
            builder.Reserve(request);
        }
        EXPECT_EQ(builder.Capacity(), c.capacity) << ::testing::PrintToString(c.requests);
        EXPECT_EQ(builder.Length(), 0);
    }
    // A size given to the constructor reserves the same way, so 40 gives 64.
    EXPECT_EQ(TStringBuilder(40).Capacity(), 64);
}

TEST(TStringBuilderTest, GrowingKeepsTheWrittenUnits) {
    TStringBuilder builder;
    std::u16string expected;
    for (int i = 0; i < 300; ++i) {
        const char16_t unit = static_cast<char16_t>(u'a' + i % 26);
        builder.AppendUnit(unit);
        expected += unit;
    }
    // 300 units do not fit in 32, 64, 128 or 256, so the capacity ends at 512.
    EXPECT_EQ(builder.Capacity(), 512);
    EXPECT_EQ(builder.Length(), 300);
    EXPECT_EQ(U(builder.ToString()), expected);
}

TEST(TStringBuilderTest, AppendsEveryKindOfText) {
    TStringBuilder builder;
    // The counted Append takes only the first 2 units, and integers are written in decimal.
    builder.Append(TString(u"ab")).Append(u"cdef", 2).Append("gh").AppendUnit(u'-').Append(0);
    // INT32_MIN must print in full even though its magnitude does not fit in int32_t.
    builder.Append(-15).Append(INT32_MIN).Append(TString());
    EXPECT_EQ(U(builder.ToString()), u"abcdgh-0-15-2147483648");
    // 22 = "ab" 2 + "cd" 2 + "gh" 2 + "-" 1 + "0" 1 + "-15" 3 + "-2147483648" 11.
    EXPECT_EQ(builder.Length(), 22);

    TStringBuilder widened;
    widened.Append("\xE9");
    // The narrow Append widens each char as a signed value, so byte 0xE9 becomes unit 0xFFE9 and
    // not U+00E9.
    EXPECT_EQ(U(widened.ToString()), std::u16string(1, char16_t{0xFFE9}));
}

TEST(TStringBuilderTest, PutReturnsTheNewLength) {
    TStringBuilder builder;
    EXPECT_EQ(builder.Put(0, u"hello", -1), 5); // a negative count writes up to the NUL
    // A count of 0 writes nothing and returns the given index.
    EXPECT_EQ(builder.Put(5, u"xyz", 0), 5);
    EXPECT_EQ(builder.Put(5, u"", -1), 5);
    // Put also grows the capacity; the 5 units fit in 32.
    EXPECT_EQ(builder.Capacity(), 32);
    EXPECT_EQ(builder.Put(5, "!?"), 7);
    EXPECT_EQ(builder.Put(7, ""), 7);
    // Returns 1 + 2 = 3, the end of this write, even though more text lies after it.
    EXPECT_EQ(builder.Put(1, u"EL", 2), 3); // overwriting inside the text
    // The builder's own length only moves through the appends.
    EXPECT_EQ(builder.Length(), 0);
    EXPECT_EQ(U(builder.ToString()), u"");
    builder.Append(u"", 0);
    EXPECT_EQ(builder.Length(), 0);
}

TEST(TStringBuilderTest, ToStringCopiesAndStopsAtANul) {
    TStringBuilder builder;
    EXPECT_EQ(U(builder.ToString()), u"");
    // An empty result is the shared KEmptyString, not a newly made body.
    EXPECT_EQ(builder.ToString().Data(), KEmptyString.Data());

    const char16_t withNul[] = {u'a', u'b', 0, u'c'};
    builder.Append(withNul, 4);
    EXPECT_EQ(builder.Length(), 4);
    // Length counts all 4 units, but ToString stops at the inner NUL.
    EXPECT_EQ(U(builder.ToString()), u"ab");

    // The result never shares the builder's body: later writes do not reach it.
    TStringBuilder other;
    other.Append("abc");
    const TString first = other.ToString();
    other.Append("d");
    EXPECT_EQ(U(first), u"abc");
    EXPECT_EQ(U(other.ToString()), u"abcd");
}

TEST(TStringBuilderTest, CopiedBuildersWriteTheirOwnBody) {
    TStringBuilder original;
    original.Append("base");
    TStringBuilder copy(original);
    // The copy has its own body, so writes to it leave the original unchanged.
    copy.Put(0, u"B", 1);
    copy.Append("!");
    EXPECT_EQ(U(original.ToString()), u"base");
    EXPECT_EQ(U(copy.ToString()), u"Base!");
}

} // namespace
