/*
 * Checks parsing of os-release style text into a name-to-value map, and reading the running
 * kernel's name and release.
 */
#include <platform/OsRelease.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(OsReleaseTest, ParsesQuotedAndPlainValues) {
    const std::map<std::string, std::string> fields =
        platform::ParseOsRelease("# a comment\n"
                                 "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                 "\n"
                                 "NAME='Plain Quotes'\r\n"
                                 "ID=debian\n"
                                 "  VERSION_ID = \"12\" \n"
                                 "ESCAPED=\"a \\\"b\\\" \\\\ \\$c \\`d\\` \\n\"\n"
                                 "no equals sign\n"
                                 "=nameless\n"
                                 "EMPTY=\n"
                                 "LAST=no newline");
    // Comments, blank lines and lines lacking an = or a name are dropped; a trailing CR, the
    // spaces around names and values, and the quotes go. Inside double quotes a backslash before a
    // quote, backslash, dollar or backtick is removed, while backslash-n stays two characters.
    const std::map<std::string, std::string> expected = {
        {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
        {"NAME", "Plain Quotes"},
        {"ID", "debian"},
        {"VERSION_ID", "12"},
        {"ESCAPED", "a \"b\" \\ $c `d` \\n"},
        {"EMPTY", ""},
        {"LAST", "no newline"},
    };
    EXPECT_EQ(fields, expected);
}

// Passes only on Linux: the kernel name must read Linux and the release must be non-empty.
TEST(OsReleaseTest, KernelInfoNamesLinux) {
    std::error_code error;
    const platform::KernelInfo kernel = platform::ReadKernelInfo(error);
    EXPECT_FALSE(error);
    EXPECT_EQ(kernel.name, "Linux");
    EXPECT_FALSE(kernel.release.empty());
}

} // namespace
