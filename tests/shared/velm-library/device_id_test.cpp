/*
 * Tests for the device identifier helpers in DeviceId.h. An identifier has the form
 * "device:<vendor>:<kind word>:<name>", with optional query items after '?' separated by '&' or
 * ';'. Parameter tables cover reading validity, plug-in format, decoded name and version; query
 * lookup; normalization; building with makeDeviceId and makeDeviceIdForFormat; and patch
 * locations. Further tests check subtype and kind-name lookups and a seeded random round trip
 * through building, reading and normalizing.
 */
#include <kestrun/velm_library/BuiltinDeviceClassNames.h>
#include <kestrun/velm_library/DeviceId.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <quarnix/FourCC.h>

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace kv = kestrun::velm_library;
using kestrun::filesystem::path;
using testing::HasSubstr;

namespace {

// Shared test-name generator for every parameter table; each case type needs a name field with
// unique, identifier-safe values.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Validity, plug-in format and decoded name together: each follows from the same parse.
struct ReadCase {
    const char* name;
    std::string text;
    bool valid;
    std::int32_t format;
    const char* decodedName;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceIdRead : public testing::TestWithParam<ReadCase> {};

// An identifier counts as valid when normalizeDeviceId returns non-empty text. Every invalid row
// expects format 0 and an empty name.
TEST_P(DeviceIdRead, ValidityFormatAndName) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(!kv::normalizeDeviceId(c.text).empty(), c.valid) << c.text;
    EXPECT_EQ(kv::devicePluginFormat(c.text), c.format) << c.text;
    EXPECT_EQ(kv::deviceIdName(c.text), c.decodedName) << c.text;
}

// Vendors map to formats kestrun 1, o4v 2, au 4, vst 8 and vst3 16. Vendor matching is case
// sensitive, and an unknown vendor is still valid with format 0. An au identifier becomes format
// 32 only when its first "v" item reads as integer 3; leading zeros and '+' are accepted, but an
// escaped value or the key "V" is not. Example: "?v=2&v=3" stays 4. The name is percent-decoded,
// and colons after the kind belong to it; a raw blank or an escaped NUL invalidates the
// identifier.
const ReadCase kReadCases[] = {
    {"BuiltIn", "device:kestrun:instr:Foo", true, 1, "Foo"},
    {"UpperCaseScheme", "Device:kestrun:instr:Foo", false, 0, ""},
    {"OtherScheme", "devices:kestrun:instr:Foo", false, 0, ""},
    {"NoName", "device:kestrun:instr", false, 0, ""},
    {"EmptyName", "device:kestrun:instr:", false, 0, ""},
    {"EmptyKind", "device:kestrun::Foo", false, 0, ""},
    {"EmptyVendor", "device::instr:Foo", false, 0, ""},
    {"OnlyVendor", "device:kestrun", false, 0, ""},
    {"EscapedNulInName", "device:kestrun:instr:A%00B", false, 0, ""},
    {"ColonInName", "device:vst:audiofx:Acme:Blue", true, 8, "Acme:Blue"},
    {"EscapeInName", "device:kestrun:instr:%41bc", true, 1, "Abc"},
    {"LowerCaseEscape", "device:kestrun:instr:a%2fb", true, 1, "a/b"},
    {"ShortEscape", "device:kestrun:instr:%4", false, 0, ""},
    {"BadEscape", "device:kestrun:instr:%zz", false, 0, ""},
    {"PlusStaysPlus", "device:vst:instr:a+b", true, 8, "a+b"},
    {"BlankInName", "device:kestrun:instr:My Device", false, 0, ""},
    {"BlanksAround", " \tdevice:vst:instr:X \n", true, 8, "X"},
    {"UnknownVendorAndKind", "device:acme:widget:X", true, 0, "X"},
    {"VendorCase", "device:Kestrun:instr:X", true, 0, "X"},
    {"HostedEnvironment", "device:o4v:midifx:X", true, 2, "X"},
    {"Vst3", "device:vst3:audiofx:X", true, 16, "X"},
    {"AudioUnit", "device:au:instr:X", true, 4, "X"},
    {"AudioUnitVersion3", "device:au:instr:X?v=3", true, 32, "X"},
    {"AudioUnitVersion3LeadingZero", "device:au:instr:X?v=03", true, 32, "X"},
    {"AudioUnitVersion3Plus", "device:au:instr:X?v=+3", true, 32, "X"},
    {"AudioUnitVersion4", "device:au:instr:X?v=4", true, 4, "X"},
    {"AudioUnitVersionNotANumber", "device:au:instr:X?v=3x", true, 4, "X"},
    {"AudioUnitVersionEmpty", "device:au:instr:X?v=", true, 4, "X"},
    {"AudioUnitVersionEscaped", "device:au:instr:X?v=%33", true, 4, "X"},
    {"AudioUnitFirstVersionWins", "device:au:instr:X?v=2&v=3", true, 4, "X"},
    {"AudioUnitSemicolon", "device:au:instr:X?n=a;v=3", true, 32, "X"},
    {"AudioUnitKeyCase", "device:au:instr:X?V=3", true, 4, "X"},
    {"VersionIgnoredForVst", "device:vst:instr:X?v=3", true, 8, "X"},
    {"Fragment", "device:kestrun:instr:X#part", true, 1, "X"},
    {"NotAUri", "device:kestrun:instr:X#a#b", false, 0, ""},
    {"Empty", "", false, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceIdRead, testing::ValuesIn(kReadCases), CaseName<ReadCase>);

struct VersionCase {
    const char* name;
    const char* text;
    std::optional<std::int32_t> version;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceIdVersion : public testing::TestWithParam<VersionCase> {};

// The text and parsed forms must agree. When parsing fails, as for "view:", only the text form is
// checked.
TEST_P(DeviceIdVersion, IsAWholeInt32) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(kv::deviceIdVersion(c.text), c.version) << c.text;
    const std::optional<kv::ParsedDeviceId> uri = kv::parseDeviceId(c.text);
    if (uri) {
        EXPECT_EQ(kv::parsedDeviceIdVersion(*uri), c.version);
    }
}

// The version must be a whole decimal int32 with at most one sign; anything out of range gives
// nullopt and does not wrap. Example: 2147483648 is one past INT32_MAX and gives nullopt, while
// -2147483648 fits.
const VersionCase kVersionCases[] = {
    {"Plain", "device:au:instr:X?v=3", 3},
    {"Negative", "device:au:instr:X?v=-7", -7},
    {"Plus", "device:au:instr:X?v=+5", 5},
    {"LeadingZeros", "device:au:instr:X?v=007", 7},
    {"Largest", "device:au:instr:X?v=2147483647", 2147483647},
    {"TooLarge", "device:au:instr:X?v=2147483648", std::nullopt},
    {"Smallest", "device:au:instr:X?v=-2147483648", INT32_MIN},
    {"TooSmall", "device:au:instr:X?v=-2147483649", std::nullopt},
    {"Huge", "device:au:instr:X?v=99999999999999999999999", std::nullopt},
    {"TrailingLetter", "device:au:instr:X?v=3x", std::nullopt},
    {"TwoSigns", "device:au:instr:X?v=+-3", std::nullopt},
    {"SignOnly", "device:au:instr:X?v=-", std::nullopt},
    {"Empty", "device:au:instr:X?v=", std::nullopt},
    {"NoValue", "device:au:instr:X?v", std::nullopt},
    {"Absent", "device:au:instr:X?n=3", std::nullopt},
    {"AfterOtherItems", "device:au:instr:X?n=a&pre;v=12", 12},
    {"NotAnIdentifier", "view:X?v=3", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceIdVersion, testing::ValuesIn(kVersionCases),
                         CaseName<VersionCase>);

// Keys match exactly and case-sensitively, and values come back still escaped. The first match
// wins, so "n" gives "My%20Synth", not "second". "prefix" does not count as "pre", and a bare "v"
// has empty version text. A missing key gives a default-constructed iterator.
TEST(DeviceIdQuery, ItemsAreFoundByExactKeyWithoutDecoding) {
    const std::optional<kv::ParsedDeviceId> uri =
        kv::parseDeviceId("device:vst:instr:X?N=big&n=My%20Synth&n=second;prefix=1&pre&v");
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(kv::deviceIdDisplayNameText(*uri), "My%20Synth");
    EXPECT_EQ(kv::deviceIdQueryValue(*uri, "N"), "big");
    EXPECT_EQ(kv::deviceIdQueryValue(*uri, "prefix"), "1");
    EXPECT_EQ(kv::deviceIdVersionText(*uri), "");
    EXPECT_EQ(kv::deviceIdQueryValue(*uri, "missing"), "");
    EXPECT_TRUE(kv::isPreliminaryDeviceId(*uri));

    const auto pre = kv::findDeviceIdQueryItem(*uri, "pre");
    ASSERT_NE(pre, kv::DeviceIdQueryItems::iterator());
    EXPECT_EQ(pre->key, "pre");
    EXPECT_EQ(pre->value, "");
    EXPECT_EQ(kv::findDeviceIdQueryItem(*uri, "missing"), kv::DeviceIdQueryItems::iterator());

    std::vector<std::string> keys;
    // Iteration goes through both separators in written order, keeping duplicate keys.
    for (const auto& item : kv::DeviceIdQueryItems(*uri)) {
        keys.emplace_back(item.key);
    }
    EXPECT_THAT(keys, testing::ElementsAre("N", "n", "n", "prefix", "pre", "v"));
}

// The identifier is preliminary whenever a key exactly equal to "pre" is present, whatever its
// value. "prex", "Pre", an empty query or "#pre" in the fragment do not count.
TEST(DeviceIdQuery, PreliminaryWhateverItsValue) {
    for (const char* text :
         {"device:vst:instr:X?pre", "device:vst:instr:X?pre=0", "device:vst:instr:X?a=1;pre=yes"}) {
        const std::optional<kv::ParsedDeviceId> uri = kv::parseDeviceId(text);
        ASSERT_TRUE(uri.has_value()) << text;
        EXPECT_TRUE(kv::isPreliminaryDeviceId(*uri)) << text;
    }
    for (const char* text :
         {"device:vst:instr:X", "device:vst:instr:X?prex", "device:vst:instr:X?Pre",
          "device:vst:instr:X?", "device:vst:instr:X#pre"}) {
        const std::optional<kv::ParsedDeviceId> uri = kv::parseDeviceId(text);
        ASSERT_TRUE(uri.has_value()) << text;
        EXPECT_FALSE(kv::isPreliminaryDeviceId(*uri)) << text;
    }
}

struct NormalizeCase {
    const char* name;
    const char* text;
    const char* normalized;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceIdNormalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(DeviceIdNormalize, KeepsWhatIdentifiesTheDevice) {
    const NormalizeCase& c = GetParam();
    EXPECT_EQ(kv::normalizeDeviceId(c.text), c.normalized) << c.text;
}

// Normalization keeps scheme, vendor, kind and path as written, and drops the fragment and unknown
// items. vst keeps its first non-empty "n"; au keeps "v" for 3 and 4, rewritten in plain decimal
// ("03" becomes "3"), but drops 2 and bad values. Any "pre" becomes a bare "pre" after the
// version. Invalid input gives "".
const NormalizeCase kNormalizeCases[] = {
    {"AudioUnitVersion3", "device:au:instr:X?n=Name&v=03&pre=1&z=1#f", "device:au:instr:X?v=3&pre"},
    {"AudioUnitVersion2", "device:au:instr:X?n=Name&v=2", "device:au:instr:X"},
    {"AudioUnitVersion4", "device:au:instr:X?v=4;pre=", "device:au:instr:X?v=4&pre"},
    {"AudioUnitBadVersion", "device:au:instr:X?v=3x", "device:au:instr:X"},
    {"VstKeepsDisplayName", "device:vst:instr:X?n=My%20Synth", "device:vst:instr:X?n=My%20Synth"},
    {"VstFirstDisplayName", "device:vst:instr:X?n=a&n=b", "device:vst:instr:X?n=a"},
    {"VstEmptyDisplayName", "device:vst:instr:X?n=", "device:vst:instr:X"},
    {"VstDropsVersion", "device:vst:instr:X?v=5&n=A", "device:vst:instr:X?n=A"},
    {"Vst3DropsDisplayName", "device:vst3:instr:X?n=A", "device:vst3:instr:X"},
    {"BuiltInDropsDisplayName", "device:kestrun:instr:X?n=A", "device:kestrun:instr:X"},
    {"HostedDropsDisplayName", "device:o4v:instr:X?n=A", "device:o4v:instr:X"},
    {"AudioUnitDropsDisplayName", "device:au:instr:X?n=A", "device:au:instr:X"},
    {"PreliminaryBare", "device:kestrun:instr:X?pre=1&pre=2", "device:kestrun:instr:X?pre"},
    {"PathKeptAsWritten", "device:kestrun:instr:a%2fb%20c", "device:kestrun:instr:a%2fb%20c"},
    {"UnknownVendor", "device:acme:thing:X?n=A", "device:acme:thing:X"},
    {"BlanksAround", " device:vst:instr:X ", "device:vst:instr:X"},
    {"NotAnIdentifier", "view:X-Drums", ""},
    {"InvalidParts", "device:kestrun::X?n=A", ""},
    {"EscapedNul", "device:kestrun:instr:A%00", ""},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceIdNormalize, testing::ValuesIn(kNormalizeCases),
                         CaseName<NormalizeCase>);

struct MakeCase {
    const char* name;
    std::string vendor;
    std::string deviceName;
    std::int32_t kind;
    std::string displayName;
    std::optional<std::int32_t> version;
    const char* id;
};

void PrintTo(const MakeCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceIdMake : public testing::TestWithParam<MakeCase> {};

TEST_P(DeviceIdMake, EncodesPathAndQuery) {
    const MakeCase& c = GetParam();
    EXPECT_EQ(kv::makeDeviceId(c.vendor, c.deviceName, c.kind, c.displayName, c.version), c.id);
}

// In the path, letters, digits, "-._~", sub-delimiters, ':', '@' and '/' are copied, and every
// other byte becomes uppercase %XX, including control and high bytes. The display-name query
// additionally escapes '=', '&', '#' and '%', but keeps '?', '/' and ':'. Kind words are 0
// "undefined", 1 "instr", 2 "audiofx" and 4 "midifx"; any other kind gets "". The version follows
// "n" after '&'.
const MakeCase kMakeCases[] = {
    {"BlankEscaped", "kestrun", "My Device", 2, "My Device", std::nullopt,
     "device:kestrun:audiofx:My%20Device?n=My%20Device"},
    {"PathSetCopied", "vst", "aZ09-._~!$'()*+,;=:@/b", 1, "", std::nullopt,
     "device:vst:instr:aZ09-._~!$'()*+,;=:@/b"},
    {"PathSetEscaped", "vst", "% &?#\"<>[]\\^`{|}\x7f\x01", 4, "", std::nullopt,
     "device:vst:midifx:%25%20%26%3F%23%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D%7F%01"},
    {"HighBytesEscaped", "vst", "caf\xc3\xa9\xff", 1, "", std::nullopt,
     "device:vst:instr:caf%C3%A9%FF"},
    {"QuerySetDiffers", "vst", "X", 1, "a=b?c&d/e:f#g%", std::nullopt,
     "device:vst:instr:X?n=a%3Db?c%26d/e:f%23g%25"},
    {"UndefinedKind", "kestrun", "X", 0, "", std::nullopt, "device:kestrun:undefined:X"},
    {"KindWithoutWord", "kestrun", "X", 3, "", std::nullopt, "device:kestrun::X"},
    {"VersionOnly", "au", "X", 1, "", 0, "device:au:instr:X?v=0"},
    {"NegativeVersion", "au", "X", 1, "", -5, "device:au:instr:X?v=-5"},
    {"DisplayNameAndVersion", "au", "X", 2, "Y", 3, "device:au:audiofx:X?n=Y&v=3"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceIdMake, testing::ValuesIn(kMakeCases), CaseName<MakeCase>);

// Kind 3 is written with an empty word, and every reader rejects that identifier.
TEST(DeviceIdMake, KindWithoutWordIsReadByNoOne) {
    const std::string id = kv::makeDeviceId("kestrun", "X", 3, "", std::nullopt);
    EXPECT_EQ(kv::normalizeDeviceId(id), "");
    EXPECT_EQ(kv::deviceIdName(id), "");
    EXPECT_EQ(kv::devicePluginFormat(id), 0);
}

// Format 0 writes the vendor "undefined", which reads back as format 0. Formats 4 and 32 both
// write "au", so the version alone tells them apart. 64 and 3 have no vendor word.
TEST(DeviceIdMake, VendorWordOfEachFormat) {
    const struct {
        std::int32_t format;
        const char* id;
    } cases[] = {
        {0, "device:undefined:instr:X"}, {1, "device:kestrun:instr:X"}, {2, "device:o4v:instr:X"},
        {4, "device:au:instr:X"},        {8, "device:vst:instr:X"},     {16, "device:vst3:instr:X"},
        {32, "device:au:instr:X"},       {64, "device::instr:X"},       {3, "device::instr:X"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::makeDeviceIdForFormat(c.format, "X", 1, "", std::nullopt), c.id) << c.format;
    }
}

// The name is "abs@" plus the lexically normalized absolute path, and the display name is the file
// stem. Example: "/Patches/./Old/../Lead.v2.koxd" becomes "/Patches/Lead.v2.koxd" with name
// "Lead.v2"; a trailing slash is dropped, and '#', blank and '%' are escaped in both parts.
TEST(DeviceIdPatch, NameIsTheNormalisedAbsolutePath) {
    const std::string id = kv::makePatchDeviceId(path("/Patches/Bass Synth.koxd"), 1);
    EXPECT_EQ(id, "device:o4v:instr:abs@/Patches/Bass%20Synth.koxd?n=Bass%20Synth");
    EXPECT_EQ(kv::devicePluginFormat(id), 2);

    // parsePatchLocation reads back the decoded name and recovers the original absolute path, with
    // no pack id.
    const kv::PatchLocation location = kv::parsePatchLocation(kv::deviceIdName(id));
    EXPECT_EQ(location.kind, kv::PatchLocation::KAbsolutePath);
    EXPECT_EQ(location.path, path("/Patches/Bass Synth.koxd"));
    EXPECT_EQ(location.packId, "");

    EXPECT_EQ(kv::makePatchDeviceId(path("/Patches/./Old/../Lead.v2.koxd"), 4),
              "device:o4v:midifx:abs@/Patches/Lead.v2.koxd?n=Lead.v2");
    EXPECT_EQ(kv::makePatchDeviceId(path("/Patches/Plain/"), 2),
              "device:o4v:audiofx:abs@/Patches/Plain?n=Plain");
    EXPECT_EQ(kv::makePatchDeviceId(path("/Patches/#1 100%.koxd"), 1),
              "device:o4v:instr:abs@/Patches/%231%20100%25.koxd?n=%231%20100%25");
}

// For this file name no "?n=" item is written at all.
TEST(DeviceIdPatch, HiddenFileNameHasNoDisplayName) {
    EXPECT_EQ(kv::makePatchDeviceId(path("/Patches/.koxd"), 1),
              "device:o4v:instr:abs@/Patches/.koxd");
}

TEST(DeviceIdPatchDeathTest, RelativePathIsAProgrammingError) {
    // stdout is pointed at stderr so output on either stream lands in the stderr text that
    // EXPECT_EXIT matches; a relative path must abort on the failed precondition.
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            kv::makePatchDeviceId(path("Patches/a.koxd"), 1);
        },
        testing::KilledBySignal(SIGABRT), HasSubstr("absolutePathToPatch.is_absolute()"));
}

struct LocationCase {
    const char* name;
    const char* text;
    std::int32_t kind;
    const char* packId;
    const char* path;
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class PatchLocationParse : public testing::TestWithParam<LocationCase> {};

TEST_P(PatchLocationParse, RecognisesTheThreeForms) {
    const LocationCase& c = GetParam();
    const kv::PatchLocation location = kv::parsePatchLocation(c.text);
    EXPECT_EQ(location.kind, c.kind) << c.text;
    EXPECT_EQ(location.packId, c.packId) << c.text;
    EXPECT_EQ(location.path.native(), c.path) << c.text;
}

// Kinds are 3 absolute, 2 app-relative, 1 pack and 0 unrecognized, and the prefixes are case
// sensitive. "abs@" needs an absolute path other than "/", kept as written with no decoding or
// normalizing. "app@" needs a relative path of at least two characters with no ".." component.
// "pack@" splits at the first colon; the percent-decoded id and the path must both be non-empty,
// the path must not be absolute or climb out, and the id is only a key.
const LocationCase kLocationCases[] = {
    {"Absolute", "abs@/Patches/a.koxd", 3, "", "/Patches/a.koxd"},
    {"AbsoluteKeptAsWritten", "abs@/a/../b%20c", 3, "", "/a/../b%20c"},
    {"AbsoluteTooShort", "abs@C", 0, "", ""},
    {"AbsoluteRootOnly", "abs@/", 0, "", ""},
    {"AbsoluteShortest", "abs@/a", 3, "", "/a"},
    {"AbsoluteNotAbsolute", "abs@x/y", 0, "", ""},
    {"AbsolutePrefixCase", "ABS@/a/b", 0, "", ""},
    {"Relative", "app@a/b.koxd", 2, "", "a/b.koxd"},
    {"RelativeShortest", "app@ab", 2, "", "ab"},
    {"RelativeTooShort", "app@a", 0, "", ""},
    {"RelativeWithDot", "app@./a", 2, "", "./a"},
    {"RelativeParent", "app@../x", 0, "", ""},
    {"RelativeClimbsOut", "app@a/../../x", 0, "", ""},
    {"RelativeParentInside", "app@a/../b", 0, "", ""},
    {"RelativeAbsolute", "app@/a/b", 0, "", ""},
    {"RelativeRootName", "app@//x", 0, "", ""},
    {"Pack", "pack@My%20Pack:Presets/a.koxd", 1, "My Pack", "Presets/a.koxd"},
    {"PackShortest", "pack@a:b", 1, "a", "b"},
    {"PackColonInPath", "pack@a:b:c", 1, "a", "b:c"},
    {"PackIdIsOnlyAKey", "pack@a/../b:c", 1, "a/../b", "c"},
    {"PackTooShort", "pack@a", 0, "", ""},
    {"PackEmptyId", "pack@:a", 0, "", ""},
    {"PackEmptyPath", "pack@id:", 0, "", ""},
    {"PackNoColon", "pack@identifier", 0, "", ""},
    {"PackBadEscape", "pack@%zz:a/b", 0, "", ""},
    {"PackAbsolutePath", "pack@a:/etc/x", 0, "", ""},
    {"PackParentPath", "pack@a:x/../../y", 0, "", ""},
    {"PackPrefixCase", "Pack@a:b/c", 0, "", ""},
    {"Other", "OxDeviceInstrument", 0, "", ""},
    {"Empty", "", 0, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, PatchLocationParse, testing::ValuesIn(kLocationCases),
                         CaseName<LocationCase>);

// Only these exact texts have a non-zero subtype; both Oxel shells share one code. A query, the
// wrong kind word or a leading blank gives 0, so there is no trimming or normalizing first.
TEST(DeviceIdSubtype, WholeIdentifiersOfFourBuiltInDevices) {
    const std::string drumGroup = std::string("device:kestrun:instr:") + kv::KDrumGroupClassName;
    EXPECT_EQ(kv::deviceIdSubtype(drumGroup), SFourCC("drdp"));
    EXPECT_EQ(kv::deviceIdSubtype("device:kestrun:instr:OxDeviceInstrument"), SFourCC("oxSD"));
    EXPECT_EQ(kv::deviceIdSubtype("device:kestrun:midifx:OxDeviceMidiEffect"), SFourCC("oxSD"));
    EXPECT_EQ(kv::deviceIdSubtype("device:kestrun:audiofx:OxDeviceAudioEffect"), SFourCC("oxSD"));
    EXPECT_EQ(kv::deviceIdSubtype(drumGroup + "?n=Thumpkit"), 0);
    EXPECT_EQ(kv::deviceIdSubtype("device:kestrun:audiofx:OxDeviceInstrument"), 0);
    EXPECT_EQ(kv::deviceIdSubtype(" device:kestrun:instr:OxDeviceInstrument"), 0);
    EXPECT_EQ(kv::deviceIdSubtype(""), 0);
}

// Only the exact strings "Instrument", "Audio Effect" and "Midi Effect" match; case, extra blanks
// or empty text give 0.
TEST(DeviceTypeFromName, ExactKindNames) {
    EXPECT_EQ(kv::deviceTypeFromName("Instrument"), 1);
    EXPECT_EQ(kv::deviceTypeFromName("Audio Effect"), 2);
    EXPECT_EQ(kv::deviceTypeFromName("Midi Effect"), 4);
    EXPECT_EQ(kv::deviceTypeFromName("MIDI Effect"), 0);
    EXPECT_EQ(kv::deviceTypeFromName("instrument"), 0);
    EXPECT_EQ(kv::deviceTypeFromName("Instrument "), 0);
    EXPECT_EQ(kv::deviceTypeFromName(""), 0);
}

// Bytes run from 1 to 255 and never include NUL, since an escaped NUL would make the identifier
// invalid.
std::string RandomBytes(std::mt19937& random, std::size_t minSize, std::size_t maxSize) {
    std::uniform_int_distribution<std::size_t> size(minSize, maxSize);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text(size(random), '\0');
    for (char& c : text) {
        c = static_cast<char>(byte(random));
    }
    return text;
}

TEST(DeviceIdRoundTrip, RandomNamesComeBack) {
    // A fixed seed makes every run build the same 2000 identifiers.
    std::mt19937 random(20240526);
    const std::int32_t kinds[] = {0, 1, 2, 4};
    const char* kindWords[] = {"undefined", "instr", "audiofx", "midifx"};
    const std::int32_t formats[] = {0, 1, 2, 4, 8, 16, 32};
    for (int i = 0; i < 2000; ++i) {
        const std::string name = RandomBytes(random, 1, 24);
        const std::string displayName = RandomBytes(random, 0, 12);
        const std::size_t kindIndex = random() % 4;
        const std::int32_t format = formats[random() % 7];
        std::optional<std::int32_t> version;
        // Format 32 is only reachable through an au identifier with version 3, so that format gets
        // exactly 3. Other formats get either no version or one from 4 to 1003.
        if (format == 32) {
            version = 3;
        } else if (random() % 2 == 0) {
            // Any version but 3, which would make an Audio Unit one of version 3.
            version = static_cast<std::int32_t>(random() % 1000) + 4;
        }
        const std::string id =
            kv::makeDeviceIdForFormat(format, name, kinds[kindIndex], displayName, version);
        SCOPED_TRACE(id);

        EXPECT_EQ(kv::deviceIdName(id), name);
        EXPECT_EQ(kv::devicePluginFormat(id), format);
        const std::optional<kv::ParsedDeviceId> uri = kv::parseDeviceId(id);
        ASSERT_TRUE(uri.has_value());
        EXPECT_EQ(kv::splitDeviceIdPath(uri->path()).kind, kindWords[kindIndex]);
        EXPECT_EQ(kv::deviceIdVersion(id), version);

        // Normalizing must be idempotent and must keep the name and format. This requires the au
        // version 3 to survive normalization, or format 32 would read back as 4.
        const std::string normalized = kv::normalizeDeviceId(id);
        ASSERT_FALSE(normalized.empty());
        EXPECT_EQ(kv::normalizeDeviceId(normalized), normalized);
        EXPECT_EQ(kv::deviceIdName(normalized), name);
        EXPECT_EQ(kv::devicePluginFormat(normalized), format);
    }
}

} // namespace
