/*
 * Checks the five lookups keyed by four-character file type codes: the short name, three sorting
 * weights and the file kind. A table gives each known code's results under a subtype that matches
 * no rule. Further tests cover the subtype and plug-in format rules, the fallbacks and log line
 * for an unknown code, and two codes that every lookup knows except the file kind. Each test reads
 * the lines gathered by a LogCapture to tell whether a lookup logged.
 */
#include <kestrun/velm_library/FileTypeOrderings.h>

#include <gtest/gtest.h>
#include <kestrun_test/LogCapture.h>
#include <quarnix/FourCC.h>

#include <cstdint>
#include <string>

namespace {

// Exactly four characters are copied into a zeroed five-byte buffer, so the terminator stays in
// place; the argument must have at least four characters. The first character ends up in the high
// byte: "abcd" becomes 0x61626364, the number the unknown-code test expects in its log line.
std::uint32_t Code(const char* text) {
    char code[5] = {};
    std::copy(text, text + 4, code);
    return static_cast<std::uint32_t>(SFourCC(code));
}

struct TypeCase {
    const char* code;
    const char* shortName; // any subtype, plug-in format 0
    std::int32_t defaultWeight;
    std::int32_t drumsWeight; // any other subtype
    std::int32_t oxelWeight;  // any other subtype
    // A fileKind of 0 is also what an unknown code returns, so only the absence of a log line
    // tells a known code with kind 0 from an unknown one.
    std::int32_t fileKind;
};

// Codes are written as exactly four characters, trailing dashes included, because Code copies
// four. kop- and plug are the only rows whose label weights differ from the default weight.
const TypeCase kTypeCases[] = {
    {"----", "---", 20, 20, 20, 0},
    {"aac-", "MPEG4", 11, 11, 11, 8192},
    {"aiff", "AIFF", 11, 11, 11, 4},
    {"appl", "Application", 20, 20, 20, 0},
    {"aupr", "AU Preset", 11, 11, 11, 0x4000},
    {"avi-", "AVI", 11, 11, 11, 64},
    {"back", "Backup Folder", 10, 10, 10, 512},
    {"bmp-", "BMP", 20, 20, 20, 0},
    {"bnd-", "Band", 20, 20, 20, 0},
    {"bwf-", "BWave", 11, 11, 11, 4},
    {"cidb", "Index", 20, 20, 20, 0},
    {"dfld", "Device", 8, 8, 8, 256},
    {"digv", "DV", 11, 11, 11, 64},
    {"dmp-", "Dmp", 20, 20, 20, 0},
    {"eflc", "EFlac", 11, 11, 11, 4},
    {"exs-", "EXS", 11, 11, 11, 1},
    {"fidb", "Db", 20, 20, 20, 0},
    {"flac", "Flac", 11, 11, 11, 2048},
    {"fldr", "Folder", 10, 10, 10, 512},
    {"gig-", "Giga", 11, 11, 11, 1},
    {"gzip", "GZip", 20, 20, 20, 0},
    {"ini-", "INI", 20, 20, 20, 0},
    {"isoi", "ISO Image", 11, 11, 11, 1},
    {"jpeg", "JPEG", 11, 11, 11, 1024},
    {"json", "JSON", 20, 20, 20, 0},
    {"kad-", "Audio Dump", 20, 20, 20, 0},
    {"kdg-", "Rack Preset", 11, 11, 11, 32},
    {"kdv-", "Device Preset", 11, 11, 11, 32},
    {"keyw", "Keyword", 20, 20, 20, 0},
    {"kgv-", "Groove", 11, 11, 11, 8},
    {"kms-", "Kms", 11, 11, 11, 4},
    {"kop-", "Oxel Device", 8, 11, 8, 16},
    {"kpck", "VelmPack", 20, 20, 20, 0},
    {"kppc", "PluginConfig", 11, 11, 11, 1},
    {"ksd-", "Ksd", 20, 20, 20, 0},
    {"kvc-", "Clip", 11, 11, 11, 2},
    {"kvn-", "Velm Set", 11, 11, 11, 1},
    {"kvnb", "Velm Set Bundle", 11, 11, 11, 1},
    {"kvs-", "Velm Set", 11, 11, 11, 1},
    {"lang", "Lng", 20, 20, 20, 0},
    {"lfld", "VelmPack", 10, 10, 10, 512},
    {"lock", "Lock", 20, 20, 20, 0},
    {"log-", "Log", 20, 20, 20, 0},
    {"midi", "MIDI", 11, 11, 11, 1},
    {"mp3-", "MP3", 11, 11, 11, 2048},
    {"mp4-", "MPEG4", 11, 11, 11, 64},
    {"mp7-", "Mp7", 11, 11, 11, 4},
    {"mpg-", "MPEG", 11, 11, 11, 64},
    {"ksi-", "Ksi", 11, 11, 11, 1},
    {"oggv", "Ogg", 11, 11, 11, 2048},
    {"pack", "Velm Pack", 11, 11, 11, 1},
    {"pcx-", "PCX", 11, 11, 11, 0},
    {"pfld", "Project", 10, 10, 10, 512},
    {"plug", "Plugin", 8, 14, 14, 0x8000},
    {"png-", "PNG", 11, 11, 11, 1024},
    {"pref", "Prefs", 20, 20, 20, 0},
    {"pysc", "Script", 20, 20, 20, 0},
    {"qtmv", "Mov", 11, 11, 11, 64},
    {"rex-", "Rex", 11, 11, 11, 128},
    {"rex1", "Rex", 11, 11, 11, 128},
    {"scl-", "Scala", 11, 11, 11, 1},
    {"sd2-", "SD2", 11, 11, 11, 4},
    {"sfnt", "SF", 11, 11, 11, 1},
    {"skin", "Theme", 11, 11, 11, 0},
    {"text", "Text", 20, 20, 20, 0},
    {"tiff", "TIFF", 11, 11, 11, 0},
    {"timg", "Toast", 11, 11, 11, 1},
    {"tmpl", "Templates", 10, 10, 10, 512},
    {"upck", "VelmPack", 20, 20, 20, 0},
    {"vst3", "VST3 Preset", 11, 11, 11, 0x4000},
    {"vstb", "VST Bank", 20, 20, 20, 0},
    {"vstp", "VST Program", 20, 20, 20, 0},
    {"wav-", "Wave", 11, 11, 11, 4},
    {"wavp", "WavPack", 11, 11, 11, 4},
    {"wma-", "WMA", 11, 11, 11, 4096},
    {"wmv-", "WMV", 11, 11, 11, 64},
    {"wvdb", "KRD", 20, 20, 20, 0},
    {"xml-", "XML", 20, 20, 20, 0},
    {"xmp-", "XMP", 20, 20, 20, 0},
    {"zipf", "ZIP", 20, 20, 20, 0},
};

TEST(FileTypeOrderings, EveryCodeInAllFiveFunctions) {
    // zzzz matches no subtype rule, so the label weights fall back to the per-code values in the
    // table.
    const std::uint32_t otherSubtype = Code("zzzz");
    kestrun_test::LogCapture capture;
    for (const TypeCase& c : kTypeCases) {
        SCOPED_TRACE(c.code);
        const std::uint32_t code = Code(c.code);
        EXPECT_STREQ(fileTypeShortName(code, otherSubtype, 0), c.shortName);
        EXPECT_EQ(sortingWeight_default(code), c.defaultWeight);
        EXPECT_EQ(sortingWeight_drumsLabel(code, otherSubtype), c.drumsWeight);
        EXPECT_EQ(sortingWeight_oxelLabel(code, otherSubtype), c.oxelWeight);
        // The default weight has no subtype rule.
        EXPECT_EQ(sortingWeight_default(code), c.defaultWeight);
        EXPECT_EQ(fileKindForFileType(code), c.fileKind);
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST(FileTypeOrderings, WeightsBySubtype) {
    // Each label raises its own kinds only under its own subtype. With drdp, the drums label gives
    // kdg- 7 and dfld 6 while kop- stays 11. With oxSD, the oxel label gives kop- and dfld 7 while
    // kdg- stays 11. Under the other label's subtype, dfld gets 8, the same as its default.
    EXPECT_EQ(sortingWeight_drumsLabel(Code("kdg-"), Code("drdp")), 7);
    EXPECT_EQ(sortingWeight_drumsLabel(Code("dfld"), Code("drdp")), 6);
    EXPECT_EQ(sortingWeight_drumsLabel(Code("kop-"), Code("drdp")), 11);
    EXPECT_EQ(sortingWeight_drumsLabel(Code("dfld"), Code("oxSD")), 8);
    EXPECT_EQ(sortingWeight_drumsLabel(Code("kop-"), Code("oxSD")), 11);
    EXPECT_EQ(sortingWeight_oxelLabel(Code("kop-"), Code("oxSD")), 7);
    EXPECT_EQ(sortingWeight_oxelLabel(Code("dfld"), Code("oxSD")), 7);
    EXPECT_EQ(sortingWeight_oxelLabel(Code("kdg-"), Code("oxSD")), 11);
    EXPECT_EQ(sortingWeight_oxelLabel(Code("dfld"), Code("drdp")), 8);
    for (const char* subtype : {"drdp", "oxSD", "----"}) {
        // sortingWeight_default takes only the code, so kop- and dfld weigh 8 in every pass.
        EXPECT_EQ(sortingWeight_default(Code("kop-")), 8) << subtype;
        EXPECT_EQ(sortingWeight_default(Code("dfld")), 8) << subtype;
    }
}

TEST(FileTypeOrderings, ShortNamesBySubtypeAndFormat) {
    // Subtype rules match all four characters exactly, so kvcA and kvcM rename a clip but kvca
    // keeps Clip. Plug-in names come only from the single format values 1 through 32. Combined
    // bits such as 3 or 36, as well as 64 and -1, give Plugin, and wav- ignores both subtype and
    // format.
    const struct {
        const char* code;
        const char* subtype;
        std::int32_t format;
        const char* shortName;
    } cases[] = {
        {"kvc-", "kvcA", 0, "Audio Clip"},
        {"kvc-", "kvcM", 0, "MIDI Clip"},
        {"kvc-", "kvca", 0, "Clip"},
        {"kvs-", "kvsB", 0, "Backup Velm Set"},
        {"kvs-", "kvcA", 0, "Velm Set"},
        {"kop-", "oxMG", 0, "Oxel MIDI Generator"},
        {"kop-", "oxMT", 0, "Oxel MIDI Transformation"},
        {"kop-", "oxSD", 0, "Oxel Device"},
        {"plug", "----", 1, "Device"},
        {"plug", "----", 2, "Oxel Device"},
        {"plug", "----", 4, "AUv2"},
        {"plug", "----", 8, "VST"},
        {"plug", "----", 16, "VST3"},
        {"plug", "----", 32, "AUv3"},
        {"plug", "----", 3, "Plugin"},
        {"plug", "----", 36, "Plugin"},
        {"plug", "----", 64, "Plugin"},
        {"plug", "----", -1, "Plugin"},
        {"wav-", "kvcA", 8, "Wave"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(fileTypeShortName(Code(c.code), Code(c.subtype), c.format), c.shortName)
            << c.code << " " << c.subtype << " " << c.format;
    }
}

TEST(FileTypeOrderings, UnknownCodeLogsOnceInEachFunction) {
    const std::uint32_t code = Code("abcd");
    const std::string line = "Unknown file typeId: " + std::to_string(0x61626364u);
    // Each call gets a fresh capture, which proves that every lookup logs exactly one line, with
    // the code written in decimal.
    const auto once = [&](auto call, auto fallback) {
        kestrun_test::LogCapture capture;
        EXPECT_EQ(call(), fallback);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{line});
    };
    once([&] { return sortingWeight_default(code); }, 99);
    once([&] { return sortingWeight_drumsLabel(code, Code("drdp")); }, 99);
    once([&] { return sortingWeight_oxelLabel(code, Code("oxSD")); }, 99);
    // The returned const char* is wrapped in std::string so that EXPECT_EQ compares text rather
    // than pointers.
    once([&] { return std::string(fileTypeShortName(code, 0, 1)); }, std::string());
    once([&] { return fileKindForFileType(code); }, 0);

    // The code as an unsigned number, not a negative one.
    kestrun_test::LogCapture capture;
    EXPECT_EQ(fileKindForFileType(0xFFFFFFFEu), 0);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Unknown file typeId: 4294967294"});
}

TEST(FileTypeOrderings, DeviceAttributeCodesAreKnownButToTheFileKinds) {
    // dvar and dvty return 99 and an empty name like an unknown code, but without a log line, so
    // these lookups know them. Only fileKindForFileType logs them as unknown and returns 0.
    for (const char* text : {"dvar", "dvty"}) {
        SCOPED_TRACE(text);
        const std::uint32_t code = Code(text);
        {
            kestrun_test::LogCapture capture;
            EXPECT_EQ(sortingWeight_default(code), 99);
            EXPECT_EQ(sortingWeight_drumsLabel(code, Code("drdp")), 99);
            EXPECT_EQ(sortingWeight_oxelLabel(code, Code("oxSD")), 99);
            EXPECT_STREQ(fileTypeShortName(code, 0, 0), "");
            EXPECT_TRUE(capture.lines().empty());
        }
        kestrun_test::LogCapture capture;
        EXPECT_EQ(fileKindForFileType(code), 0);
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{"Unknown file typeId: " + std::to_string(code)});
    }
}

} // namespace
