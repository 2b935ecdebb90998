/*
 * Tests showing message and exception boxes: the log line each writes, whether a message handler
 * or hook receives the box, the answer returned, and the fatal error when a handler is asked for a
 * box in batch mode. TLogRecorder wraps the process-wide log function to record each line's level
 * and category while a LogCapture keeps the text. RecordingHandler and RecordingHook store their
 * arguments in globals, along with OpenExceptionBoxCount at call time. The fixture resets
 * MessageHandler, MessageBoxHook, NoDialogs and the build info after each test. Death tests run
 * the batch-mode cases in a child process.
 */
#include <diagnostics/MessageBox.h>

#include "fatal_test_support.h"

#include <core/TException.h>
#include <core/TLocalizedText.h>
#include <core/TString.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/logging/LogLevel.h>
#include <kestrun_test/LogCapture.h>
#include <system/BuildInfo.h>
#include <system/ThreadKind.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The level and category of every line taken while a recorder lives, next to the captured texts.
struct TTakenLine {
    // Level as the int passed to the log function, compared with to_spdlog_level results.
    int level;
    std::string category;
    bool operator==(const TTakenLine&) const = default;
};

// Kept in a global because RecordingLogFunction is a plain function pointer and cannot carry
// state.
std::vector<TTakenLine> gTaken;
// The function that was installed before the recorder; lines are forwarded to it so the capture
// still receives their text.
kestrun::logging::LogFunction gInnerLogFunction = nullptr;

// Records the level and category, then forwards to the wrapped function so the line is still
// produced.
kestrun::logging::LogLine RecordingLogFunction(int level, const std::string& category) {
    gTaken.push_back({level, category});
    return gInnerLogFunction(level, category);
}

class TLogRecorder {
public:
    // mCapture is constructed before this body runs, so the function exchanged out and wrapped
    // here is the capture's.
    TLogRecorder() {
        gTaken.clear();
        gInnerLogFunction = kestrun::logging::log_function().exchange(&RecordingLogFunction);
    }
    // Runs before mCapture is destroyed, so the capture's function is back in place when the
    // capture itself goes away.
    ~TLogRecorder() { kestrun::logging::log_function().exchange(gInnerLogFunction); }
    std::vector<std::string> Lines() const { return mCapture.lines(); }
    const std::vector<TTakenLine>& Taken() const { return gTaken; }

private:
    kestrun_test::LogCapture mCapture; // constructed before the recorder wraps its function
};

struct THandlerCall {
    std::string caption;
    std::string text;
    std::string key;
    int32_t flags;
    bool hasLink;
    // Open exception boxes at the moment of the call, showing whether the box was counted as open
    // while the handler ran.
    size_t openBoxes;
};

std::vector<THandlerCall> gHandlerCalls;
bool gHandlerThrows = false;

// Expects no owner, records the call, throws when gHandlerThrows is set, and otherwise answers 7
// so tests can see the answer passed back to the caller.
int32_t RecordingHandler(void* owner, const TString& caption, const TString& text, const char* key,
                         int32_t flags, bool hasLink) {
    EXPECT_EQ(owner, nullptr);
    gHandlerCalls.push_back(
        {caption.ToStdString(), text.ToStdString(), key, flags, hasLink, OpenExceptionBoxCount()});
    if (gHandlerThrows) {
        throw std::runtime_error("handler failed");
    }
    return 7;
}

struct THookCall {
    void* context;
    std::string text;
    size_t openBoxes;
};

std::vector<THookCall> gHookCalls;

void RecordingHook(void* context, const TString& text) {
    gHookCalls.push_back({context, text.ToStdString(), OpenExceptionBoxCount()});
}

// Its address serves both as the hook's installed marker and as the context the hook must receive.
int gHookContext = 0;

class MessageBoxTest : public ::testing::Test {
protected:
    // Fixed build info makes the captions derived from it predictable; the previous value is saved
    // for TearDown.
    void SetUp() override {
        mSavedBuildInfo = GetBuildInfo();
        SetBuildInfo(BuildInfo(KVelmApplicationName, KVelmShortVersion));
        gHandlerCalls.clear();
        gHookCalls.clear();
        gHandlerThrows = false;
    }
    // Resets every global a test may set, so the next test starts with no handler, no hook and
    // dialogs allowed.
    void TearDown() override {
        MessageHandler = nullptr;
        MessageBoxHook = TMessageBoxHook();
        NoDialogs = false;
        SetBuildInfo(mSavedBuildInfo);
    }
    // Sets all three hook fields; installed is the field tests later clear by assigning an empty
    // TMessageBoxHook.
    static void InstallHook() {
        MessageBoxHook.installed = &gHookContext;
        MessageBoxHook.function = &RecordingHook;
        MessageBoxHook.context = &gHookContext;
    }

private:
    BuildInfo mSavedBuildInfo;
};

// With no handler, the box becomes one error line in the "dev" category, the answer is 0, and
// nothing reaches stderr. "$1" is filled with "Dé", which appears UTF-8 encoded in the line.
TEST_F(MessageBoxTest, WithoutAHandlerABoxIsOneDevErrorLine) {
    TLocalizedText text(u"Disk $1 is full");
    int32_t answer = -1;
    TLogRecorder log;
    ::testing::internal::CaptureStderr();
    answer = ShowMessageBox(text, TString(u"D\u00e9"));
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, 0);
    EXPECT_THAT(log.Lines(), ElementsAre("Message Box: Disk D\xC3\xA9 is full (suppressed, no "
                                         "message handler set!)"));
    EXPECT_THAT(log.Taken(),
                ElementsAre(TTakenLine{
                    kestrun::logging::to_spdlog_level(kestrun::logging::LogLevel::error), "dev"}));
    EXPECT_EQ(err, "");
}

// Two kinds of text: a registered text passes its own key name, an unregistered one passes
// "OnTheFlyText". Each writes one info line to "uncond-default" and returns the handler's answer.
// The caption comes from the build info, and flags are 0.
TEST_F(MessageBoxTest, AnInstalledHandlerShowsTheFilledTextAndGivesItsAnswer) {
    static TLocalizedText registered("MessageBoxTest", "sErrorDiskFull", u"Disk $1 is full $Link");
    struct TCase {
        const TLocalizedText* text;
        TString a1;
        std::string message;
        std::string key;
    };
    const TLocalizedText onTheFly(u"Nothing to fill");
    const std::vector<TCase> cases = {
        {&registered, TString(u"D"), "Disk D is full $Link", "sErrorDiskFull"},
        {&onTheFly, KEmptyString, "Nothing to fill", "OnTheFlyText"},
    };
    MessageHandler = &RecordingHandler;
    for (const TCase& c : cases) {
        gHandlerCalls.clear();
        TLogRecorder log;
        EXPECT_EQ(ShowMessageBox(*c.text, c.a1), 7);
        EXPECT_THAT(log.Lines(), ElementsAre("Message Box: " + c.message));
        EXPECT_THAT(log.Taken(), ElementsAre(TTakenLine{kestrun::logging::to_spdlog_level(
                                                            kestrun::logging::LogLevel::info),
                                                        "uncond-default"}));
        ASSERT_EQ(gHandlerCalls.size(), 1u);
        const THandlerCall& call = gHandlerCalls[0];
        EXPECT_EQ(call.caption, "Velm");
        EXPECT_EQ(call.text, c.message);
        EXPECT_EQ(call.key, c.key);
        EXPECT_EQ(call.flags, 0);
        // A plain message box never offers a link, whatever its text says.
        EXPECT_FALSE(call.hasLink);
    }
}

// With a hook installed the handler is not called, NoDialogs does not end the process, and the
// answer is 0; the log line is written as usual.
TEST_F(MessageBoxTest, AnInstalledHookTakesTheBoxInsteadOfTheHandler) {
    MessageHandler = &RecordingHandler;
    InstallHook();
    // Batch mode does not matter to a hook.
    NoDialogs = true;
    TLogRecorder log;
    EXPECT_EQ(ShowMessageBox(TLocalizedText(u"Saved $1"), TString(u"x")), 0);
    EXPECT_TRUE(gHandlerCalls.empty());
    ASSERT_EQ(gHookCalls.size(), 1u);
    EXPECT_EQ(gHookCalls[0].context, &gHookContext);
    EXPECT_EQ(gHookCalls[0].text, "Saved x");
    EXPECT_THAT(log.Lines(), ElementsAre("Message Box: Saved x"));
}

// The handler's exception is not caught on the way back, and the handler ran exactly once.
TEST_F(MessageBoxTest, AHandlersExceptionReachesTheCaller) {
    MessageHandler = &RecordingHandler;
    gHandlerThrows = true;
    EXPECT_THROW(ShowMessageBox(TLocalizedText(u"boom"), KEmptyString), std::runtime_error);
    EXPECT_EQ(gHandlerCalls.size(), 1u);
}

// Exception boxes get a caption with " Message" added, the exception's key name, and a link flag
// when the text holds "$Link". The box counts as open only while the handler runs.
TEST_F(MessageBoxTest, ExceptionBoxesGoToTheHandlerWithCaptionKeyAndLink) {
    static TLocalizedText linked("MessageBoxTest", "sErrorWithLink", u"See $1 $Link");
    static TLocalizedText plain("MessageBoxTest", "sErrorPlain", u"Cannot open $1");
    const TException withLink(linked, TString(u"help"));
    const TException withoutLink(plain, TString(u"a.txt"));
    MessageHandler = &RecordingHandler;

    TLogRecorder log;
    ShowExceptionMessageBox(withLink);
    ShowExceptionMessageBox(withoutLink);

    ASSERT_EQ(gHandlerCalls.size(), 2u);
    EXPECT_EQ(gHandlerCalls[0].caption, "Velm Message");
    EXPECT_EQ(gHandlerCalls[0].text, "See help $Link");
    EXPECT_EQ(gHandlerCalls[0].key, withLink.GetKeyName().ToStdString());
    EXPECT_TRUE(gHandlerCalls[0].hasLink);
    EXPECT_EQ(gHandlerCalls[0].flags, 0);
    EXPECT_EQ(gHandlerCalls[0].openBoxes, 1u);
    EXPECT_EQ(gHandlerCalls[1].text, "Cannot open a.txt");
    EXPECT_EQ(gHandlerCalls[1].key, withoutLink.GetKeyName().ToStdString());
    EXPECT_FALSE(gHandlerCalls[1].hasLink);
    EXPECT_EQ(OpenExceptionBoxCount(), 0u);
    // Exception boxes write no log line of their own.
    EXPECT_TRUE(log.Lines().empty());
}

// A default-constructed exception is silent. Without a handler even the hook is skipped.
TEST_F(MessageBoxTest, ExceptionBoxesThatAreSilentOrHaveNoHandlerDoNothing) {
    const TException silent;
    const TException loud(TLocalizedText(u"loud"));
    InstallHook();
    {
        // No handler: neither the hook nor the log hears of it.
        TLogRecorder log;
        ShowExceptionMessageBox(loud);
        EXPECT_TRUE(log.Lines().empty());
    }
    MessageHandler = &RecordingHandler;
    MessageBoxHook = TMessageBoxHook();
    NoDialogs = true; // a silent exception never gets as far as the batch-mode check
    {
        TLogRecorder log;
        ShowExceptionMessageBox(silent);
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_TRUE(gHandlerCalls.empty());
    EXPECT_TRUE(gHookCalls.empty());
}

// The hook receives the text unchanged, including "$Link", and the box counts as open during the
// hook call.
TEST_F(MessageBoxTest, ExceptionBoxesTakenByTheHookAreOpenWhileShown) {
    const TException e(TLocalizedText(u"hooked $Link"));
    MessageHandler = &RecordingHandler;
    InstallHook();
    ShowExceptionMessageBox(e);
    EXPECT_TRUE(gHandlerCalls.empty());
    ASSERT_EQ(gHookCalls.size(), 1u);
    EXPECT_EQ(gHookCalls[0].text, "hooked $Link");
    EXPECT_EQ(gHookCalls[0].openBoxes, 1u);
    EXPECT_EQ(OpenExceptionBoxCount(), 0u);
}

// The open-box count returns to 0 even when the handler's exception propagates out.
TEST_F(MessageBoxTest, AThrowingHandlerStillClosesItsExceptionBox) {
    const TException e(TLocalizedText(u"x"));
    MessageHandler = &RecordingHandler;
    gHandlerThrows = true;
    EXPECT_THROW(ShowExceptionMessageBox(e), std::runtime_error);
    ASSERT_EQ(gHandlerCalls.size(), 1u);
    EXPECT_EQ(gHandlerCalls[0].openBoxes, 1u);
    EXPECT_EQ(OpenExceptionBoxCount(), 0u);
}

TEST(MessageBoxTextTest, NarrowStringsByEncoding) {
    // "A", e acute, the euro sign, and an unpaired high surrogate.
    const TString text(u"A\u00e9\u20ac\xD800");
    struct TCase {
        int32_t encoding;
        std::string bytes;
    };
    // Encodings 0 and 1 give the same multi-byte output, with the unpaired surrogate replaced.
    // Encoding 2 gives one byte per character, the surrogate becoming a zero byte, kept because
    // the string is built with an explicit length of 4. Encodings 3 and -1 give nothing.
    const std::vector<TCase> cases = {
        {0, "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD"},
        {1, "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD"},
        {2, std::string("A\xE9\xAC\x00", 4)},
        {3, ""},
        {-1, ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(std::string(ToNarrowString(text, c.encoding).View()), c.bytes) << c.encoding;
    }
}

// The marker is found as a case-sensitive substring anywhere, even inside a longer word such as
// "$Linked".
TEST(MessageBoxTextTest, LinkMessagesContainTheMarkerAnywhere) {
    const std::vector<std::pair<const char16_t*, bool>> cases = {
        {u"$Link", true},  {u"Read more $Link", true}, {u"$Linked text", true}, {u"a$Linkb", true},
        {u"$link", false}, {u"$Lin", false},           {u"Link", false},        {u"", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(IsLinkMessage(TString(text)), expected) << TString(text).ToStdString();
    }
}

class MessageBoxDeathTest : public MessageBoxTest {
protected:
    void SetUp() override {
        // Set before the fixture's SetUp so every death test of this fixture runs its child in
        // threadsafe style.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        MessageBoxTest::SetUp();
    }
};

// The setup runs inside each child, so the parent's handler and NoDialogs stay untouched. Log
// lines are echoed to stderr so the matcher can see the "log:" lines. The batch-mode exception
// line must appear exactly once.
TEST_F(MessageBoxDeathTest, AHandlerInBatchModeIsAFatalError) {
    auto inBatchMode = [] {
        fatal_test::EchoLogLinesToStderr();
        SetCurrentThreadKind(KGui);
        MessageHandler = &RecordingHandler;
        NoDialogs = true;
    };
    EXPECT_EXIT(
        {
            inBatchMode();
            ShowMessageBox(TLocalizedText(u"Disk $1 is full"), TString(u"D"));
        },
        ::testing::ExitedWithCode(1),
        ::testing::AllOf(
            HasSubstr("Fatal Error: Disk D is full\n"),
            fatal_test::Occurs("log: Exception: Fatal Error: Trying to show message box in batch "
                               "mode (Disk D is full)\n",
                               1),
            // Batch mode shows no box.
            Not(HasSubstr("A serious program error"))));
    EXPECT_EXIT(
        {
            inBatchMode();
            ShowExceptionMessageBox(TException(TLocalizedText(u"Timer failed")));
        },
        ::testing::ExitedWithCode(1),
        ::testing::AllOf(HasSubstr("Fatal Error: Timer failed\n"),
                         HasSubstr("log: Exception: Fatal Error: Trying to show message box in "
                                   "batch mode (Timer failed)\n"),
                         Not(HasSubstr("A serious program error"))));
}

// Nothing after the call reaches stderr, so CallMessageHandler does not return when NoDialogs is
// set.
TEST_F(MessageBoxDeathTest, CallingTheHandlerDirectlyInBatchModeIsAFatalError) {
    EXPECT_EXIT(
        {
            MessageHandler = &RecordingHandler;
            NoDialogs = true;
            CallMessageHandler(nullptr, TString(u"Velm"), TString(u"direct"), "key", 0, false);
            std::fputs("handler returned\n", stderr);
        },
        ::testing::ExitedWithCode(1),
        ::testing::AllOf(HasSubstr("Fatal Error: direct\n"), Not(HasSubstr("handler returned"))));
}

} // namespace
