/*
 * Checks URL scheme handlers and where OpenUrl sends URLs. Schemes are matched without regard to
 * case, and a later registration of an already known scheme is ignored. Outside acceptance-test
 * mode, URLs go to the shell opener with spaces percent-encoded. In acceptance-test mode, URLs are
 * recorded in call order and never opened; because that mode cannot be switched off, that case
 * runs in a child process.
 */
#include <appenv/ShellExecute.h>
#include <appenv/UrlSchemeHandlers.h>

#include <diagnostics/DebugOptions.h>

#include <boost/program_options/variables_map.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::string>> gOpenerCalls;

// Records each argument vector in place of the shell; the tests expect the URL at index 1.
platform::ProgramRun RecordingOpener(const std::vector<std::string>& arguments) {
    gOpenerCalls.push_back(arguments);
    return {0, true, 0};
}

void FirstHandler(const TString&) {}
void SecondHandler(const TString&) {}

TEST(UrlSchemeHandlersTest, AnEqualSchemeInOtherCaseKeepsTheFirstHandler) {
    UrlSchemeHandlers().clear();
    RegisterUrlSchemeHandler(u"http", UrlHandler{&FirstHandler, nullptr, nullptr});
    RegisterUrlSchemeHandler(u"HTTP", UrlHandler{&SecondHandler, nullptr, nullptr});
    RegisterUrlSchemeHandler(u"mailto", UrlHandler{&SecondHandler, nullptr, nullptr});

    ASSERT_EQ(UrlSchemeHandlers().size(), 2u);
    // The lookup with "Http" finds the entry stored as "http", which shows that keys compare
    // without regard to case.
    const auto found = UrlSchemeHandlers().find(u"Http");
    ASSERT_NE(found, UrlSchemeHandlers().end());
    EXPECT_EQ(found->first, TString(u"http"));
    EXPECT_EQ(found->second.open, &FirstHandler);
    UrlSchemeHandlers().clear();
}

TEST(UrlSchemeHandlersTest, OutsideAcceptanceTestsUrlsGoToTheShell) {
    ASSERT_NE(GetRunMode(), RunMode::AcceptanceTests);
    EXPECT_TRUE(OpenUrlsInShell());
    gOpenerCalls.clear();
    const TShellOpener previous = SetShellOpener(&RecordingOpener);
    // The space is expected to reach the opener as "%20".
    OpenUrl(u"https://example.com/a b");
    OpenUrl(nullptr, u"mailto:a@example.com");
    SetShellOpener(previous);

    ASSERT_EQ(gOpenerCalls.size(), 2u);
    EXPECT_EQ(gOpenerCalls[0][1], "https://example.com/a%20b");
    EXPECT_EQ(gOpenerCalls[1][1], "mailto:a@example.com");
    // No list of opened URLs exists outside acceptance-test mode.
    EXPECT_EQ(GetOpenedUrls(), nullptr);
}

// Acceptance-test mode cannot be switched off again, so it runs in a child process.
TEST(UrlSchemeHandlersDeathTest, AcceptanceTestsRecordUrlsInOrderInsteadOfOpening) {
    // The child sets acceptance-test mode and reports through its exit code: 0 when every check
    // holds, 3 otherwise.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            gOpenerCalls.clear();
            SetShellOpener(&RecordingOpener);
            boost::program_options::variables_map vm;
            vm.insert({"acceptancetests", boost::program_options::variable_value(true, false)});
            InitAcceptanceTestMode(vm);

            bool ok = !OpenUrlsInShell();
            OpenUrl(u"http://example.com/first");
            OpenUrl(nullptr, u"file:///not/checked/when/recording");
            const std::vector<TString>* urls = GetOpenedUrls();
            ok = ok && urls != nullptr && urls->size() == 2 &&
                 (*urls)[0] == TString(u"http://example.com/first") &&
                 (*urls)[1] == TString(u"file:///not/checked/when/recording") &&
                 gOpenerCalls.empty();
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
