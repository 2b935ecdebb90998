/*
 * Tests TException and TErrorStateGuard. Building an exception fills a localized message with up
 * to two arguments and, depending on the process-wide error-state word, logs it, logs it through a
 * flood filter or stays silent. TLogCapture records each log line with the word at the moment it
 * was written, which shows that logging runs with the word at KDoNotLog and that the previous word
 * returns afterwards. Other tests check the live-exception count across copies, throws and
 * threads, the key name taken from the text, and the fallback text when building the message
 * fails.
 */
#include <core/MessageText.h>
#include <core/TErrorStateGuard.h>
#include <core/TException.h>
#include <core/TLocalizedText.h>

#include "exception_log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using exception_log_test::TLogCapture;

std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

// A keyed text with placeholders $1 and $2; the function-local static is built on the first call
// and shared by every test.
const TLocalizedText& CantOpen() {
    static const TLocalizedText text(TString(u"Cannot open $1 ($2)"), "AFile", "sErrorCantOpen");
    return text;
}

// Sets the error-state word for one test and puts the previous value back.
class TErrorStateWord {
public:
    // exchange stores the new word and returns the previous one, which the destructor stores back.
    explicit TErrorStateWord(int32_t value)
        : mSaved(TErrorStateGuard::ErrorStateWord().exchange(value)) {}
    ~TErrorStateWord() { TErrorStateGuard::ErrorStateWord().store(mSaved); }

private:
    int32_t mSaved;
};

// Relies on every other test putting the word back; a leaked value would show here or in the
// KLogAll checks elsewhere.
TEST(ExceptionTest, TheErrorStateWordStartsAtLogEverything) {
    EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KLogAll);
}

TEST(ExceptionTest, ConstructionLogsOneLineWithLoggingSilencedMeanwhile) {
    TLogCapture capture;
    const TException exception(CantOpen(), TString(u"/a/b.txt"), TString(u"busy"));
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Exception: Cannot open /a/b.txt (busy)"});
    // One word per line: the single line was written while the word read KDoNotLog, and the next
    // check shows the construction put KLogAll back.
    EXPECT_EQ(capture.Words(), std::vector<int32_t>{NErrorState::KDoNotLog});
    EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KLogAll);

    EXPECT_EQ(U(exception.GetText()), u"Cannot open /a/b.txt (busy)");
    EXPECT_EQ(U(exception.GetKeyName()), u"sErrorCantOpen");
    EXPECT_FALSE(exception.IsSilent());
    EXPECT_EQ(exception.What(), "Cannot open /a/b.txt (busy)");
}

TEST(ExceptionTest, MessageFillsTwoArgumentsAndEmptiesTheOtherPlaceholders) {
    struct Case {
        const char16_t* text;
        TString a1;
        TString a2;
        std::u16string message;
    };
    // "$1|$2|$3|$4|$5" shows $3 to $5 becoming empty; "$2 $1" with an empty second argument gives
    // " x"; newlines in the text and in the arguments pass through unchanged.
    const std::vector<Case> cases = {
        {u"$1|$2|$3|$4|$5", TString(u"x"), TString(u"y"), u"x|y|||"},
        {u"$2 $1", TString(u"x"), KEmptyString, u" x"},
        {u"no placeholder", TString(u"x"), TString(u"y"), u"no placeholder"},
        {u"line\nfeed $1", TString(u"1\n2"), KEmptyString, u"line\nfeed 1\n2"},
    };
    // Silences logging so the cases build exceptions without writing lines.
    TErrorStateGuard silence;
    for (const Case& c : cases) {
        const TException exception(TLocalizedText(c.text), c.a1, c.a2);
        EXPECT_EQ(U(exception.GetText()), c.message);
    }
}

TEST(ExceptionTest, KeyNameComesFromTheText) {
    TErrorStateGuard silence;
    // Texts built from a literal alone, in UTF-16 or 8-bit form, report the key "OnTheFlyText".
    EXPECT_EQ(U(TException(TLocalizedText(u"Unknown File Id")).GetKeyName()), u"OnTheFlyText");
    EXPECT_EQ(U(TException(TLocalizedText("Unknown File Id")).GetKeyName()), u"OnTheFlyText");
    EXPECT_EQ(U(TException(CantOpen()).GetKeyName()), u"sErrorCantOpen");
    // This constructor takes group, key and text, in a different order from the one CantOpen uses.
    static const TLocalizedText registered("TestExceptions", "sErrorRegistered", u"registered");
    const TException fromRegistered(registered);
    EXPECT_EQ(U(fromRegistered.GetKeyName()), u"sErrorRegistered");
    EXPECT_EQ(U(fromRegistered.GetText()), u"registered");
}

TEST(ExceptionTest, DefaultExceptionIsSilentAndEmpty) {
    TLogCapture capture;
    // The count is read first, so the check holds however many other exceptions are alive.
    const int32_t before = TException::ExceptionCount();
    const TException exception;
    EXPECT_EQ(TException::ExceptionCount(), before + 1);
    EXPECT_TRUE(TException::ExceptionsInExistence());
    EXPECT_EQ(U(exception.GetText()), u"");
    EXPECT_EQ(U(exception.GetKeyName()), u"");
    EXPECT_TRUE(exception.IsSilent());
    EXPECT_EQ(exception.What(), "");
    // A default exception is silent, so nothing is logged even with the word at KLogAll.
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(ExceptionTest, CountFollowsEveryObjectCopiesIncluded) {
    TErrorStateGuard silence;
    const int32_t before = TException::ExceptionCount();
    EXPECT_FALSE(TException::ExceptionsInExistence());
    {
        const TException original(CantOpen(), TString(u"x"));
        EXPECT_EQ(TException::ExceptionCount(), before + 1);
        {
            const TException copy(original);
            EXPECT_EQ(TException::ExceptionCount(), before + 2);
            // Equal data pointers show that the copy shares the text and key bodies with the
            // original.
            EXPECT_EQ(copy.GetText().Data(), original.GetText().Data());
            EXPECT_EQ(copy.GetKeyName().Data(), original.GetKeyName().Data());
            EXPECT_FALSE(copy.IsSilent());
            TException assigned;
            EXPECT_EQ(TException::ExceptionCount(), before + 3);
            // Assignment fills an object that already exists, so the count stays at before + 3;
            // the missing $2 renders empty, giving "()".
            assigned = original;
            EXPECT_EQ(TException::ExceptionCount(), before + 3);
            EXPECT_EQ(U(assigned.GetText()), u"Cannot open x ()");
        }
        EXPECT_EQ(TException::ExceptionCount(), before + 1);
    }
    EXPECT_EQ(TException::ExceptionCount(), before);
    EXPECT_FALSE(TException::ExceptionsInExistence());
}

TEST(ExceptionTest, ThrownByValueCaughtByReference) {
    TErrorStateGuard silence;
    const int32_t before = TException::ExceptionCount();
    try {
        throw TException(TLocalizedText(u"Gr\u00F6\u00DFe $1"), TString(u"\xD800!"));
    } catch (const TBaseException& caught) {
        // GE rather than EQ, because the throw may create a further copy as the exception object.
        EXPECT_GE(TException::ExceptionCount(), before + 1);
        // An unpaired surrogate becomes U+FFFD.
        EXPECT_EQ(caught.What(), "Gr\xC3\xB6\xC3\x9F"
                                 "e \xEF\xBF\xBD!");
    }
    // The exception object is destroyed when the handler ends, so the count returns to its old
    // value.
    EXPECT_EQ(TException::ExceptionCount(), before);
}

TEST(ErrorStateGuardTest, SilencesAndRestoresTheWord) {
    TLogCapture capture;
    {
        TErrorStateGuard outer;
        EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KDoNotLog);
        const TException silenced(CantOpen(), TString(u"inside"));
        {
            // A nested guard saves the KDoNotLog it finds and restores that same value, so leaving
            // it does not turn logging back on early.
            TErrorStateGuard inner;
            EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KDoNotLog);
        }
        EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KDoNotLog);
        EXPECT_EQ(U(silenced.GetText()), u"Cannot open inside ()");
    }
    EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KLogAll);
    // The exception built under the outer guard wrote no line.
    EXPECT_TRUE(capture.Lines().empty());

    const TException logged(CantOpen(), TString(u"after"));
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Exception: Cannot open after ()"});
}

TEST(ErrorStateGuardTest, DismissedGuardLeavesTheWordAsItIs) {
    // Puts KLogAll back at the end of the test, since the dismissed guard leaves logging silenced.
    TErrorStateWord restore(NErrorState::KLogAll);
    {
        TErrorStateGuard guard;
        // Dismiss keeps the destructor from restoring the word, so the KDoNotLog set by the
        // constructor remains.
        guard.Dismiss();
    }
    EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KDoNotLog);
}

TEST(ExceptionTest, ExceptionsRaisedWhileLoggingDoNotLogAgain) {
    TLogCapture capture;
    int nestedBuilt = 0;
    // The hook runs while the outer line is being written, when the word is KDoNotLog, so the
    // nested exception is built but logs nothing.
    capture.Target().OnLine([&nestedBuilt] {
        const TException nested(TLocalizedText(u"raised while logging"));
        ++nestedBuilt;
    });
    const TException exception(CantOpen(), TString(u"outer"));
    // Cleared before the checks so that lines written later do not run the hook, whose lambda
    // refers to a local.
    capture.Target().OnLine(nullptr);
    EXPECT_EQ(nestedBuilt, 1);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Exception: Cannot open outer ()"});
    EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KLogAll);
}

TEST(ExceptionTest, LoggingAgainSilencesMeanwhile) {
    TException exception;
    {
        TErrorStateGuard silence;
        // Built and assigned under the guard, so nothing is logged until Log is called below.
        exception = TException(TLocalizedText(u"again\nand again"));
    }
    TLogCapture capture;
    exception.Log();
    for (int i = 0; i < 100; ++i) {
        exception.LogFiltered(TString(u"Exceptions::sErrorAgain"));
    }
    // Worked count: one Log call and 100 LogFiltered calls give 102 lines, which are 100 plain
    // lines, then the line carrying the repeat count and the notice that the key is filtered from
    // now on. The embedded newline is logged as a space.
    std::vector<std::string> expected(100, "Exception: again and again");
    expected.push_back("Exception: (Logged 100 times) again and again");
    expected.push_back(
        "Exception: Message \"Exceptions::sErrorAgain\" will be filtered from now on");
    EXPECT_EQ(capture.Lines(), expected);
    EXPECT_EQ(capture.Words(), std::vector<int32_t>(expected.size(), NErrorState::KDoNotLog));
    EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KLogAll);
}

TEST(ExceptionTest, StateOneLogsThroughTheFloodFilterByGroupAndKey) {
    struct Case {
        const char* name;
        TLocalizedText text;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"keyed text", TLocalizedText(TString(u"flooding"), "TestExceptions", "sErrorFlood"),
         "Exception: Message \"TestExceptions::sErrorFlood\" will be filtered from now on"},
        {"on-the-fly text", TLocalizedText(u"flooding"),
         "Exception: Message \"::OnTheFlyText\" will be filtered from now on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With KLogFiltered every construction goes through the flood filter, keyed by the text's
        // group and key.
        TErrorStateWord filtered(NErrorState::KLogFiltered);
        TLogCapture capture;
        for (int i = 0; i < 100; ++i) {
            const TException exception(c.text);
        }
        EXPECT_EQ(TErrorStateGuard::GetErrorState(), NErrorState::KLogFiltered);
        const std::vector<std::string> lines = capture.Lines();
        // 100 constructions give 101 lines: 99 plain ones, the line with the repeat count, then
        // the filter notice. An on-the-fly text has an empty group, hence "::OnTheFlyText".
        ASSERT_EQ(lines.size(), 101u);
        EXPECT_EQ(lines[0], "Exception: flooding");
        EXPECT_EQ(lines[98], "Exception: flooding");
        EXPECT_EQ(lines[99], "Exception: (Logged 100 times) flooding");
        EXPECT_EQ(lines[100], c.notice);
        EXPECT_EQ(capture.Words(), std::vector<int32_t>(101, NErrorState::KDoNotLog));
    }
}

// Installed as the message hook so that building any message text throws.
TString ThrowingHook(void*, const TString&) {
    throw std::runtime_error("no memory for the message");
}

TEST(ExceptionTest, FailureWhileBuildingTheMessageFallsBackToNotEnoughMemory) {
    // Looks the fallback text up under its registered key, so the test compares against whatever
    // that text is.
    const auto found =
        TLocalizedText::TextsByKey().find(TString(u"TException::sErrorNotEnoughMemory"));
    ASSERT_NE(found, TLocalizedText::TextsByKey().end());
    const TString notEnoughMemory = found->second->GetText();

    const TMessageTextHook saved = MessageTextHook;
    // Swapped for this block only; the saved hook is put back before the final checks.
    MessageTextHook = {&ThrowingHook, nullptr};
    TLogCapture capture;
    const int32_t before = TException::ExceptionCount();
    {
        const TException exception(CantOpen(), TString(u"x"));
        // The failure is caught inside construction: the exception still exists, is counted and
        // logged, but carries the out-of-memory text and an empty key name.
        EXPECT_EQ(U(exception.GetText()), U(notEnoughMemory));
        EXPECT_EQ(U(exception.GetKeyName()), u"");
        EXPECT_FALSE(exception.IsSilent());
        EXPECT_EQ(TException::ExceptionCount(), before + 1);
    }
    MessageTextHook = saved;
    EXPECT_EQ(TException::ExceptionCount(), before);
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"Exception: " + std::string(notEnoughMemory.View().begin(),
                                                                   notEnoughMemory.View().end())});
}

// Each thread copies an exception of its own, so no string body is shared between threads;
// only the process-wide count is.
TEST(ExceptionTest, CountStaysExactWhenThreadsBuildExceptionsAtOnce) {
    constexpr int KThreads = 8;
    constexpr int KCopiesPerThread = 50000;
    // The originals are built under a guard, so creating them writes no lines.
    std::vector<TException> originals;
    {
        TErrorStateGuard silence;
        for (int t = 0; t < KThreads; ++t) {
            TString message(u"thread ");
            message += t;
            originals.emplace_back(TLocalizedText(message));
        }
    }
    const int32_t before = TException::ExceptionCount();
    {
        // The jthreads join when this vector is destroyed at the end of the block, so the count
        // below is read after every copy is gone.
        std::vector<std::jthread> threads;
        for (int t = 0; t < KThreads; ++t) {
            threads.emplace_back([&original = originals[static_cast<size_t>(t)]] {
                for (int i = 0; i < KCopiesPerThread; ++i) {
                    const TException copy(original);
                    // A live copy must make ExceptionsInExistence true; an inexact count from
                    // concurrent updates would show here or in the final equality.
                    if (!TException::ExceptionsInExistence()) {
                        ADD_FAILURE() << "a living exception was not counted";
                        return;
                    }
                }
            });
        }
    }
    EXPECT_EQ(TException::ExceptionCount(), before);
}

} // namespace
