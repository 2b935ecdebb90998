/*
 * Checks TNarrowString's layout and sharing. The default value is a one-byte body that holds only
 * a terminator. Any byte sequence is stored unchanged, followed by a NUL, right after a 16-byte
 * header. Copies and copy-assignments share one reference-counted body whose count rises and falls
 * with each holder. A moved-from string is null (length -1, no data) until something is assigned
 * to it again.
 */
#include <core/TNarrowString.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

using namespace std::string_view_literals;

namespace {

// Reads the reference count of the body the string points at, so tests can compare it before and
// after copies go out of scope.
int32_t CountOf(const TNarrowString& text) {
    return text.Buffer()->Count();
}

TEST(TNarrowStringTest, EmptyStringIsALoneNul) {
    const TNarrowString empty;
    // ByteSize counts the terminator and Length does not, so the empty string gives 1 and 0.
    EXPECT_EQ(empty.ByteSize(), 1);
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_EQ(empty.Data()[0], '\0');
    EXPECT_TRUE(empty.View().empty());
}

TEST(TNarrowStringTest, HoldsBytesAsTheyAreThenANul) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The case names put 46 and 47 bytes on either side of the pooled/heap boundary, so the layout
    // checks below must hold on both sides of it.
    const Case cases[] = {
        {"empty", ""},
        {"ascii", "abc"},
        {"utf-8 and high bytes", "\xC3\xA9\xFF\x80"},
        {"inner NUL kept", std::string("a\0b"sv)},
        {"largest pooled body (46 bytes + NUL)", std::string(46, 'x')},
        {"smallest heap body (47 bytes + NUL)", std::string(47, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& expected = c.bytes;
        const TNarrowString text(expected);
        EXPECT_EQ(text.Length(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(text.ByteSize(), static_cast<int32_t>(expected.size()) + 1);
        EXPECT_EQ(text.View(), expected);
        // Index size is in range because ByteSize is size + 1; the byte there must be the
        // terminator even when an inner NUL comes earlier.
        EXPECT_EQ(text.Data()[expected.size()], '\0');
        // The characters start right after the 16-byte header of the body.
        EXPECT_EQ(reinterpret_cast<const char*>(text.Buffer()) + 16, text.Data());
    }
}

TEST(TNarrowStringTest, CopiesShareOneBodyAndCountIt) {
    TNarrowString a("shared"sv);
    EXPECT_EQ(CountOf(a), 1);
    {
        TNarrowString b(a);
        EXPECT_EQ(b.Data(), a.Data());
        EXPECT_EQ(CountOf(a), 2);
        TNarrowString c;
        // Assigning into a default string drops its own empty body and joins b's, so the count
        // reaches 3.
        c = b;
        EXPECT_EQ(c.Data(), a.Data());
        EXPECT_EQ(CountOf(a), 3);
    }
    // Leaving the scope destroys b and c, and each gives back one reference.
    EXPECT_EQ(CountOf(a), 1);
}

TEST(TNarrowStringTest, SelfAssignmentKeepsTheBody) {
    TNarrowString a("self"sv);
    const TNarrowString& alias = a;
    // Self-assignment through an alias must not release the body before taking it; the count
    // staying at 1 shows no extra reference was kept either.
    a = alias;
    EXPECT_EQ(a.View(), "self"sv);
    EXPECT_EQ(CountOf(a), 1);
    TNarrowString& same = a;
    a = std::move(same);
    EXPECT_EQ(a.View(), "self"sv);
}

TEST(TNarrowStringTest, MoveLeavesNullBehindThatCanBeReassigned) {
    TNarrowString a("moved"sv);
    const char* data = a.Data();
    TNarrowString b(std::move(a));
    EXPECT_EQ(b.Data(), data);
    // A moved-from string reports length -1, which tells null apart from the empty string's 0.
    EXPECT_EQ(a.Length(), -1); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_TRUE(a.View().empty());
    // Copy-assigning into the null string revives it with b's body.
    a = b;
    EXPECT_EQ(a.View(), "moved"sv);
    TNarrowString c;
    c = std::move(b);
    EXPECT_EQ(c.Data(), data);
    // Move-assignment hands the body over without copying, so c points at the original bytes and b
    // is left null with byte size 0.
    EXPECT_EQ(b.ByteSize(), 0); // NOLINT(bugprone-use-after-move)
}

} // namespace
