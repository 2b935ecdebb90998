/*
 * Tests turning POSIX TZ rule text into a TIME_ZONE_INFORMATION structure, reading the rule from
 * the footer of a TZif zone file, choosing the current rule from the TZ variable or
 * /etc/localtime, and a loaded zone that GetTimeZoneInformation keeps until
 * ReloadTimeZoneInformation. Rule dates are compared as RuleDate values so that a failure prints
 * the whole date. Zone files are built byte by byte in temporary directories, and TZ is set
 * through a scoped helper.
 */
#include <platform/TimeZoneSource.h>

#include <kestrun_test/TempDir.h>
#include <kestrun_test/TimeFixtures.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::SYSTEMTIME;
using platform::TIME_ZONE_INFORMATION;

// Reads the fixed 32-character name field up to its first NUL.
std::u16string Name(const char16_t (&name)[32]) {
    return std::u16string(name);
}

// Year, month, occurrence or day, weekday, signed hour, minute, second of a transition.
struct RuleDate {
    int year;
    int month;
    int day;
    int weekday;
    int hour;
    int minute;
    int second;
};

// The hour goes through std::int16_t so that a negative hour held in the 16-bit field reads back
// as negative, -1 rather than 65535.
RuleDate Date(const SYSTEMTIME& date) {
    return RuleDate{date.wYear,
                    date.wMonth,
                    date.wDay,
                    date.wDayOfWeek,
                    static_cast<std::int16_t>(date.wHour),
                    date.wMinute,
                    date.wSecond};
}

bool operator==(const RuleDate& a, const RuleDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

std::ostream& operator<<(std::ostream& out, const RuleDate& d) {
    return out << "{" << d.year << " " << d.month << " " << d.day << " " << d.weekday << " "
               << d.hour << ":" << d.minute << ":" << d.second << "}";
}

struct RuleCase {
    const char* rule;
    std::uint32_t id;
    int bias;
    int daylightBias;
    const char16_t* standardName;
    const char16_t* daylightName;
    RuleDate daylightDate; // start of daylight time
    RuleDate standardDate; // its end
};

// All-zero dates, expected where a zone has no daylight time.
constexpr RuleDate KNone{0, 0, 0, 0, 0, 0, 0};

TEST(TimeZoneSourceTest, PosixRulesFillTheRuleStructure) {
    // Bias is the POSIX offset as written, in minutes: EST5 gives 300, CET-1 gives -60.
    // DaylightBias is daylight minus standard, -60 when none is written, and -660 - (-630) = -30
    // for the +11 zone. Mm.w.d fills month, week (5 is the last), weekday and year 0, at 2:00
    // unless a time follows. Fixed days give year 1 and a real date: J60 is 1 March, as Jn skips
    // 29 February; zero-based 300 is day 301, 28 October after 273 days to September's end; -0:30
    // becomes hour -1, minute 30.
    const std::vector<RuleCase> cases = {
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         platform::TIME_ZONE_ID_STANDARD,
         -60,
         -60,
         u"CET",
         u"CEST",
         {0, 3, 5, 0, 2, 0, 0},
         {0, 10, 5, 0, 3, 0, 0}},
        {"EST5EDT,M3.2.0,M11.1.0",
         platform::TIME_ZONE_ID_STANDARD,
         300,
         -60,
         u"EST",
         u"EDT",
         {0, 3, 2, 0, 2, 0, 0},
         {0, 11, 1, 0, 2, 0, 0}},
        // Daylight saving without dates takes the default rules.
        {"EST5EDT",
         platform::TIME_ZONE_ID_STANDARD,
         300,
         -60,
         u"EST",
         u"EDT",
         {0, 3, 2, 0, 2, 0, 0},
         {0, 11, 1, 0, 2, 0, 0}},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3",
         platform::TIME_ZONE_ID_STANDARD,
         -600,
         -60,
         u"AEST",
         u"AEDT",
         {0, 10, 1, 0, 2, 0, 0},
         {0, 4, 1, 0, 3, 0, 0}},
        {"UTC0", platform::TIME_ZONE_ID_UNKNOWN, 0, 0, u"UTC", u"", KNone, KNone},
        {"<+0530>-5:30", platform::TIME_ZONE_ID_UNKNOWN, -330, 0, u"+0530", u"", KNone, KNone},
        {"<-03>+3", platform::TIME_ZONE_ID_UNKNOWN, 180, 0, u"-03", u"", KNone, KNone},
        // An explicit daylight offset, and a half-hour shift.
        {"NZST-12NZDT-13,M9.5.0,M4.1.0/3",
         platform::TIME_ZONE_ID_STANDARD,
         -720,
         -60,
         u"NZST",
         u"NZDT",
         {0, 9, 5, 0, 2, 0, 0},
         {0, 4, 1, 0, 3, 0, 0}},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
         platform::TIME_ZONE_ID_STANDARD,
         -630,
         -30,
         u"+1030",
         u"+11",
         {0, 10, 1, 0, 2, 0, 0},
         {0, 4, 1, 0, 2, 0, 0}},
        // Times outside the day: before midnight, and past it.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
         platform::TIME_ZONE_ID_STANDARD,
         120,
         -60,
         u"-02",
         u"-01",
         {0, 3, 5, 0, -1, 0, 0},
         {0, 10, 5, 0, 0, 0, 0}},
        {"IST-2IDT,M3.4.4/26,M10.5.0",
         platform::TIME_ZONE_ID_STANDARD,
         -120,
         -60,
         u"IST",
         u"IDT",
         {0, 3, 4, 4, 26, 0, 0},
         {0, 10, 5, 0, 2, 0, 0}},
        // Fixed days: Jn never counts 29 February; n counts from 0 (read in a common year).
        {"AAA3BBB,J60/1:30:15,300/-0:30",
         platform::TIME_ZONE_ID_STANDARD,
         180,
         -60,
         u"AAA",
         u"BBB",
         {1, 3, 1, 0, 1, 30, 15},
         {1, 10, 28, 0, -1, 30, 0}},
        {"AAA3BBB,J365,0",
         platform::TIME_ZONE_ID_STANDARD,
         180,
         -60,
         u"AAA",
         u"BBB",
         {1, 12, 31, 0, 2, 0, 0},
         {1, 1, 1, 0, 2, 0, 0}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.rule);
        TIME_ZONE_INFORMATION info;
        EXPECT_EQ(platform::TimeZoneFromPosixRule(c.rule, info), c.id);
        EXPECT_EQ(info.Bias, c.bias);
        // No rule here gives standard time a bias of its own.
        EXPECT_EQ(info.StandardBias, 0);
        EXPECT_EQ(info.DaylightBias, c.daylightBias);
        EXPECT_EQ(Name(info.StandardName), c.standardName);
        EXPECT_EQ(Name(info.DaylightName), c.daylightName);
        EXPECT_EQ(Date(info.DaylightDate), c.daylightDate);
        EXPECT_EQ(Date(info.StandardDate), c.standardDate);
    }
}

// Each text breaks the rule syntax or a range, such as a zone name in place of a rule, a name with
// no offset, a name under three characters, an unclosed bracket, an offset past 24 hours, minute
// 60, only one date, month 13, week 0 or 6, weekday 7, J0, day 366, hour 168 or trailing
// characters.
TEST(TimeZoneSourceTest, TextThatIsNoRuleIsInvalidAndClearsTheStructure) {
    const char* const texts[] = {"",
                                 "Europe/Berlin",
                                 "CET",
                                 "CET-",
                                 "CE-1",
                                 "<AB>1",
                                 "<A B C>1",
                                 "<ABC1",
                                 "CET-25",
                                 "CET-1:60",
                                 "CET-1CEST,M3.5.0",
                                 "CET-1CEST,M13.5.0,M10.5.0",
                                 "CET-1CEST,M3.6.0,M10.5.0",
                                 "CET-1CEST,M3.0.0,M10.5.0",
                                 "CET-1CEST,M3.5.7,M10.5.0",
                                 "CET-1CEST,J0,J10",
                                 "CET-1CEST,366,10",
                                 "CET-1CEST,M3.5.0,M10.5.0/168",
                                 "CET-1CEST,M3.5.0,M10.5.0/3x",
                                 "CET-1 ",
                                 "CET-1CEST-25"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TIME_ZONE_INFORMATION info;
        // Both fields start non-zero, so the checks below show that a rejected text clears the
        // structure.
        info.Bias = 99;
        info.DaylightDate.wMonth = 4;
        EXPECT_EQ(platform::TimeZoneFromPosixRule(text, info), platform::TIME_ZONE_ID_INVALID);
        EXPECT_EQ(info.Bias, 0);
        EXPECT_EQ(info.DaylightDate.wMonth, 0);
    }
}

// A zone file with one local-time type whose data bytes include newlines, then the footer.
std::string ZoneFile(char version, const std::string& footer) {
    // The header is 44 bytes and the type block 10, so a version 1 file is 54 bytes; from version
    // 2 a second header and block follow, then the footer between newlines. Because the block
    // holds newline bytes, a reader that searched for the first newline would land inside the data
    // rather than at the footer.
    const auto header = [version] {
        std::string data = "TZif";
        data += version;
        data += std::string(15, '\0');
        // Counts: UT/local, standard/wall, leap seconds, transitions, types (1), characters (4).
        data += std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\x04", 24);
        return data;
    };
    // The type: offset 0x0a0a (newline bytes), no daylight, name index 0; then "\n\nA\0".
    const std::string block("\0\0\n\n\0\0\n\nA\0", 10);
    std::string data = header() + block;
    if (version >= '2') {
        data += header() + block + "\n" + footer + "\n";
    }
    return data;
}

void Write(const std::string& path, const std::string& data) {
    // Binary mode writes every byte unchanged, NULs and newlines included.
    std::ofstream(path, std::ios::binary) << data;
}

TEST(TimeZoneSourceTest, ZoneFileFooterIsTheRule) {
    kestrun_test::TempDir dir("tzfile");
    struct Case {
        const char* name;
        std::string data;
        std::optional<std::string> rule;
    };
    // With footer UTC0 a v2 file is 54 + 54 + 1 + 4 + 1 = 114 bytes: 113 drops the closing
    // newline, 108 leaves no footer at all and 100 cuts into the second data block. These, a v1
    // file, an empty footer, a wrong magic, an empty file and a missing file all give no rule.
    const std::vector<Case> cases = {
        {"v2", ZoneFile('2', "CET-1CEST,M3.5.0,M10.5.0/3"), "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"v3", ZoneFile('3', "<-02>2<-01>,M3.5.0/-1,M10.5.0/0"), "<-02>2<-01>,M3.5.0/-1,M10.5.0/0"},
        {"v1", ZoneFile('\0', ""), std::nullopt},
        {"empty-footer", ZoneFile('2', ""), std::nullopt},
        {"not-tzif", "TZxx2\nCET-1\n", std::nullopt},
        {"no-final-newline", ZoneFile('2', "UTC0").substr(0, 113), std::nullopt},
        {"no-footer", ZoneFile('2', "UTC0").substr(0, 108), std::nullopt},
        {"truncated-data", ZoneFile('2', "UTC0").substr(0, 100), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir.file(c.name), c.data);
        EXPECT_EQ(platform::ReadTimeZoneFileRule(dir.file(c.name)), c.rule);
    }
    EXPECT_EQ(platform::ReadTimeZoneFileRule(dir.file("missing")), std::nullopt);
}

TEST(TimeZoneSourceTest, InstalledZoneFileCarriesItsRule) {
    const std::string berlin = "/usr/share/zoneinfo/Europe/Berlin";
    // Skipped where zone data is not installed; the same rule must come from the file and as the
    // current rule once TZ names the zone.
    if (!std::filesystem::exists(berlin)) {
        GTEST_SKIP() << "no zone data installed";
    }
    EXPECT_EQ(platform::ReadTimeZoneFileRule(berlin), "CET-1CEST,M3.5.0,M10.5.0/3");
    kestrun_test::ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(platform::CurrentTimeZoneRule(), "CET-1CEST,M3.5.0,M10.5.0/3");
}

TEST(TimeZoneSourceTest, TzVariableChoosesTheRule) {
    kestrun_test::TempDir dir("tzvar");
    const std::string zone = dir.file("zone");
    Write(zone, ZoneFile('2', "AEST-10AEDT,M10.1.0,M4.1.0/3"));
    struct Case {
        const char* tz;
        std::optional<std::string> rule;
    };
    // Kept as locals because the cases below hold only their c_str pointers.
    const std::string colonPath = ":" + zone;
    // A rule string is taken as it stands, an empty TZ means UTC0, a path with or without a
    // leading colon gives that file's footer, an unknown name or file gives nothing, and an unset
    // TZ gives the rule of /etc/localtime.
    const std::vector<Case> cases = {
        {"EST5EDT,M3.2.0,M11.1.0", "EST5EDT,M3.2.0,M11.1.0"},
        {"", "UTC0"},
        {colonPath.c_str(), "AEST-10AEDT,M10.1.0,M4.1.0/3"},
        {zone.c_str(), "AEST-10AEDT,M10.1.0,M4.1.0/3"},
        {"No/Such/Zone", std::nullopt},
        {":/no/such/file", std::nullopt},
        {nullptr, platform::ReadTimeZoneFileRule("/etc/localtime")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz != nullptr ? c.tz : "(unset)");
        kestrun_test::ScopedTimeZone scoped(c.tz);
        EXPECT_EQ(platform::CurrentTimeZoneRule(), c.rule);
    }
}

TEST(TimeZoneSourceTest, KeptZoneChangesOnlyOnReload) {
    // Changing TZ alone leaves the bias at -60 until ReloadTimeZoneInformation reads the new rule
    // and gives -330; a TZ that yields no rule then makes the call answer TIME_ZONE_ID_INVALID
    // with a cleared bias.
    kestrun_test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TIME_ZONE_INFORMATION info;
    ASSERT_EQ(platform::GetTimeZoneInformation(info), platform::TIME_ZONE_ID_STANDARD);
    EXPECT_EQ(info.Bias, -60);

    ::setenv("TZ", "<+0530>-5:30", 1);
    ASSERT_EQ(platform::GetTimeZoneInformation(info), platform::TIME_ZONE_ID_STANDARD);
    EXPECT_EQ(info.Bias, -60);

    platform::ReloadTimeZoneInformation();
    ASSERT_EQ(platform::GetTimeZoneInformation(info), platform::TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(info.Bias, -330);

    ::setenv("TZ", "No/Such/Zone", 1);
    platform::ReloadTimeZoneInformation();
    EXPECT_EQ(platform::GetTimeZoneInformation(info), platform::TIME_ZONE_ID_INVALID);
    EXPECT_EQ(info.Bias, 0);
}

} // namespace
