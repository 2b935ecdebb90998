/*
 * Tests opening a URL through a replaceable opener function. The target is checked, its blanks are
 * encoded, and it is passed as one argument after xdg-open; the outcome of the run is then mapped
 * to a numeric result. Results of 32 or less that appear in a list of reasons raise a localized
 * exception. The fixture installs a recording opener and a "$1|$2" message template, so every
 * thrown text shows the target and the reason side by side, and it restores both afterwards.
 */
#include <appenv/ShellExecute.h>

#include <core/TException.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

// Argument vectors of each opener call in order; cleared in SetUp.
std::vector<std::vector<std::string>> gOpenerCalls;
// The run result the recording opener returns; SetUp resets it to a clean exit.
platform::ProgramRun gOpenerAnswer;

platform::ProgramRun RecordingOpener(const std::vector<std::string>& arguments) {
    gOpenerCalls.push_back(arguments);
    return gOpenerAnswer;
}

// A program that ran and exited with the given status.
platform::ProgramRun Exited(int status) {
    return {0, true, status};
}

// A program that could not be started, carrying the errno value and no exit status.
platform::ProgramRun SpawnFailed(int error) {
    return {error, false, 0};
}

// The opener records its argument vector; the message text shows both arguments.
class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        gOpenerCalls.clear();
        gOpenerAnswer = Exited(0);
        // SetShellOpener returns the opener it replaced, which TearDown puts back.
        mPreviousOpener = SetShellOpener(&RecordingOpener);
        mPreviousText = AAppLauncher::sErrorCantOpenUrl;
        AAppLauncher::sErrorCantOpenUrl =
            TLocalizedText(TString(u"$1|$2"), "AAppLauncher", "sErrorCantOpenUrl");
    }
    void TearDown() override {
        SetShellOpener(mPreviousOpener);
        AAppLauncher::sErrorCantOpenUrl = mPreviousText;
    }

    // The exception's message, or nothing when the call succeeded.
    static std::optional<std::string> OpenAndCatch(const TString& target) {
        try {
            ShellExecuteWrapper(target);
        } catch (const TException& e) {
            EXPECT_EQ(e.GetKeyName().ToStdString(), "sErrorCantOpenUrl");
            return e.GetText().ToStdString();
        }
        return std::nullopt;
    }

    TShellOpener mPreviousOpener = nullptr;
    TLocalizedText mPreviousText{TString(), "AAppLauncher", "sErrorCantOpenUrl"};
};

TEST_F(ShellExecuteTest, OpenerGetsTheTargetAsOneArgumentWithBlanksEncoded) {
    EXPECT_EQ(OpenAndCatch(u"https://example.com/a b?q=c d"), std::nullopt);
    ASSERT_EQ(gOpenerCalls.size(), 1u);
    // The whole target, with blanks encoded as %20, is the only argument after the opener program.
    EXPECT_EQ(gOpenerCalls[0],
              (std::vector<std::string>{"xdg-open", "https://example.com/a%20b?q=c%20d"}));

    EXPECT_EQ(OpenAndCatch(u"MailTo:someone@example.com"), std::nullopt);
    // The scheme is compared without regard to case, and non-ASCII text reaches the opener as
    // UTF-8.
    EXPECT_EQ(OpenAndCatch(u"HTTP://example.com/\u00e9"), std::nullopt);
    ASSERT_EQ(gOpenerCalls.size(), 3u);
    EXPECT_EQ(gOpenerCalls[1][1], "MailTo:someone@example.com");
    EXPECT_EQ(gOpenerCalls[2][1], "HTTP://example.com/\xc3\xa9");
}

TEST_F(ShellExecuteTest, OtherSchemesPathsAndOptionLikeTargetsNeverReachTheOpener) {
    const std::string noAssociation =
        "There is no application associated with the given file name extension.";
    // Plain paths, other schemes, a scheme that is only part of a longer word, option-like text
    // and the empty target are all refused before the opener runs. Each gets the same reason, and
    // the shown target has its blanks encoded.
    const struct {
        std::u16string target;
        std::string shownTarget;
    } cases[] = {
        {u"/tmp/some file.txt", "/tmp/some%20file.txt"},
        {u"file:///etc/passwd", "file:///etc/passwd"},
        {u"javascript:alert(1)", "javascript:alert(1)"},
        {u"ftp://example.com/", "ftp://example.com/"},
        {u"httpx://example.com/", "httpx://example.com/"},
        {u"x-http://example.com/", "x-http://example.com/"},
        {u"-h", "-h"},
        {u"--help http://example.com", "--help%20http://example.com"},
        {u"ht tp://example.com", "ht%20tp://example.com"},
        {u"http", "http"},
        {u":http", ":http"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownTarget);
        EXPECT_EQ(OpenAndCatch(TString(c.target)), c.shownTarget + "|" + noAssociation);
    }
    // A NUL would cut the argument short: the opener would see another target.
    TString withNul(u"http://a");
    withNul.Append(std::u16string_view(u"\0-b", 3));
    const std::optional<std::string> message = OpenAndCatch(withNul);
    EXPECT_TRUE(message.has_value());
    // The opener was never called in this test, not for the refused cases above either.
    EXPECT_TRUE(gOpenerCalls.empty());
}

TEST_F(ShellExecuteTest, EveryOpenerFailureBecomesAListedReason) {
    const struct {
        platform::ProgramRun run;
        int32_t result;
    } cases[] = {
        {Exited(0), KShellExecuteSuccess},
        {Exited(1), 0},
        {Exited(2), 2},
        {Exited(3), 31},
        {Exited(4), 0},
        {platform::ProgramRun{0, false, 9}, 0},
        {SpawnFailed(ENOENT), 31},
        {SpawnFailed(EACCES), 5},
        {SpawnFailed(ENOMEM), 8},
        {SpawnFailed(EAGAIN), 8},
        {SpawnFailed(EPERM), 0},
        {SpawnFailed(ECHILD), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.run.error << " exited " << c.run.exited
                                        << " status " << c.run.status);
        EXPECT_EQ(ShellResultOfRun(c.run), c.result);

        gOpenerAnswer = c.run;
        const std::optional<std::string> message = OpenAndCatch(u"http://example.com/x");
        // Any result above 32 counts as success and throws nothing.
        if (c.result > 32) {
            EXPECT_EQ(message, std::nullopt);
        } else {
            ASSERT_NE(ShellExecuteErrorReason(c.result), nullptr);
            EXPECT_EQ(message, "http://example.com/x|" +
                                   TString(ShellExecuteErrorReason(c.result)).ToStdString());
        }
    }
}

TEST_F(ShellExecuteTest, MissingFileReason) {
    gOpenerAnswer = Exited(2);
    EXPECT_EQ(OpenAndCatch(u"http://example.com/missing"),
              "http://example.com/missing|The specified file was not found.");
}

TEST_F(ShellExecuteTest, OnlyListedResultsOfThirtyTwoOrLessThrow) {
    const std::vector<int32_t> listed = {0, 2, 3, 5, 8, 11, 26, 27, 28, 29, 30, 31, 32};
    // Every value from -1 to 40 is tried: a reason exists exactly for the listed values, and
    // ThrowShellExecuteError throws for those values and no others.
    for (int32_t result = -1; result <= 40; ++result) {
        SCOPED_TRACE(result);
        const bool isListed = std::find(listed.begin(), listed.end(), result) != listed.end();
        EXPECT_EQ(ShellExecuteErrorReason(result) != nullptr, isListed);
        bool thrown = false;
        try {
            ThrowShellExecuteError(result, u"t");
        } catch (const TException& e) {
            thrown = true;
            EXPECT_EQ(e.GetText(), TString(u"t|") + TString(ShellExecuteErrorReason(result)));
        }
        EXPECT_EQ(thrown, isListed);
    }
}

TEST(ShellExecuteOpenerTest, NullRestoresTheRealOpener) {
    const TShellOpener previous = SetShellOpener(&RecordingOpener);
    // Passing null installs the real opener, platform::RunProgram, which the next call then
    // returns as the one it replaced.
    EXPECT_EQ(SetShellOpener(nullptr), &RecordingOpener);
    EXPECT_EQ(SetShellOpener(previous), &platform::RunProgram);
}

} // namespace
