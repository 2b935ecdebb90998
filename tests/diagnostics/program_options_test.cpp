/*
 * Tests ParseProgramOptions and its OrFail variant against a small Boost.Program_options
 * description, the text made for their errors, and the conversion of UTF-16 arguments to UTF-8.
 * Parsed maps are compared through Rendered, which turns each stored value into a string, so a
 * case can list its expected options as plain pairs. The death tests run in threadsafe style,
 * re-running the test program for each child, because OrFail ends the process with code 1 after
 * printing the error and the option list to stderr.
 */
#include <diagnostics/ProgramArguments.h>
#include <diagnostics/ProgramOptions.h>

#include <boost/program_options.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace po = boost::program_options;

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// A switch, an int, a string and a string vector; the vector takes positional arguments when a
// case names 'file'.
po::options_description TestDescription() {
    po::options_description description("Test options");
    description.add_options()                        //
        ("help", "show help")                        //
        ("count", po::value<int>(), "a number")      //
        ("name", po::value<std::string>(), "a name") //
        ("file", po::value<std::vector<std::string>>(), "files");
    return description;
}

// Each stored option as "name=value", vectors joined by ",".
std::map<std::string, std::string> Rendered(const po::variables_map& map) {
    std::map<std::string, std::string> rendered;
    for (const auto& [name, value] : map) {
        std::string text;
        // any_cast on a pointer gives null when the type differs, so each branch tries one option
        // type, and anything else, such as the switch, renders as an empty string.
        if (const auto* number = boost::any_cast<int>(&value.value())) {
            text = std::to_string(*number);
        } else if (const auto* word = boost::any_cast<std::string>(&value.value())) {
            text = *word;
        } else if (const auto* words = boost::any_cast<std::vector<std::string>>(&value.value())) {
            for (const std::string& w : *words) {
                // Joins with commas: 'a' and 'b' become 'a,b'.
                text += (text.empty() ? "" : ",") + w;
            }
        }
        rendered[name] = text;
    }
    return rendered;
}

struct TParseCase {
    const char* name;
    std::vector<std::string> arguments;
    bool allowUnregistered;
    std::string positionalName;
    bool fails;
    std::map<std::string, std::string> options;
};

TEST(ProgramOptionsTest, ParsesTheArgumentsAfterTheProgramName) {
    // The first argument is the program name and is skipped even when it looks like an option. A
    // second --count fails because count holds one value. Positional arguments need a
    // positionalName unless unregistered options are allowed, in which case they are dropped.
    const std::vector<TParseCase> cases = {
        {"program name only", {"prog"}, false, "", false, {}},
        {"no program name", {}, false, "", false, {}},
        {"program name is never parsed", {"--count=3"}, false, "", false, {}},
        {"values",
         {"prog", "--count=5", "--name", "n\xC3\xA9"},
         false,
         "",
         false,
         {{"count", "5"}, {"name", "n\xC3\xA9"}}},
        {"switch", {"prog", "--help"}, false, "", false, {{"help", ""}}},
        {"unregistered allowed",
         {"prog", "--bogus", "--count=1"},
         true,
         "",
         false,
         {{"count", "1"}}},
        {"unregistered refused", {"prog", "--bogus"}, false, "", true, {}},
        {"positional", {"prog", "a", "b"}, false, "file", false, {{"file", "a,b"}}},
        {"positional among options",
         {"prog", "a", "--count=2", "b"},
         false,
         "file",
         false,
         {{"count", "2"}, {"file", "a,b"}}},
        {"positional without a name", {"prog", "a", "b"}, false, "", true, {}},
        {"positional without a name, unregistered allowed",
         {"prog", "a", "b"},
         true,
         "",
         false,
         {}},
        {"invalid value", {"prog", "--count=many"}, true, "", true, {}},
        {"missing value", {"prog", "--name"}, true, "", true, {}},
        {"value given twice", {"prog", "--count=1", "--count=2"}, false, "", true, {}},
    };
    const po::options_description description = TestDescription();
    for (const TParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            // po::error is the base of the library's parse errors, so any kind of parse failure
            // passes.
            EXPECT_THROW(ParseProgramOptions(c.arguments, description, c.allowUnregistered,
                                             c.positionalName),
                         po::error);
            continue;
        }
        const po::variables_map map =
            ParseProgramOptions(c.arguments, description, c.allowUnregistered, c.positionalName);
        EXPECT_EQ(Rendered(map), c.options);
    }
}

TEST(ProgramOptionsTest, OrFailAllowsUnregisteredOptionsAndPassesOtherErrorsOn) {
    // OrFail allows unregistered options: --unknown=1 is dropped while x goes to file.
    const po::variables_map map = ParseProgramOptionsOrFail(
        {"prog", "--unknown=1", "x", "--count=4"}, TestDescription(), "file");
    EXPECT_EQ(Rendered(map), (std::map<std::string, std::string>{{"count", "4"}, {"file", "x"}}));

    po::options_description throwing;
    // A throwing notifier shows that an exception not derived from po::error passes through OrFail
    // instead of ending the process.
    throwing.add_options()("count", po::value<int>()->notifier(
                                        [](int) { throw std::runtime_error("notifier failed"); }));
    EXPECT_THROW(ParseProgramOptionsOrFail({"prog", "--count=1"}, throwing, ""),
                 std::runtime_error);
}

class ProgramOptionsDeathTest : public ::testing::Test {
protected:
    // Threadsafe style re-runs the test program for each death test instead of forking the running
    // one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProgramOptionsDeathTest, OrFailReportsAnErrorWithTheOptionsAndExitsWithOne) {
    std::ostringstream printed;
    // The option list as the library prints it, to be found word for word in the child's output.
    printed << TestDescription();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"prog", "--count=many"},
          std::vector<std::string>{"prog", "--name"}}) {
        // Each child must exit 1 before it reaches the fputs, printing an 'Error:' line, then
        // 'Available options:', then the description.
        EXPECT_EXIT(
            {
                ParseProgramOptionsOrFail(arguments, TestDescription(), "");
                std::fputs("returned\n", stderr);
            },
            ::testing::ExitedWithCode(1),
            AllOf(ContainsRegex("^Error: [^\n]+\nAvailable options:\n"),
                  HasSubstr("\nAvailable options:\n" + printed.str() + "\n"),
                  Not(HasSubstr("returned"))));
    }
}

struct TErrorTextCase {
    const char* name;
    std::vector<std::string> arguments;
    int style;
};

// The library's own wording for what it can word without looping.
TEST(ProgramOptionsErrorTextTest, IsTheLibrarysTextForOrdinaryErrors) {
    namespace cls = po::command_line_style;
    // Styles that accept '/c' and '-count' reach error paths the default style does not.
    const int shortSlash = cls::default_style | cls::allow_slash_for_short;
    const int longDisguise = cls::default_style | cls::allow_long_disguise;
    const std::vector<TErrorTextCase> cases = {
        {"unknown long option", {"prog", "--bogus"}, cls::default_style},
        {"unknown short option", {"prog", "-q"}, cls::default_style},
        {"invalid value", {"prog", "--count=many"}, cls::default_style},
        {"invalid value of a short option", {"prog", "-c", "many"}, cls::default_style},
        {"missing value", {"prog", "--name"}, cls::default_style},
        {"value given twice", {"prog", "--count=1", "--count=2"}, cls::default_style},
        {"value for a switch", {"prog", "--help=yes"}, cls::default_style},
        {"ambiguous beginning", {"prog", "--co=1"}, cls::default_style},
        {"ambiguous beginning, one letter", {"prog", "--n=x"}, cls::default_style},
        {"slash for short", {"prog", "/c", "many"}, shortSlash},
        {"long name with one dash", {"prog", "-count=many"}, longDisguise},
        {"positional", {"prog", "stray"}, cls::default_style},
    };
    po::options_description description("Test options");
    // count and color share the start 'co', and name and names share 'n', so '--co' and '--n' are
    // ambiguous; 'h' and 'c' give short forms.
    description.add_options()                        //
        ("help,h", "show help")                      //
        ("count,c", po::value<int>(), "a number")    //
        ("color", po::value<int>(), "a colour")      //
        ("name", po::value<std::string>(), "a name") //
        ("names", po::value<std::string>(), "names");
    for (const TErrorTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseProgramOptions(c.arguments, description, false, "", c.style);
            ADD_FAILURE() << "parsed";
        } catch (const po::error& e) {
            // For each of these errors the made text must equal what() and keep no unfilled %
            // placeholder.
            const std::string text = ProgramOptionsErrorText(e);
            EXPECT_EQ(text, e.what());
            EXPECT_THAT(text, Not(HasSubstr("%")));
        }
    }
}

// Texts that hold a placeholder of the library are put in as they are, once; the library's own
// text never ends for them.
TEST(ProgramOptionsErrorTextTest, PutsInPlaceholderTextsAsTheyAre) {
    // Each expected text keeps the typed %...% as written; e.g.
    // '--count=%canonical_option%%prefix%' leaves both tokens inside the quotes.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"prog", "--%canonical_option%"}, "unrecognised option '--%canonical_option%'"},
        {{"prog", "--count=%value%"}, "the argument ('%value%') for option '--count' is invalid"},
        {{"prog", "--count=%canonical_option%%prefix%"},
         "the argument ('%canonical_option%%prefix%') for option '--count' is invalid"},
        {{"prog", "--%prefix%"}, "unrecognised option '--%prefix%'"},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments[1]);
        try {
            ParseProgramOptions(arguments, TestDescription(), false, "");
            ADD_FAILURE() << "parsed";
        } catch (const po::error& e) {
            EXPECT_EQ(ProgramOptionsErrorText(e), expected);
        }
    }
}

TEST_F(ProgramOptionsDeathTest, OrFailReportsAValueNamedLikeAPlaceholder) {
    // As in the placeholder cases, but through OrFail: the printed error keeps '%value%' as typed.
    EXPECT_EXIT(
        {
            ParseProgramOptionsOrFail({"prog", "--count=%value%"}, TestDescription(), "");
            std::fputs("returned\n", stderr);
        },
        ::testing::ExitedWithCode(1),
        AllOf(HasSubstr("Error: the argument ('%value%') for option '--count' is invalid\n"
                        "Available options:\n"),
              Not(HasSubstr("returned"))));
}

struct TArgumentCase {
    const char* name;
    std::u16string argument;
    std::string utf8;
};

TEST(ProgramArgumentsTest, ArgumentsBecomeUtf8WithReplacementCharacters) {
    // Each unpaired surrogate becomes U+FFFD (EF BF BD); a reversed pair is two unpaired
    // surrogates, so it gives two replacements.
    const std::vector<TArgumentCase> cases = {
        {"ascii", u"--count=5", "--count=5"},
        {"empty", u"", ""},
        {"latin and euro", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
        {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", u"a\xD800z", "a\xEF\xBF\xBDz"},
        {"lone low surrogate at the end", u"a\xDFFF", "a\xEF\xBF\xBD"},
        {"swapped pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    std::vector<std::u16string> storage;
    std::vector<char16_t*> argv;
    std::vector<std::string> expected;
    storage.reserve(cases.size() + 1);
    storage.push_back(u"/usr/bin/prog");
    expected.push_back("/usr/bin/prog");
    for (const TArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        storage.push_back(c.argument);
        expected.push_back(c.utf8);
        EXPECT_EQ(Utf8FromWide(c.argument.c_str()), c.utf8);
        EXPECT_EQ(WideToUtf8(c.argument.c_str()), c.utf8);
        EXPECT_EQ(WideToAnsi(c.argument.c_str()), c.utf8);
    }
    for (std::u16string& text : storage) {
        argv.push_back(text.data());
    }
    // argv ends in a null pointer like a C argv; argc counts only the strings, the program name
    // included.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());
    EXPECT_EQ(MakeUtf8Arguments(argc, argv.data()), expected);
    EXPECT_EQ(MakeArgumentVector(argc, argv.data()), expected);
    // With argc 0, nothing in argv is read and the result is empty.
    EXPECT_TRUE(MakeUtf8Arguments(0, argv.data()).empty());
    EXPECT_TRUE(MakeArgumentVector(0, argv.data()).empty());
}

TEST(ProgramArgumentsTest, WideToMultiByteOfNothingIsEmpty) {
    // Empty and null input give an empty string for both code pages.
    EXPECT_EQ(WideToMultiByte(u"", KCodePageUtf8), "");
    EXPECT_EQ(WideToMultiByte(u"", KCodePageAnsi), "");
    EXPECT_EQ(WideToMultiByte(nullptr, KCodePageUtf8), "");
    // A code page this system cannot convert to cannot be sized either.
    EXPECT_EQ(WideToMultiByte(u"abc", 1252), "");
}

} // namespace
