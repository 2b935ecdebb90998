/*
 * Tests the Windows version logic through TWindowsVersionFacts, a pair of callbacks that Facts
 * builds from a fixed version triple and a map of registry-style values, so no real registry is
 * read. The checks cover reading the build number as an integer, choosing between the Windows 11
 * text and the older ProductName text, and the 63-byte cut. On this non-Windows host, they also
 * cover the distribution-and-kernel text and the fixed answers of the version queries.
 */
#include <system/WindowsVersion.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <sys/utsname.h>
#include <tuple>
#include <vector>

namespace {

struct Version {
    uint16_t major;
    uint16_t minor;
    uint16_t servicePack;
};

TWindowsVersionFacts Facts(Version version, std::map<std::u16string, std::u16string> values) {
    // Tuples compare field by field, so a fake 10.0.0 counts as at least 6.2.0 but not 10.0.1.
    return TWindowsVersionFacts{[version](uint16_t major, uint16_t minor, uint16_t servicePack) {
                                    return std::tie(version.major, version.minor,
                                                    version.servicePack) >=
                                           std::tie(major, minor, servicePack);
                                },
                                [values](const char16_t* name) {
                                    const auto found = values.find(name);
                                    // A missing name reads as an empty string, which the cases
                                    // with empty maps rely on.
                                    return found != values.end() ? found->second : std::u16string();
                                }};
}

TEST(WindowsVersionTest, ParseLeadingIntReadsLikeTheRuntime) {
    // Leading blanks and one sign are skipped, reading stops at the first non-digit, text without
    // digits gives 0, and values past the int32 range clamp to INT_MAX or INT_MIN.
    const std::vector<std::pair<std::u16string, int32_t>> cases = {
        {u"22000", 22000},
        {u"  \t+7", 7},
        {u"-5x", -5},
        {u"", 0},
        {u"abc", 0},
        {u"12 34", 12},
        {u"2147483647", INT_MAX},
        {u"99999999999", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"-99999999999999999999", INT_MIN},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseLeadingInt(text), expected) << std::string(text.begin(), text.end());
    }
}

TEST(WindowsVersionTest, EachVersionGivesItsTextAndBuild) {
    const std::map<std::u16string, std::u16string> eleven = {{u"EditionID", u"Professional"},
                                                             {u"DisplayVersion", u"23H2"},
                                                             {u"ProductName", u"Windows 10 Pro"},
                                                             {u"ReleaseId", u"2009"}};
    auto withBuild = [&](const char16_t* build) {
        auto values = eleven;
        values[u"CurrentBuildNumber"] = build;
        return values;
    };
    struct Case {
        TWindowsVersionFacts facts;
        bool windows11;
        int32_t build;
        std::string text;
    };
    // Under 10.0, a build of 22000 or more selects the Windows 11 text from EditionID and
    // DisplayVersion; otherwise ProductName and ReleaseId are used, and missing values leave only
    // the fixed words. Negative or clamped builds report 0, and 6.3 names Windows 8.1 yet still
    // reports its build value.
    const std::vector<Case> cases = {
        {Facts({10, 0, 0}, withBuild(u"22000")), true, 22000,
         "Windows 11 Professional Version 23H2"},
        {Facts({10, 0, 0}, withBuild(u"21999")), false, 21999, "Windows 10 Pro Release 2009"},
        {Facts({10, 0, 0}, withBuild(u"-22000")), false, 0, "Windows 10 Pro Release 2009"},
        // The run-time's saturated value is neither a build number nor Windows 11.
        {Facts({10, 0, 0}, withBuild(u"99999999999")), false, 0, "Windows 10 Pro Release 2009"},
        {Facts({10, 0, 0}, {{u"CurrentBuildNumber", u"22631"}, {u"EditionID", u"Core"}}), true,
         22631, "Windows 11 Core Version "},
        {Facts({10, 0, 0}, {}), false, 0, " Release "},
        {Facts({6, 3, 0}, withBuild(u"22000")), false, 22000, "Windows 8.1"},
        {Facts({6, 2, 0}, {}), false, 0, "Windows 8"},
        {Facts({6, 1, 1}, {}), false, 0, "Windows 7 Service Pack 1"},
        {Facts({6, 1, 0}, {}), false, 0, "Windows 7"},
        {Facts({6, 0, 2}, {}), false, 0, "unrecognized Windows version"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(IsWindows11OrGreater(test.facts), test.windows11);
        EXPECT_EQ(GetWindowsBuildNumber(test.facts), test.build);
        EXPECT_EQ(FormatWindowsVersionText(test.facts), test.text);
    }
}

TEST(WindowsVersionTest, LongTextsAreCutToSixtyThreeBytes) {
    const std::u16string long62(62, u'a');
    // "Release " makes 71 bytes: cut to 63.
    EXPECT_EQ(FormatWindowsVersionText(Facts({10, 0, 0}, {{u"ProductName", long62}})),
              std::string(62, 'a') + " ");
    // A two-byte character at bytes 62 and 63 does not fit and is left out whole.
    EXPECT_EQ(FormatWindowsVersionText(
                  Facts({10, 0, 0}, {{u"ProductName", std::u16string(62, u'a') + u"\u00e9"}})),
              std::string(62, 'a'));
    // With 61 letters, é ends exactly at byte 63 and fits, and the text after it is cut away.
    EXPECT_EQ(FormatWindowsVersionText(
                  Facts({10, 0, 0}, {{u"ProductName", std::u16string(61, u'a') + u"\u00e9"}})),
              std::string(61, 'a') + "\xC3\xA9");
}

// PRETTY_NAME of the os-release file, read here on its own terms.
std::string PrettyName() {
    // Only the first file that opens is searched; if it has no PRETTY_NAME line, the result is
    // Linux without trying the second path.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) {
            continue;
        }
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                // Twelve is the length of PRETTY_NAME=; a value starting with a quote loses its
                // first and last characters.
                std::string value = line.substr(12);
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
                    value = value.substr(1, value.size() - 2);
                }
                return value;
            }
        }
        return "Linux";
    }
    return "Linux";
}

TEST(WindowsVersionTest, ThisHostIsNamedByDistributionAndKernel) {
    struct utsname names;
    ASSERT_EQ(::uname(&names), 0);
    std::string expected = PrettyName() + " Release " + names.release;
    // The expectation is cut at 63 bytes, the same limit the formatter uses.
    expected.resize(std::min<std::size_t>(expected.size(), 63));

    const char* text = WindowsVersionText();
    EXPECT_EQ(std::string(text), expected);
    // The second call must return the same pointer, not just equal text.
    EXPECT_EQ(WindowsVersionText(), text);
    EXPECT_FALSE(IsWindows11OrGreater());
    EXPECT_EQ(GetWindowsBuildNumber(), 0);
    EXPECT_EQ(ReadCurrentVersionValue(u"CurrentBuildNumber"), u"");
    // The host answers version queries as 10.0 with no service pack: 10.0.0 and 6.2.0 pass, while
    // 10.0.1 and 11.0.0 fail.
    EXPECT_TRUE(IsWindowsVersionOrGreater(10, 0, 0));
    EXPECT_TRUE(IsWindowsVersionOrGreater(6, 2, 0));
    EXPECT_FALSE(IsWindowsVersionOrGreater(10, 0, 1));
    EXPECT_FALSE(IsWindowsVersionOrGreater(11, 0, 0));
}

} // namespace
