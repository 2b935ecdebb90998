/*
 * Tests ByteSizeText, which writes a byte count in decimal units of 1000 (Bytes, KB, MB, GB, TB),
 * rounding half away from zero to at most one decimal. Also tests SEscapeBlanks, which turns each
 * space into %20 and hands back the input itself when there is nothing to replace.
 */
#include <core/StringHelper.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

struct SizeCase {
    uint64_t bytes;
    const char16_t* expected;
};

// Worked rounding: 950 bytes is 0.95 KB, whose tenth rounds up to "1 KB" with no ".0"; 1049999 is
// 1.049999 MB and shows "1 MB", while 1050000 shows "1.1 MB". TB is the top unit, so UINT64_MAX
// just gets more digits.
const std::vector<SizeCase> KSizeCases = {
    {0, u"0 Bytes"},
    {499, u"499 Bytes"},
    {500, u"0.5 KB"},
    {949, u"0.9 KB"},
    {950, u"1 KB"}, // the tenth rounds up to 10 and carries
    {999, u"1 KB"},
    {1000, u"1 KB"},
    {1499, u"1 KB"},
    {1500, u"2 KB"},
    {2500, u"3 KB"}, // half away from zero
    {999499, u"999 KB"},
    {999999, u"1000 KB"},
    {1000000, u"1 MB"},
    {1049999, u"1 MB"},
    {1050000, u"1.1 MB"},
    {1500000, u"1.5 MB"},
    {1960000, u"2 MB"},
    {999999999, u"1000 MB"},
    {1000000000, u"1 GB"},
    {1250000000, u"1.3 GB"},
    {1000000000000, u"1000 GB"},
    {1000000000001, u"1 TB"},
    {2345678901234, u"2.3 TB"},
    {UINT64_MAX, u"18446744.1 TB"},
};

TEST(ByteSizeTextTest, Table) {
    for (const SizeCase& c : KSizeCases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(U(ByteSizeText(c.bytes)), c.expected);
    }
}

TEST(ByteSizeTextTest, DecimalPointIgnoresTheLocale) {
    // A locale with a comma as decimal point, where one is installed.
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
        // Takes the first of these locales that is installed; setlocale returns null for each one
        // it cannot set.
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    // Checked under whatever locale was chosen, so a comma would appear here if the formatting
    // followed it.
    EXPECT_EQ(U(ByteSizeText(1500000)), u"1.5 MB");
    EXPECT_EQ(U(ByteSizeText(500)), u"0.5 KB");
    // Restores the C locale before any skip, so later tests run unaffected.
    std::setlocale(LC_ALL, "C");
    if (chosen == nullptr) {
        GTEST_SKIP() << "no other locale installed";
    }
}

TEST(SEscapeBlanksTest, EveryBlankBecomesPercent20) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    const std::vector<Case> cases = {
        {u"my file.txt", u"my%20file.txt"},
        {u"  a ", u"%20%20a%20"},
        {u"no-blank\ttab", u"no-blank\ttab"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(SEscapeBlanks(TString(c.text))), c.expected);
    }
    // Nothing to replace: the text itself comes back.
    const TString plain("plain");
    // Same data pointer means no new string was made.
    EXPECT_EQ(SEscapeBlanks(plain).Data(), plain.Data());
}

} // namespace
