/*
 * Tests LogLine, which an entry function returns. It is true when active, collects inserted text,
 * and hands that text to its logger when it is destroyed or assigned over. Inserters for C
 * strings, strings, views, integers, floats, enums, UTF-16 text and RadixInteger append only to
 * active lines; inactive lines ignore them. The file also checks moves, level filtering, level
 * names and the clog report of a failing write. It then checks the RadixInteger and FloatFormat
 * formatters directly, and the mapping from configuration levels to spdlog numbers.
 */
#include "logging_test_support.h"

#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/logging/LogLine.h>
#include <kestrun/logging/RadixInteger.h>

#include <spdlog/spdlog.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

using namespace kestrun::logging;
using logging_test::CapturedLines;

namespace {

// A scoped enum and an unscoped one with char as its underlying type, both of which must print as
// their numeric value.
enum class Color { red = 1, blue = 7 };
enum Letter : char { letterA = 'A' };

// A category whose lines are captured bare ("%v") at every level from debug up.
std::shared_ptr<CapturedLines> capture_category(const std::string& name,
                                                LogLevel level = LogLevel::debug) {
    auto lines = std::make_shared<CapturedLines>();
    // The default file is off so that only the capture target sees the lines.
    configure_category(
        name, make_logger_setting_list(LoggerSetting::Lines, std::shared_ptr<ILogLines>(lines),
                                       LoggerSetting::Level, level, LoggerSetting::Pattern,
                                       std::string("%v"), LoggerSetting::UseDefaultFile, false));
    return lines;
}

struct InserterCase {
    const char* name;
    std::function<void(LogLine&)> insert;
    std::string expected;
    friend void PrintTo(const InserterCase& c, std::ostream* os) { *os << c.name; }
};

class InserterTest : public ::testing::TestWithParam<InserterCase> {};

TEST_P(InserterTest, AppendsTextToActiveLineOnly) {
    const auto lines = capture_category("inserters");
    {
        LogLine line = registry_log_function(2, "inserters");
        ASSERT_TRUE(line);
        // The parameter inserts into the line, and the collected text is checked before the line
        // is written at the end of the scope.
        GetParam().insert(line);
        EXPECT_EQ(line.text(), GetParam().expected);
    }
    ASSERT_EQ(lines->lines().size(), 1u);
    EXPECT_EQ(lines->lines()[0], GetParam().expected + "\n");

    // No logger has this name, so the line is inactive and insertions must leave its text empty.
    LogLine inactive = registry_log_function(2, "no-such-category");
    ASSERT_FALSE(inactive);
    GetParam().insert(inactive);
    EXPECT_TRUE(inactive.text().empty());
}

std::u16string repeated(char16_t unit, std::size_t count) {
    return std::u16string(count, unit);
}

// Edge cases: a null C string prints "(null)", a view keeps its embedded NUL byte, and INT_MIN and
// the largest unsigned long long print in full. Floats print without an exponent, as in
// 10000000000. UTF-16 text longer than one chunk, or with a surrogate pair at a chunk's end,
// converts without loss, and a lone surrogate becomes a three-byte sequence instead of being
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Inserters, InserterTest,
    ::testing::Values(
        InserterCase{"CString",
                     [](LogLine& l) {
                         // Successive inserts concatenate with no separator.
                         l << "abc"
                           << "def";
                     },
                     "abcdef"},
        InserterCase{"NullCString", [](LogLine& l) { l << static_cast<const char*>(nullptr); },
                     "(null)"},
        InserterCase{"EmptyString", [](LogLine& l) { l << std::string() << "x"; }, "x"},
        InserterCase{"StringAndView",
                     [](LogLine& l) { l << std::string("a b") << std::string_view("c\0d", 3); },
                     std::string("a bc\0d", 6)},
        InserterCase{"Int", [](LogLine& l) { l << -42 << INT_MIN; }, "-42-2147483648"},
        InserterCase{"Unsigned", [](LogLine& l) { l << 4000000000u; }, "4000000000"},
        InserterCase{"UnsignedLongLong",
                     [](LogLine& l) { l << std::numeric_limits<unsigned long long>::max(); },
                     "18446744073709551615"},
        InserterCase{"Int64", [](LogLine& l) { l << std::int64_t{-9000000000}; }, "-9000000000"},
        InserterCase{"SizeT", [](LogLine& l) { l << std::size_t{123}; }, "123"},
        InserterCase{"Float", [](LogLine& l) { l << 0.1f << " " << 1e10f << " " << -2.5f; },
                     "0.1 10000000000 -2.5"},
        InserterCase{"Utf16", [](LogLine& l) { l << std::u16string_view(u"h\u00e9llo \u4e16"); },
                     "h\xc3\xa9llo \xe4\xb8\x96"},
        InserterCase{"Utf16LongerThanOneChunk",
                     [](LogLine& l) { l << std::u16string_view(repeated(u'a', 300)); },
                     std::string(300, 'a')},
        InserterCase{
            "Utf16PairAtChunkEnd",
            [](LogLine& l) { l << std::u16string_view(repeated(u'a', 125) + u"\U0001F600b"); },
            std::string(125, 'a') + "\xf0\x9f\x98\x80" + "b"},
        InserterCase{"Utf16LoneSurrogate",
                     [](LogLine& l) { l << std::u16string_view(u"x\xd800y"); }, "x\xef\xbf\xbdy"},
        InserterCase{"RadixNegativeHex",
                     [](LogLine& l) {
                         // -1 as a 32-bit signed value prints as 16 hex digits, so it is widened
                         // to 64 bits and then shown as unsigned.
                         l << RadixInteger{std::int32_t{-1}, 16};
                     },
                     "ffffffffffffffff"},
        InserterCase{"RadixOctal",
                     [](LogLine& l) {
                         // 255 in base 8 is 3×64 + 7×8 + 7, which gives 377.
                         l << RadixInteger{std::uint32_t{255}, 8};
                     },
                     "377"},
        InserterCase{"RadixDecimal",
                     [](LogLine& l) {
                         // Base 10 keeps the sign: the unsigned maximum prints in full, and -5
                         // prints as -5 and not as a wrapped value.
                         l << RadixInteger{std::numeric_limits<std::uint64_t>::max(), 10} << " "
                           << RadixInteger{std::int64_t{-5}, 10};
                     },
                     "18446744073709551615 -5"},
        InserterCase{"RadixUnsupported",
                     [](LogLine& l) {
                         // Base 2 is not supported and adds nothing to the line.
                         l << RadixInteger{std::int32_t{5}, 2};
                     },
                     ""},
        InserterCase{"Enumerations", [](LogLine& l) { l << Color::blue << " " << letterA; },
                     "7 65"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogLineTest, LongTextIsWrittenWhole) {
    const auto lines = capture_category("long");
    // 600 bytes plus "!" must arrive as one entry, not split into pieces.
    const std::string text(600, 'x');
    {
        LogLine line = registry_log_function(2, "long");
        line << text << "!";
    }
    ASSERT_EQ(lines->lines().size(), 1u);
    EXPECT_EQ(lines->lines()[0], text + "!\n");
}

TEST(LogLineTest, ActiveLineWithoutTextEmitsEmptyMessage) {
    const auto lines = capture_category("empty");
    { LogLine line = registry_log_function(2, "empty"); }
    EXPECT_EQ(lines->lines(), std::vector<std::string>{"\n"});
}

TEST(LogLineTest, LevelBelowLoggerLevelGivesInactiveLine) {
    const auto lines = capture_category("leveled", LogLevel::info);
    {
        LogLine debug = registry_log_function(1, "leveled");
        EXPECT_FALSE(debug);
        debug << "dropped";
        LogLine warn = registry_log_function(3, "leveled");
        EXPECT_TRUE(warn);
        warn << "kept";
        // Levels outside spdlog's range never make an active line.
        EXPECT_FALSE(registry_log_function(7, "leveled"));
        EXPECT_FALSE(registry_log_function(-1, "leveled"));
    }
    EXPECT_EQ(lines->lines(), std::vector<std::string>{"kept\n"});
}

TEST(LogLineTest, MovesTransferTheLine) {
    const auto lines = capture_category("moves");
    {
        LogLine first = registry_log_function(2, "moves");
        first << "first";
        // Moving leaves the source inactive, so destroying it writes nothing.
        LogLine moved(std::move(first));
        EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move)
        moved << " line";
        LogLine second = registry_log_function(2, "moves");
        second << "second";
        // Assigning over a line writes the line being replaced instead of losing it.
        moved = std::move(second);
        // Only the replaced line has been written at this point; "second" is written when moved is
        // destroyed.
        EXPECT_EQ(lines->lines(), std::vector<std::string>{"first line\n"});
    }
    EXPECT_EQ(lines->lines(), (std::vector<std::string>{"first line\n", "second\n"}));
}

TEST(LogLineTest, LevelNamesInTheText) {
    auto lines = std::make_shared<CapturedLines>();
    configure_category("names", make_logger_setting_list(
                                    LoggerSetting::Lines, std::shared_ptr<ILogLines>(lines),
                                    LoggerSetting::Level, LogLevel::debug, LoggerSetting::Pattern,
                                    std::string("%l|%v"), LoggerSetting::UseDefaultFile, false));
    // Levels 1 to 5 print as debug, info, warning, error and critical.
    for (int level = 1; level <= 5; ++level) {
        LogLine line = registry_log_function(level, "names");
        line << level;
    }
    EXPECT_EQ(lines->lines(), (std::vector<std::string>{"debug|1\n", "info|2\n", "warning|3\n",
                                                        "error|4\n", "critical|5\n"}));
}

// A target whose every write throws, used to drive the failure report.
class ThrowingLines final : public ILogLines {
public:
    void AddLine(std::string_view) override { throw std::runtime_error("disk gone"); }
};

TEST(LogLineTest, FailingWriteIsReportedOnClog) {
    configure_category("failing", make_logger_setting_list(
                                      LoggerSetting::Lines,
                                      std::shared_ptr<ILogLines>(std::make_shared<ThrowingLines>()),
                                      LoggerSetting::UseDefaultFile, false));
    // Let the sink's failure reach the line as spdlog's exception.
    spdlog::get("failing")->set_error_handler(
        [](const std::string& message) { throw spdlog::spdlog_ex(message); });
    logging_test::ClogCapture clog;
    {
        LogLine line = registry_log_function(2, "failing");
        line << "lost text";
    }
    // The report is "Couldn't log: " followed by the exception text, a newline, five spaces and
    // the lost text in brackets, with no trailing newline.
    EXPECT_EQ(clog.text(), "Couldn't log: disk gone\n     [lost text]");
}

TEST(RadixIntegerTest, EmptyVariantThrows) {
    RadixInteger value{std::int32_t{1}, 10};
    // Emptying the variant leaves format no alternative to read.
    value.value.reset();
    char buffer[64] = {};
    EXPECT_THROW(value.format(buffer, sizeof buffer), kestrun::estd::bad_variant_access);
}

TEST(FloatFormatTest, PrintfStyles) {
    struct Case {
        FloatFormat value;
        std::string expected;
    };
    // Each case is value, precision and style. Precision -1 gives six digits. Styles 0, 1 and 2
    // are fixed, exponent and shortest, and style 3 gives empty output.
    const std::vector<Case> cases = {
        {{1.5, -1, 0}, "1.500000"},
        {{1.5, -1, 1}, "1.500000e+00"},
        {{0.25, -1, 2}, "0.25"},
        {{2.0 / 3.0, 2, 0}, "0.67"},
        {{1234.5, 1, 1}, "1.2e+03"},
        {{1234.5, 3, 2}, "1.23e+03"},
        {{0.5, 40, 0}, "0." + std::string("5") + std::string(31, '0')}, // precision capped at 32
        {{1.0, -1, 3}, ""},
    };
    for (const Case& c : cases) {
        // 128 bytes hold the longest case: "0." and 32 digits.
        char buffer[128] = {};
        c.value.format(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.expected)
            << c.value.value << " " << c.value.precision << " " << c.value.style;
    }
}

TEST(LogLevelTest, ConfigurationLevelsMapToSpdlogLevels) {
    // off is 6, and debug to error are 1 to 4. Values outside the enum, such as 5 or -3, fall back
    // to 1, which is debug.
    EXPECT_EQ(to_spdlog_level(LogLevel::off), 6);
    EXPECT_EQ(to_spdlog_level(LogLevel::debug), 1);
    EXPECT_EQ(to_spdlog_level(LogLevel::info), 2);
    EXPECT_EQ(to_spdlog_level(LogLevel::warn), 3);
    EXPECT_EQ(to_spdlog_level(LogLevel::error), 4);
    EXPECT_EQ(to_spdlog_level(static_cast<LogLevel>(5)), 1);
    EXPECT_EQ(to_spdlog_level(static_cast<LogLevel>(-3)), 1);
}

} // namespace
