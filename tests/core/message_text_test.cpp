/*
 * Tests MessageText, which fills $1 to $5 of a TLocalizedText with up to five arguments into an
 * out string, returns it and passes filled texts through MessageTextHook. Also tests LogException,
 * which writes one "Exception: " line per call, and MessageFloodFilter, which counts calls per key
 * and thins the log once a key reaches its hundredth call. TLogCapture collects the lines written
 * while it lives, and each test compares them with the expected lines.
 */
#include <core/MessageText.h>
#include <core/TLocalizedText.h>

#include "exception_log_capture.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using exception_log_test::TLogCapture;

// Copies the UTF-16 units for comparison and printing.
std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

// Wraps the raw text as an on-the-fly TLocalizedText; missing arguments are KEmptyString.
TString Filled(const char16_t* text, const TString& a1 = KEmptyString,
               const TString& a2 = KEmptyString, const TString& a3 = KEmptyString,
               const TString& a4 = KEmptyString, const TString& a5 = KEmptyString) {
    TString out;
    return MessageText(out, TLocalizedText(text), a1, a2, a3, a4, a5);
}

TEST(MessageTextTest, FillsPlaceholdersOneToFive) {
    struct Case {
        const char16_t* text;
        std::u16string expected;
    };
    const TString a(u"a.txt"), b(u"B"), c(u"C"), d(u"D"), e(u"E");
    // Only one digit from 1 to 5 after a "$" counts. A lone "$" and "$0", "$6", "$9" or "$a" stay
    // as written. "$12" is $1 followed by "2", and in "$$1" the first "$" stays.
    const std::vector<Case> cases = {
        {u"File $1 not found", u"File a.txt not found"},
        {u"Cost: $", u"Cost: $"},
        {u"$5$4$3$2$1", u"EDCBa.txt"},
        {u"$1 and $1", u"a.txt and a.txt"},
        {u"$6 $0 $9 $a $1", u"$6 $0 $9 $a a.txt"},
        {u"$$1", u"$a.txt"},
        {u"$12", u"a.txt2"},
        {u"no placeholder", u"no placeholder"},
        {u"", u""},
    };
    for (const Case& cs : cases) {
        EXPECT_EQ(U(Filled(cs.text, a, b, c, d, e)), cs.expected)
            << std::string(cs.text, cs.text + std::u16string(cs.text).size());
    }
}

TEST(MessageTextTest, ArgumentsAreNotScannedAgain) {
    // An argument's own "$2" and "$$" are copied literally, and placeholders with no argument
    // become empty.
    EXPECT_EQ(U(Filled(u"[$1] [$2]", TString(u"has $2 and $$"), TString(u"two"))),
              u"[has $2 and $$] [two]");
    EXPECT_EQ(U(Filled(u"[$1][$2]")), u"[][]");
}

TEST(MessageTextTest, OutIsAlsoTheResult) {
    TString out(u"old");
    // The returned reference is out itself, and its old content is replaced.
    TString& result = MessageText(out, TLocalizedText(u"x $1"), TString(u"y"));
    EXPECT_EQ(&result, &out);
    EXPECT_EQ(U(out), u"x y");
}

TEST(MessageTextTest, OnlyTextsWithPlaceholdersAreCutTo1999Units) {
    const std::u16string long3000(3000, u'x');
    struct Case {
        const char* name;
        std::u16string text;
        TString a1;
        std::u16string expected;
    };
    // A text with a placeholder is built into at most 1,999 units; one without comes back whole at
    // 3,000. In "long argument", "[" plus 1,998 units of the argument make 1,999, so the closing
    // "]" is lost.
    const std::vector<Case> cases = {
        {"no placeholder", long3000, KEmptyString, long3000},
        {"placeholder at the start", u"$1" + long3000.substr(2), TString(u"ab"),
         u"ab" + long3000.substr(2, 1997)},
        // The scan stops at the full buffer before it reaches the placeholder, so nothing was
        // substituted and the text comes back whole.
        {"placeholder beyond the cut", long3000.substr(2) + u"$1", TString(u"ab"),
         long3000.substr(2) + u"$1"},
        {"placeholder just inside the cut", long3000.substr(0, 1997) + u"$1" + long3000,
         TString(u"ab"), long3000.substr(0, 1997) + u"ab"},
        {"long argument", u"[$1]", TString(long3000), u"[" + long3000.substr(0, 1998)},
        {"exactly 1999 units", u"$1" + std::u16string(1997, u'y'), TString(u"ab"),
         u"ab" + std::u16string(1997, u'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TString out;
        MessageText(out, TLocalizedText(TString(c.text)), c.a1);
        EXPECT_EQ(U(out), c.expected);
    }
}

TEST(MessageTextTest, TextWithoutPlaceholdersIsSharedNotRebuilt) {
    const TLocalizedText text(TString(std::u16string(3000, u'z')));
    TString out;
    MessageText(out, text, TString(u"unused"));
    // Same buffer as the source text, so no copy was made.
    EXPECT_EQ(out.Data(), text.GetText().Data());
}

struct THookRecord {
    int calls = 0;
    std::u16string lastText;
};

// context is the pointer registered with the hook. The hook counts calls, keeps the last text and
// returns it prefixed.
TString RecordingHook(void* context, const TString& text) {
    auto* record = static_cast<THookRecord*>(context);
    ++record->calls;
    record->lastText = std::u16string(text.View());
    return TString(u"translated: ") + text;
}

TEST(MessageTextTest, HookSeesOnlyFilledTexts) {
    THookRecord record;
    // The global hook is restored before the checks, so it cannot affect later tests.
    const TMessageTextHook saved = MessageTextHook;
    MessageTextHook = {&RecordingHook, &record};
    const TString filled = Filled(u"File $1", TString(u"a"));
    const TString plain = Filled(u"File");
    MessageTextHook = saved;

    EXPECT_EQ(U(filled), u"translated: File a");
    EXPECT_EQ(U(plain), u"File");
    // The text without a placeholder never reached the hook.
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.lastText, u"File a");
}

TEST(LogExceptionTest, WritesOneLineWithLineFeedsAsBlanks) {
    struct Case {
        std::u16string text;
        std::string line;
    };
    // Each line feed becomes a blank, a carriage return is kept, and non-ASCII text is written as
    // UTF-8.
    const std::vector<Case> cases = {
        {u"a\nb", "Exception: a b"},
        {u"\n\nx\n", "Exception:   x "},
        {u"a\r\nb", "Exception: a\r b"},
        {u"", "Exception: "},
        {u"Gr\u00F6\u00DFe", "Exception: Gr\xC3\xB6\xC3\x9F"
                             "e"},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so each case yields exactly one line.
        TLogCapture capture;
        LogException(TString(c.text));
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{c.line});
    }
}

// count identical lines of the plain "Exception: " form.
std::vector<std::string> Plain(const std::string& text, int count) {
    return std::vector<std::string>(static_cast<size_t>(count), "Exception: " + text);
}

TEST(MessageFloodFilterTest, LogsNinetyNineThenEveryHundredth) {
    TLogCapture capture;
    const TString text(u"disk\nfull");
    const TString key(u"Flood::sErrorSequence");
    // Of 250 calls, the first 99 log plainly. The 100th logs with its count plus a notice that the
    // key is filtered, and after that only the 200th logs.
    for (int i = 0; i < 250; ++i) {
        MessageFloodFilter(text, key);
    }
    std::vector<std::string> expected = Plain("disk full", 99);
    expected.push_back("Exception: (Logged 100 times) disk full");
    expected.push_back("Exception: Message \"Flood::sErrorSequence\" will be filtered from now on");
    expected.push_back("Exception: (Logged 200 times) disk full");
    EXPECT_EQ(capture.Lines(), expected);

    // The count carries on across calls with other texts under the same key.
    TLogCapture later;
    // 50 more calls take the key from 250 to 300, so only the 300th logs.
    for (int i = 0; i < 50; ++i) {
        MessageFloodFilter(TString(u"other"), key);
    }
    EXPECT_EQ(later.Lines(), std::vector<std::string>{"Exception: (Logged 300 times) other"});
}

TEST(MessageFloodFilterTest, KeysAreCountedApart) {
    TLogCapture capture;
    // Interleaved, 99 calls each; neither key reaches 100, so all 198 lines are plain and
    // alternate.
    for (int i = 0; i < 99; ++i) {
        MessageFloodFilter(TString(u"A"), TString(u"Flood::sErrorA"));
        MessageFloodFilter(TString(u"B"), TString(u"Flood::sErrorB"));
    }
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 198u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], i % 2 == 0 ? "Exception: A" : "Exception: B");
    }
}

// Several threads hit shared keys and insert keys of their own at once. Every string is built
// before the threads start and released after they end, since strings may not be shared between
// threads; below the hundredth occurrence of a key the filter itself builds none.
TEST(MessageFloodFilterTest, CountsExactlyUnderConcurrentCalls) {
    constexpr int KThreads = 8;
    constexpr int KSharedKeys = 8;
    // 8 threads × 12 rounds = 96, below 100, so every call logs plainly.
    constexpr int KRounds = 12; // 96 calls of each shared key in all
    const auto sharedKey = [](int s) {
        TString key(u"Flood::sErrorShared");
        // Appends s to the key as decimal digits, matching std::to_string(s) in the expected
        // notice.
        key += s;
        return key;
    };
    struct TThreadTexts {
        TString text;
        std::vector<TString> sharedKeys;
        std::vector<TString> ownKeys;
    };
    std::vector<TThreadTexts> texts;
    for (int t = 0; t < KThreads; ++t) {
        TThreadTexts mine{TString(u"concurrent"), {}, {}};
        for (int s = 0; s < KSharedKeys; ++s) {
            mine.sharedKeys.push_back(sharedKey(s));
        }
        for (int i = 0; i < KRounds; ++i) {
            TString own(u"Flood::sErrorOwn-");
            own += t;
            own += "-";
            own += i;
            mine.ownKeys.push_back(own);
        }
        texts.push_back(std::move(mine));
    }

    TLogCapture capture;
    {
        // The latch lets every thread wait until all eight have arrived, then releases them
        // together.
        std::latch start(KThreads);
        // The jthreads join when this vector goes out of scope at the end of the block, so the
        // lines are read only after every call is done.
        std::vector<std::jthread> threads;
        for (int t = 0; t < KThreads; ++t) {
            // Each thread works only on its own TThreadTexts, built before the threads start.
            threads.emplace_back([&start, &mine = texts[static_cast<size_t>(t)]] {
                start.arrive_and_wait();
                for (int i = 0; i < KRounds; ++i) {
                    for (const TString& key : mine.sharedKeys) {
                        MessageFloodFilter(mine.text, key);
                    }
                    // Each own key is called once, by one thread.
                    MessageFloodFilter(mine.text, mine.ownKeys[static_cast<size_t>(i)]);
                }
            });
        }
    }
    // 8 × 12 × 9 = 864 plain lines. The lines are all equal, so their order across threads does
    // not matter.
    EXPECT_EQ(capture.Lines(), Plain("concurrent", KThreads * KRounds * (KSharedKeys + 1)));

    // No increment was lost: the hundredth call of each shared key is the fourth from here.
    for (int s = 0; s < KSharedKeys; ++s) {
        TLogCapture after;
        const TString key = sharedKey(s);
        // 96 earlier calls plus these 4 make 100: three plain lines, then the counted line and the
        // notice.
        for (int i = 0; i < 4; ++i) {
            MessageFloodFilter(TString(u"last"), key);
        }
        std::vector<std::string> expected = Plain("last", 3);
        expected.push_back("Exception: (Logged 100 times) last");
        expected.push_back("Exception: Message \"Flood::sErrorShared" + std::to_string(s) +
                           "\" will be filtered from now on");
        EXPECT_EQ(after.Lines(), expected);
    }
}

} // namespace
