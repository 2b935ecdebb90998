/*
 * Tests SFormat and TFormatter, which replace $1 to $9 in a format text with the arguments in the
 * order they were added. The formatter scans the text once when built, recording each
 * placeholder's position and number (-1 for an escaped $$) and the highest number used. SFormat
 * then writes the result from the scan and the arguments. Cases cover escapes, missing and surplus
 * arguments, non-ASCII text, argument kinds, and copied versus shared arguments.
 */
#include <core/SFormat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the units into std::u16string so results compare and print as standard strings.
std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

TEST(SFormatTest, ReplacesPlaceholdersByTheirArguments) {
    struct Case {
        const char* name;
        const char16_t* format;
        std::vector<TString> arguments;
        std::u16string expected;
    };
    // Worked examples: "$$$1" reads "$$" as one "$", then "$1" as x, giving "$x"; "$10" reads one
    // digit only, so "$1" becomes x and "0" stays.
    const std::vector<Case> cases = {
        {"label", u"$1::$2", {"AFile", "sErrorCantOpen"}, u"AFile::sErrorCantOpen"},
        {"any order, repeated", u"$2 $1 $2", {"a", "b"}, u"b a b"},
        {"no placeholder", u"plain text", {}, u"plain text"},
        {"empty format", u"", {"x"}, u""},
        {"double dollar", u"cost $$5", {}, u"cost $5"},
        {"double dollar before a digit", u"$$1", {"x"}, u"$1"},
        {"three dollars", u"$$$1", {"x"}, u"$x"},
        {"missing argument written back", u"$3", {"one"}, u"$3"},
        {"one digit only", u"$10", {"x"}, u"x0"},
        {"dollar zero stays", u"$0 $a $", {"x"}, u"$0 $a $"},
        {"surplus arguments dropped", u"<$1>", {"a", "b", "c"}, u"<a>"},
        {"ninth", u"$9$1", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, u"91"},
        {"argument text not rescanned", u"$1$2", {"$2", "y"}, u"$2y"},
        {"placeholder at both ends", u"$1 middle $2", {"[", "]"}, u"[ middle ]"},
        {"non-ASCII around",
         u"\u00E9$1\U0001F600",
         {TString(u"\u20AC")},
         u"\u00E9\u20AC\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFormatter formatter{TString(c.format)};
        for (const TString& argument : c.arguments) {
            formatter.AddArgument(argument);
        }
        EXPECT_EQ(U(SFormat(formatter)), c.expected);
    }
}

TEST(SFormatTest, ScanRecordsPositionsNumbersAndTheHighest) {
    // Positions: "$$" at 1 (number -1, and the "1" after it stays text), "$2" at 4, "$x" is
    // skipped, "$9" at 8, and the final "$" has no digit after it.
    const TFormatter formatter("a$$1$2$x$9$");
    const std::vector<TFormatter::TPlaceholder>& found = formatter.Placeholders();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].position, 1);
    EXPECT_EQ(found[0].number, -1);
    EXPECT_EQ(found[1].position, 4);
    EXPECT_EQ(found[1].number, 2);
    EXPECT_EQ(found[2].position, 8);
    EXPECT_EQ(found[2].number, 9);
    EXPECT_EQ(formatter.HighestNumber(), 9);
    // An escaped "$$" does not count as a number, so the highest stays 0.
    EXPECT_EQ(TFormatter("cost $$5").HighestNumber(), 0);
}

TEST(SFormatTest, ArgumentKinds) {
    EXPECT_EQ(U(SFormat("$1|$2|$3|$4", TString(u"wide"), "narrow", -15, 0)), u"wide|narrow|-15|0");
    EXPECT_EQ(U(SFormat(TString("($1)"), 2147483647)), u"(2147483647)");
    // With no arguments, the placeholder is written back as it stands.
    EXPECT_EQ(U(SFormat("no arguments $1")), u"no arguments $1");
}

TEST(SFormatTest, ArgumentCopiesAreIndependentSharedOnesAreNot) {
    const TString text("argument");
    TFormatter formatter("$1$2");
    formatter.AddArgument(text);
    formatter.AddSharedArgument(text);
    // AddArgument stores its own copy, so its data differs from text; AddSharedArgument keeps the
    // same body.
    EXPECT_NE(formatter.Strings()[1].Data(), text.Data());
    EXPECT_EQ(formatter.Strings()[2].Data(), text.Data());
    EXPECT_EQ(U(SFormat(formatter)), u"argumentargument");
}

} // namespace
