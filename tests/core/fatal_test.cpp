/*
 * Tests the fatal-error path, millisecond sleeping, bounded formatting and ASCII case-insensitive
 * comparison. A fatal error passes its text to the handler set with SetFatalErrorHandler and then
 * ends the process with exit code 1; the death tests run this in a child process and match its
 * exit status and stderr. While the handler runs, a second fatal error crashes with an access
 * violation instead of calling the handler again. The remaining tests pin sleep deadlines,
 * FormatToBuffer's return values and terminators, and CompareNoCaseC's case folding at their
 * edges.
 */
#include <core/Fatal.h>

#include <kestrun_test/AccessViolation.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <sys/wait.h>

namespace {

using kestrun_test::CrashedOnAccessViolation;

// Writes each UTF-16 unit as one byte followed by a newline, so the death test's regex can match
// the text on stderr.
void PrintingHandler(TStringRef text) {
    for (int32_t i = 0; i < text.Length(); ++i) {
        std::fputc(static_cast<char>(text.Chars()[i]), stderr);
    }
    std::fputc('\n', stderr);
}

// Fails again while handling the first failure.
void RecursingHandler(TStringRef text) {
    // "guarded" shows that the registered handler had already been replaced when this handler was
    // entered; the second call must then crash, not recurse.
    std::fputs(GetFatalErrorHandler() == &RecursingHandler ? "no guard\n" : "guarded\n", stderr);
    CallFatalErrorHandler(text);
}

TEST(StringRef, CountsUpToTheTerminator) {
    TStringRef text(u"Out of memory");
    // Counts UTF-16 units up to the terminator: 13 for "Out of memory" and 0 for the empty
    // literal.
    EXPECT_EQ(text.Length(), 13);
    EXPECT_EQ(std::u16string(text.Chars(), static_cast<std::size_t>(text.Length())),
              u"Out of memory");
    EXPECT_EQ(TStringRef(u"").Length(), 0);
}

TEST(FatalDeathTest, WithoutAHandlerTheProcessEndsSilentlyWithCodeOne) {
    // "^$" requires empty stderr, so without a handler nothing is printed; FatalExit alone behaves
    // the same.
    EXPECT_EXIT(
        {
            SetFatalErrorHandler(nullptr);
            CallFatalErrorHandler(TStringRef(u"anything"));
        },
        ::testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(FatalExit(), ::testing::ExitedWithCode(1), "^$");
}

TEST(FatalDeathTest, TheHandlerGetsTheTextThenTheProcessEnds) {
    EXPECT_EXIT(
        {
            SetFatalErrorHandler(&PrintingHandler);
            CallFatalErrorHandler(TStringRef(u"Memory corrupt: test"));
        },
        ::testing::ExitedWithCode(1), "^Memory corrupt: test\n$");
    // FatalOutOfMemory passes the fixed text "Out of memory" to the handler.
    EXPECT_EXIT(
        {
            SetFatalErrorHandler(&PrintingHandler);
            FatalOutOfMemory();
        },
        ::testing::ExitedWithCode(1), "^Out of memory\n$");
}

TEST(FatalDeathTest, AFatalErrorInsideTheHandlerCrashesInsteadOfRecursing) {
    // Passes only if the child dies of the access violation and its stderr contains "guarded".
    EXPECT_EXIT(
        {
            SetFatalErrorHandler(&RecursingHandler);
            CallFatalErrorHandler(TStringRef(u"first"));
        },
        CrashedOnAccessViolation, "guarded");
}

TEST(FatalDeathTest, CrashWithAccessViolation) {
    EXPECT_EXIT(CrashWithAccessViolation(), CrashedOnAccessViolation, "");
}

TEST(Sleep, ZeroAndNegativeReturnAtOnceAndPositiveWaitsAtLeastThatLong) {
    using namespace std::chrono;
    auto start = steady_clock::now();
    SleepMilliseconds(0);
    SleepMilliseconds(-1);
    // Zero, negative values and the smallest int32 value must all return without waiting; one
    // second is a loose upper bound.
    SleepMilliseconds(std::numeric_limits<int32_t>::min());
    EXPECT_LT(steady_clock::now() - start, seconds(1));

    start = steady_clock::now();
    SleepMilliseconds(20);
    // Only a lower bound is checked, since the scheduler may wake the thread late.
    EXPECT_GE(steady_clock::now() - start, milliseconds(20));
}

TEST(Sleep, TheDeadlineSaturatesInsteadOfWrapping) {
    constexpr int64_t KMax = std::numeric_limits<int64_t>::max();
    // The deadline is the start in nanoseconds plus milliseconds times 1,000,000: 1000 + 5 x
    // 1,000,000 = 5,001,000. Sums past INT64_MAX clamp to INT64_MAX.
    EXPECT_EQ(NFatalDetail::SleepDeadlineNanoseconds(1000, 5), 5001000);
    EXPECT_EQ(NFatalDetail::SleepDeadlineNanoseconds(0, std::numeric_limits<int32_t>::max()),
              int64_t{std::numeric_limits<int32_t>::max()} * 1000000);
    EXPECT_EQ(NFatalDetail::SleepDeadlineNanoseconds(KMax - 10, 1), KMax);
    EXPECT_EQ(NFatalDetail::SleepDeadlineNanoseconds(KMax, std::numeric_limits<int32_t>::max()),
              KMax);
}

// Holds the buffer size passed, the expected return value, the bytes expected at the start, and
// whether a terminator follows them.
struct TFormatCase {
    std::size_t size;
    int32_t result;
    const char* stored; // what the buffer holds before the untouched rest
    bool terminated;
};

TEST(FormatToBuffer, TerminatesOnlyWhenTheTextIsShorterThanTheBuffer) {
    // "12345" formatted from a number into buffers of several sizes.
    const TFormatCase cases[] = {
        {16, 5, "12345", true}, {6, 5, "12345", true}, {5, 5, "12345", false},
        {4, -1, "1234", false}, {1, -1, "1", false},   {0, -1, "", false},
    };
    // Worked example: 12345 is five characters. Size 6 fits them plus the terminator; size 5 fits
    // the characters and returns 5 with no terminator; size 4 stores "1234" and returns -1.
    for (const TFormatCase& c : cases) {
        char buffer[20];
        // The '#' fill shows whether a terminator was written after the stored bytes.
        std::memset(buffer, '#', sizeof(buffer));
        int32_t result = FormatToBuffer(buffer, c.size, "%d", 12345);
        EXPECT_EQ(result, c.result) << "size " << c.size;
        std::size_t stored = std::strlen(c.stored);
        EXPECT_EQ(std::string(buffer, stored), c.stored) << "size " << c.size;
        EXPECT_EQ(buffer[stored], c.terminated ? '\0' : '#') << "size " << c.size;
    }
}

TEST(FormatToBuffer, EmptyTextAndLongText) {
    char buffer[4] = {'#', '#', '#', '#'};
    // With size 0 nothing is written, not even a terminator; with room, the empty text writes only
    // the terminator and returns 0.
    EXPECT_EQ(FormatToBuffer(buffer, 0, "%s", ""), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%s", ""), 0);
    EXPECT_EQ(buffer[0], '\0');

    std::string longText(1000, 'x');
    char large[600];
    // Truncated output fills all 600 bytes with text and no terminator, and the result is -1.
    EXPECT_EQ(FormatToBuffer(large, sizeof(large), "%s", longText.c_str()), -1);
    EXPECT_EQ(std::string(large, sizeof(large)), std::string(600, 'x'));
    // "1.50|ok" is 7 characters, which is the return value.
    EXPECT_EQ(FormatToBuffer(large, sizeof(large), "%.2f|%s", 1.5, "ok"), 7);
    EXPECT_STREQ(large, "1.50|ok");
}

struct TCompareCase {
    const char* a;
    const char* b;
    int sign;
};

TEST(CompareNoCaseC, FoldsOnlyAsciiLetters) {
    // A proper prefix sorts first ("ab" before "abc"); unfolded 'Z' (0x5A) would sort below '_'
    // (0x5F), so the last case shows folding to 'z' (0x7A).
    const TCompareCase cases[] = {
        {"LogLevel", "loglevel", 0},
        {"ABC", "abc", 0},
        {"", "", 0},
        {"a", "b", -1},
        {"B", "a", 1},
        {"abc", "ab", 1},
        {"ab", "ABC", -1},
        {"\xC4", "\xE4", -1}, // Latin-1 capital and small A with diaeresis do not fold
        {"Z", "_", 1},        // folds to lower case, as the C run-time does: 'z' > '_'
    };
    for (const TCompareCase& c : cases) {
        int result = CompareNoCaseC(c.a, c.b);
        // Only the sign is compared, since the cases give just a sign.
        int sign = (result > 0) - (result < 0);
        EXPECT_EQ(sign, c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

} // namespace
