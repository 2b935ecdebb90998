// The entry function called directly with a UTF-16 command line. It brings up process-wide
// services once, so each call runs in a death-test child.

#include "mavlet_test_support.h"

#include <mavlet/MavletMain.h>
#include <mavlet/SwapRun.h>

#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// Points the per-user folders at `home` and runs the entry with the arguments.
int RunEntry(const std::string& home, std::vector<std::u16string> arguments) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (home + "/etc/xdg").c_str(), 1);
    ::unsetenv("VELMDEBUGOPTIONS");
    ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
    ::unsetenv("KESTRUN_REGISTRY_DIR");
    platform::SetRecordedParentProcess(platform::ProcessIdentity{1, ~std::uint64_t{0}});
    // Other test programs may run a process named like Velm meanwhile.
    SetProcessRunningQuery([](const TString&) {
        return kestrun::estd::variant<bool, TString>(kestrun::estd::in_place_index<0>, false);
    });
    std::vector<char16_t*> argv;
    for (std::u16string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return MavletMain(static_cast<int>(arguments.size()), argv.data());
}

TEST(MavletMainTest, SwapsWithAUtf16CommandLine) {
    kestrun_test::TempDir dir("mavlet-main");
    mavlet_test::WriteFile(dir.root() / "P" / "Vélm" / "x", "old");
    mavlet_test::WriteFile(dir.root() / "P" / "Cöpy" / "x", "new");
    const std::u16string root = kestrun::filesystem::path(dir.str()).wstring();
    EXPECT_EXIT(::_exit(RunEntry(dir.file("home"), {u"/opt/Mavlet", u"--velm", root + u"/P/Vélm",
                                                    u"-c", root + u"/P/Cöpy", u"--nowait"})),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(mavlet_test::Tree(dir.root() / "P"), (std::set<std::string>{"Vélm/", "Vélm/x=new"}));
}

TEST(MavletMainTest, RejectsAnIncorrectInvocation) {
    kestrun_test::TempDir dir("mavlet-main");
    EXPECT_EXIT(::_exit(RunEntry(dir.file("home"), {u"/opt/Mavlet", u"--velm", u"/nowhere"})),
                ::testing::ExitedWithCode(2), "");
}

} // namespace
