/*
 * Checks the library's label strings and product id, the mapping from kind names to device types,
 * and the parsing and comparison of pack versions. The label functions are called through a table
 * of function pointers, and calling each twice and comparing addresses shows each returns one
 * lasting object rather than a fresh string. Pack version parsing is table-driven with a named
 * parameter per row, printed by name only.
 */
#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/LibraryLabels.h>
#include <kestrun/velm_library/PackVersion.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kv = kestrun::velm_library;

namespace {

// Both calls must return the same address, so a function that built a new TString on each call
// would fail here.
TEST(LibraryLabels, EachFunctionReturnsOneObjectWithItsText) {
    const struct {
        const TString& (*function)();
        const char* text;
    } labels[] = {
        {KInstrumentName, "Instrument"},
        {KAudioEffectName, "Audio Effect"},
        {KMidiEffectName, "Midi Effect"},
        {KOxelInstrumentName, "Oxel Instrument"},
        {KOxelAudioEffectName, "Oxel Audio Effect"},
        {KOxelMidiEffectName, "Oxel MIDI Effect"},
        {KThumpKitName, "Thumpkit"},
        {KInstrumentGroupDisplayName, "Instrument Group"},
        {KDrumHitsName, "Drum Hits"},
    };
    for (const auto& label : labels) {
        EXPECT_EQ(label.function().ToStdString(), label.text);
        EXPECT_EQ(&label.function(), &label.function()) << label.text;
    }
    EXPECT_EQ(&KCoreLibraryProductId(), &KCoreLibraryProductId());
    EXPECT_TRUE(KCoreLibraryProductId().ToStdString().ends_with("/0"));
    EXPECT_EQ(currentFileDatabaseVersion(), 1218);
}

// Three plain kind names map to 1, 2 and 4; the Oxel MIDI effect name gives 0.
TEST(LibraryLabels, KindNamesAreWhatDeviceKindsAreReadBy) {
    EXPECT_EQ(kv::deviceTypeFromName(KInstrumentName().ToStdString()), 1);
    EXPECT_EQ(kv::deviceTypeFromName(KAudioEffectName().ToStdString()), 2);
    EXPECT_EQ(kv::deviceTypeFromName(KMidiEffectName().ToStdString()), 4);
    EXPECT_EQ(kv::deviceTypeFromName(KOxelMidiEffectName().ToStdString()), 0);
}

struct PackVersionCase {
    const char* name;
    const char16_t* text;
    TPackVersion version;
};

// gtest prints a parameter with this overload in test names and failures, so only the row name
// shows instead of the raw struct bytes.
void PrintTo(const PackVersionCase& c, std::ostream* os) {
    *os << c.name;
}

class PackVersionParse : public testing::TestWithParam<PackVersionCase> {};

TEST_P(PackVersionParse, ReadsUpToThreeComponents) {
    const PackVersionCase& c = GetParam();
    const TPackVersion version = SParsePackVersion(TString(c.text));
    EXPECT_EQ(version.major, c.version.major);
    EXPECT_EQ(version.minor, c.version.minor);
    EXPECT_EQ(version.patch, c.version.patch);
}

// A component that is not a whole number from 0 to 2147483647 reads as 0 without stopping the
// components after it; "+1" and blanks around a component are accepted, a fourth component is
// dropped, and "3beta" reads as 0.
const PackVersionCase kPackVersionCases[] = {
    {"Empty", u"", {0, 0, 0}},
    {"MajorOnly", u"2", {2, 0, 0}},
    {"MajorMinor", u"1.2", {1, 2, 0}},
    {"Three", u"1.4.2", {1, 4, 2}},
    {"FourIgnoresTheLast", u"1.2.3.4", {1, 2, 3}},
    {"LetterComponent", u"1.x.3", {1, 0, 3}},
    {"NegativeComponent", u"-1.2.3", {0, 2, 3}},
    {"Blanks", u" 1 . 2 ", {1, 2, 0}},
    {"Plus", u"+1.2.3", {1, 2, 3}},
    {"EmptyComponents", u"..3", {0, 0, 3}},
    {"LargestInt32", u"2147483647.0.1", {2147483647, 0, 1}},
    {"BeyondInt32", u"2147483648.1.1", {0, 1, 1}},
    {"FarBeyondInt32", u"1.4294967338.2", {1, 0, 2}},
    {"TrailingText", u"1.2.3beta", {1, 2, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PackVersionParse, testing::ValuesIn(kPackVersionCases),
                         [](const testing::TestParamInfo<PackVersionCase>& info) {
                             return std::string(info.param.name);
                         });

// Blanks around the digits are trimmed, but a minus sign, an inner space or a value past the int32
// range all give 0.
TEST(PackVersion, ComponentIsANonNegativeWholeNumber) {
    EXPECT_EQ(SPackVersionComponent(TString("17")), 17);
    EXPECT_EQ(SPackVersionComponent(TString(" 17 ")), 17);
    EXPECT_EQ(SPackVersionComponent(TString("-17")), 0);
    EXPECT_EQ(SPackVersionComponent(TString("")), 0);
    EXPECT_EQ(SPackVersionComponent(TString("1 7")), 0);
    EXPECT_EQ(SPackVersionComponent(TString("4294967338")), 0);
}

// Compare gives -1, 0 or 1, deciding by major, then minor, then patch as numbers, so 1.10 is above
// 1.9; IsSet is true when any component is nonzero.
TEST(PackVersion, ComparesNumbersInOrder) {
    EXPECT_EQ((TPackVersion{1, 10, 0}.Compare({1, 9, 5})), 1);
    EXPECT_EQ((TPackVersion{1, 9, 5}.Compare({1, 10, 0})), -1);
    EXPECT_EQ((TPackVersion{2, 0, 0}.Compare({1, 99, 99})), 1);
    EXPECT_EQ((TPackVersion{1, 2, 3}.Compare({1, 2, 4})), -1);
    EXPECT_EQ((TPackVersion{1, 2, 3}.Compare({1, 2, 3})), 0);
    EXPECT_EQ((TPackVersion{-1, 0, 0}.Compare({0, 0, 0})), -1);
    EXPECT_FALSE((TPackVersion{1, 2, 3} != TPackVersion{1, 2, 3}));
    EXPECT_TRUE((TPackVersion{1, 2, 3} != TPackVersion{1, 2, 4}));
    EXPECT_TRUE((TPackVersion{0, 2, 3} != TPackVersion{1, 2, 3}));
    EXPECT_FALSE((TPackVersion{0, 0, 0}.IsSet()));
    EXPECT_TRUE((TPackVersion{0, 0, 1}.IsSet()));
    EXPECT_TRUE((TPackVersion{1, 0, 0}.IsSet()));
}

} // namespace
