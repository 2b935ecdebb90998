/*
 * Tests the registry API as emulated over a folder tree: each key is a folder named by its path
 * under the root, and its values.json maps each value name to a type and data. RegistryTest fills
 * one key with values of every kind and sets the environment variable that the REG_EXPAND_SZ text
 * refers to. The tests read those values through ReadRegistryString, ReadRegistryDword and the
 * lower-level RegGetValue, and check the error code each kind of bad input produces. Further tests
 * cover malformed and deeply nested files, paths that try to leave the tree, sub-key counts, the
 * choice of root folder and logging of failed closes.
 */
#include "registry_test_support.h"

#include <kestrun_test/LogCapture.h>

#include <system/Registry.h>
#include <system/RegistryTree.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrun_test::LogCapture;
using registry_test::ScopedEnvironment;
using registry_test::TempRegistry;

constexpr char kKey[] = "HKEY_LOCAL_MACHINE/SOFTWARE/Kestrun/Test";
constexpr char kSubKey[] = "SOFTWARE\\Kestrun\\Test";

// Covers every value kind, plus DWORD data at its maximum and below zero, an entry with no type,
// an unsupported type, and binary data with a non-hex digit. The entry with the empty name is the
// key's default value.
constexpr char kValues[] = R"({
    "": {"type": "REG_SZ", "data": "default text"},
    "Plain": {"type": "REG_SZ", "data": "Caf\u00e9 \u6f22"},
    "Empty": {"type": "REG_SZ", "data": ""},
    "List": {"type": "REG_MULTI_SZ", "data": ["first", "second"]},
    "NoList": {"type": "REG_MULTI_SZ", "data": []},
    "Expand": {"type": "REG_EXPAND_SZ", "data": "%KESTRUN_TEST_EXPAND%/fonts %NOT_SET_ANYWHERE%"},
    "Count": {"type": "REG_DWORD", "data": 4294967295},
    "Big": {"type": "REG_QWORD", "data": 18446744073709551615},
    "Blob": {"type": "REG_BINARY", "data": "00fF10"},
    "Negative": {"type": "REG_DWORD", "data": -1},
    "Untyped": {"data": "x"},
    "Unknown": {"type": "REG_LINK", "data": "x"},
    "BadHex": {"type": "REG_BINARY", "data": "0g"}
})";

class RegistryTest : public testing::Test {
protected:
    void SetUp() override { mRegistry.Values(kKey, kValues); }

    TempRegistry mRegistry;
    // Sets KESTRUN_TEST_EXPAND for the fixture's lifetime, so Expand reads as /usr/share/fonts
    // followed by the unset variable left as written.
    ScopedEnvironment mExpand{"KESTRUN_TEST_EXPAND", "/usr/share"};
};

// expected is empty when no string should come back.
struct StringCase {
    const char* subKey;
    const char* valueName;
    std::optional<std::u16string> expected;
};

// Only text comes back: REG_SZ as stored, the first string of a REG_MULTI_SZ (empty when the list
// is empty), and expanded REG_EXPAND_SZ. Numbers, binary data, missing, untyped or unknown values,
// a missing key, or a value name used as a key all give nothing.
TEST_F(RegistryTest, ReadRegistryStringGivesTextValuesOnly) {
    const std::vector<StringCase> cases = {
        {kSubKey, "Plain", u"Caf\u00e9 \u6f22"},
        {kSubKey, "", u"default text"},
        {kSubKey, "Empty", u""},
        {kSubKey, "List", u"first"},
        {kSubKey, "NoList", u""},
        {kSubKey, "Expand", u"/usr/share/fonts %NOT_SET_ANYWHERE%"},
        // Names without regard to ASCII case; empty names in the path are skipped.
        {"software\\KESTRUN\\test\\", "plain", u"Caf\u00e9 \u6f22"},
        {"\\SOFTWARE\\\\Kestrun\\Test", "PLAIN", u"Caf\u00e9 \u6f22"},
        {kSubKey, "Count", std::nullopt},
        {kSubKey, "Big", std::nullopt},
        {kSubKey, "Blob", std::nullopt},
        {kSubKey, "Missing", std::nullopt},
        {kSubKey, "Untyped", std::nullopt},
        {kSubKey, "Unknown", std::nullopt},
        {"SOFTWARE\\Kestrun\\Missing", "Plain", std::nullopt},
        {"SOFTWARE\\Kestrun\\Test\\Plain", "Plain", std::nullopt},
    };
    for (const StringCase& test : cases) {
        SCOPED_TRACE(std::string(test.subKey) + " / " + test.valueName);
        const kestrun::estd::optional<TString> value =
            ReadRegistryString(TString(test.subKey), TString(test.valueName));
        // Presence is asserted first, so *test.expected is read only when both sides hold a value.
        ASSERT_EQ(value.has_value(), test.expected.has_value());
        if (value) {
            EXPECT_EQ(value->wstring(), *test.expected);
        }
    }
}

TEST_F(RegistryTest, ReadRegistryDwordGivesDwordValuesOnly) {
    // The folder name is lower case, yet the HKEY_CURRENT_USER lookup below finds it, and
    // HKEY_LOCAL_MACHINE does not see it.
    mRegistry.Values("hkey_current_user/Software/Kestrun",
                     R"({"Flags": {"type": "REG_DWORD", "data": 7}})");
    struct Case {
        HKEY root;
        const char* subKey;
        const char* valueName;
        std::optional<uint32_t> expected;
    };
    // Only REG_DWORD data in the range 0 to 4294967295 is accepted. -1 is rejected rather than
    // wrapped to 0xFFFFFFFF, and QWORD, string and binary values and a null root all give nothing.
    const std::vector<Case> cases = {
        {HKEY_LOCAL_MACHINE, kSubKey, "Count", 0xFFFFFFFFu},
        {HKEY_CURRENT_USER, "Software\\Kestrun", "flags", 7u},
        {HKEY_LOCAL_MACHINE, "Software\\Kestrun", "Flags", std::nullopt},
        {HKEY_LOCAL_MACHINE, kSubKey, "Big", std::nullopt},
        {HKEY_LOCAL_MACHINE, kSubKey, "Plain", std::nullopt},
        {HKEY_LOCAL_MACHINE, kSubKey, "Blob", std::nullopt},
        {HKEY_LOCAL_MACHINE, kSubKey, "Negative", std::nullopt},
        {HKEY_LOCAL_MACHINE, kSubKey, "Missing", std::nullopt},
        {nullptr, kSubKey, "Count", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.subKey) + " / " + test.valueName);
        const kestrun::estd::optional<uint32_t> value =
            ReadRegistryDword(test.root, TString(test.subKey), TString(test.valueName));
        ASSERT_EQ(value.has_value(), test.expected.has_value());
        if (value) {
            EXPECT_EQ(*value, *test.expected);
        }
    }
}

TEST_F(RegistryTest, ValuesAreReadAsTheirBytes) {
    // Copies UTF-16 units as bytes in host order. The lengths passed below include the terminating
    // NUL: Plain is 6 units plus its NUL, so 7 units or 14 bytes.
    const auto units = [](std::u16string_view text) {
        std::vector<unsigned char> bytes(text.size() * 2);
        std::memcpy(bytes.data(), text.data(), bytes.size());
        return bytes;
    };
    const uint64_t big = 0xFFFFFFFFFFFFFFFFull;
    std::vector<unsigned char> bigBytes(8);
    std::memcpy(bigBytes.data(), &big, 8);
    struct Case {
        const char* valueName;
        uint32_t flags;
        uint32_t type;
        std::vector<unsigned char> bytes;
    };
    // List ends with two NULs, 5 + 1 + 6 + 1 + 1 = 14 units. Expand is read with RRF_NOEXPAND, so
    // its bytes are the raw 46 units plus the NUL.
    const std::vector<Case> cases = {
        {"Plain", RRF_RT_ANY, REG_SZ, units(std::u16string_view(u"Caf\u00e9 \u6f22", 7))},
        {"List", RRF_RT_ANY, REG_MULTI_SZ, units(std::u16string_view(u"first\0second\0", 14))},
        {"Blob", RRF_RT_REG_BINARY, REG_BINARY, {0x00, 0xFF, 0x10}},
        {"Big", RRF_RT_REG_QWORD, REG_QWORD, bigBytes},
        {"Count", RRF_RT_REG_DWORD, REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Expand", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, REG_EXPAND_SZ,
         units(std::u16string_view(u"%KESTRUN_TEST_EXPAND%/fonts %NOT_SET_ANYWHERE%", 47))},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.valueName);
        const std::u16string name = TString(test.valueName).wstring();
        uint32_t size = 0;
        // Passing null type and data with a size pointer asks only for the size. A false result
        // means success.
        ASSERT_FALSE(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrun\\Test", name, test.flags,
                                 nullptr, nullptr, &size));
        EXPECT_EQ(size, test.bytes.size());

        // One byte short: the size needed comes back.
        std::vector<unsigned char> buffer(test.bytes.size() + 4, 0xAA);
        // One byte too little fails with value_too_large and writes back the size needed. The
        // buffer is 4 bytes longer than needed and filled with 0xAA, so the bytes actually written
        // can be checked exactly.
        uint32_t capacity = size - 1;
        EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrun\\Test", name, test.flags,
                              nullptr, buffer.data(), &capacity),
                  std::errc::value_too_large);
        EXPECT_EQ(capacity, test.bytes.size());

        uint32_t type = REG_NONE;
        // With the full buffer, capacity comes back as the number of bytes written, and the resize
        // drops the unused 0xAA tail.
        capacity = static_cast<uint32_t>(buffer.size());
        ASSERT_FALSE(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrun\\Test", name, test.flags,
                                 &type, buffer.data(), &capacity));
        EXPECT_EQ(type, test.type);
        ASSERT_EQ(capacity, test.bytes.size());
        buffer.resize(capacity);
        EXPECT_EQ(buffer, test.bytes);
    }
}

// Each failure has its own code: a type the flags do not allow, a missing value, a missing key,
// data that cannot be decoded, a null root, and flags of 0.
TEST_F(RegistryTest, RegGetValueReportsEachFailure) {
    uint32_t size = 0;
    EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrun\\Test", u"Count", RRF_RT_REG_SZ,
                          nullptr, nullptr, &size),
              std::errc::not_supported);
    EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrun\\Test", u"Missing", RRF_RT_ANY,
                          nullptr, nullptr, &size),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nobody", u"Count", RRF_RT_ANY, nullptr,
                          nullptr, &size),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrun\\Test", u"BadHex", RRF_RT_ANY,
                          nullptr, nullptr, &size),
              std::errc::bad_message);
    EXPECT_EQ(RegGetValue(nullptr, u"", u"Count", RRF_RT_ANY, nullptr, nullptr, &size),
              std::errc::bad_file_descriptor);
    EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrun\\Test", u"Count", 0, nullptr,
                          nullptr, &size),
              std::errc::invalid_argument);
}

TEST_F(RegistryTest, MalformedFileSpoilsOnlyItsOwnKey) {
    // A file that cannot be read spoils only its own key. Here 7802.00E307 is about 7.8e310,
    // beyond the double range, so the Huge file reports bad_message while the fixture key still
    // reads.
    mRegistry.Values("HKEY_LOCAL_MACHINE/SOFTWARE/Broken",
                     R"({"Plain": {"type": "REG_SZ", "data": "x"})");
    mRegistry.Values("HKEY_LOCAL_MACHINE/SOFTWARE/Array", R"([1, 2])");
    // A number beyond a double has no value to read: the whole file is as unreadable.
    mRegistry.Values("HKEY_LOCAL_MACHINE/SOFTWARE/Huge",
                     R"({"Plain": {"type": "REG_SZ", "data": "x"},
                         "Big": {"type": "REG_QWORD", "data": 7802.00E307}})");
    EXPECT_FALSE(ReadRegistryString(TString("SOFTWARE\\Broken"), TString("Plain")));
    EXPECT_FALSE(ReadRegistryString(TString("SOFTWARE\\Array"), TString("Plain")));
    EXPECT_FALSE(ReadRegistryString(TString("SOFTWARE\\Huge"), TString("Plain")));
    uint32_t size = 0;
    EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Huge", u"Plain", RRF_RT_ANY, nullptr,
                          nullptr, &size),
              std::errc::bad_message);
    EXPECT_TRUE(ReadRegistryString(TString(kSubKey), TString("Plain")));
}

// A values file nested without end is unreadable, never parsed by recursion.
TEST_F(RegistryTest, DeeplyNestedFileIsUnreadable) {
    // One file with 200000 unclosed brackets and one with 100000 balanced pairs inside a value
    // must both give bad_message, and the fixture key must still read afterwards.
    mRegistry.Values("HKEY_LOCAL_MACHINE/SOFTWARE/Deep", std::string(200000, '['));
    mRegistry.Values("HKEY_LOCAL_MACHINE/SOFTWARE/DeepValue",
                     R"({"Plain": {"type": "REG_SZ", "data": )" + std::string(100000, '[') +
                         std::string(100000, ']') + "}}");
    uint32_t size = 0;
    for (const char16_t* key : {u"SOFTWARE\\Deep", u"SOFTWARE\\DeepValue"}) {
        EXPECT_EQ(
            RegGetValue(HKEY_LOCAL_MACHINE, key, u"Plain", RRF_RT_ANY, nullptr, nullptr, &size),
            std::errc::bad_message);
    }
    EXPECT_TRUE(ReadRegistryString(TString(kSubKey), TString("Plain")));
}

// A key opened with RegOpenKeyEx serves as a root for later reads: child resolves below it and an
// empty sub-key names the key itself. value_or(0) keeps a missing value from matching.
TEST_F(RegistryTest, OpenedKeysReadRelativeToThemselves) {
    mRegistry.Values(std::string(kKey) + "/Child", R"({"Leaf": {"type": "REG_DWORD", "data": 5}})");
    HKEY key = nullptr;
    ASSERT_FALSE(
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\kestrun\\test", KEY_QUERY_VALUE, &key));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ReadRegistryDword(key, TString("child"), TString("leaf")).value_or(0), 5u);
    EXPECT_EQ(ReadRegistryDword(key, TString(""), TString("Count")).value_or(0), 0xFFFFFFFFu);
    LogCapture capture;
    // Closing an opened key and closing the predefined root must both log nothing.
    CloseRegistryKey(key);
    CloseRegistryKey(HKEY_LOCAL_MACHINE); // predefined: nothing to do
    EXPECT_THAT(capture.lines(), testing::IsEmpty());
}

// Only direct child folders count. Test has One, Two and Three, Three has Deeper, One has none,
// and a missing key counts 0.
TEST_F(RegistryTest, CountRegistrySubKeysCountsFoldersOnly) {
    for (const char* child : {"One", "Two", "Three/Deeper"}) {
        mRegistry.Key(std::string(kKey) + "/" + child);
    }
    EXPECT_EQ(CountRegistrySubKeys(TString(kSubKey)), 3u);
    EXPECT_EQ(CountRegistrySubKeys(TString("SOFTWARE\\KESTRUN\\TEST\\three")), 1u);
    EXPECT_EQ(CountRegistrySubKeys(TString("SOFTWARE\\Kestrun\\Test\\One")), 0u);
    EXPECT_EQ(CountRegistrySubKeys(TString("SOFTWARE\\Missing")), 0u);
}

// Sub-keys containing '..' must not reach a folder outside the root, and must not be resolved even
// when they would lead back into the tree. A forward slash is not a separator in a sub-key.
TEST_F(RegistryTest, NamesNeverLeaveTheTree) {
    // A key folder outside the root, reachable only by walking up.
    const std::string outside = mRegistry.Base() + "/Outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/values.json") << R"({"Plain": {"type": "REG_SZ", "data": "x"}})";
    for (const char* subKey : {"..\\..\\Outside", "SOFTWARE\\..\\..\\..\\Outside",
                               "..\\Registry\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrun\\Test"}) {
        SCOPED_TRACE(subKey);
        EXPECT_FALSE(ReadRegistryString(TString(subKey), TString("Plain")));
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE/Kestrun", KEY_QUERY_VALUE, &key),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(key, nullptr);
}

// The root is XDG_CONFIG_HOME/Kestrun/Registry when KESTRUN_REGISTRY_DIR is unset, and
// HOME/.config/Kestrun/Registry when it is empty and XDG_CONFIG_HOME is unset. Values are read
// from whichever root is chosen, and once the variables are restored the scratch root applies
// again.
TEST(RegistryRootTest, DefaultsToTheConfigFolder) {
    TempRegistry scratch;
    const std::string home = scratch.Base() + "/home";
    const std::string config = scratch.Base() + "/config";
    {
        ScopedEnvironment noRoot("KESTRUN_REGISTRY_DIR", nullptr);
        ScopedEnvironment xdg("XDG_CONFIG_HOME", config.c_str());
        EXPECT_EQ(RegistryRootFolder(), config + "/Kestrun/Registry");

        std::filesystem::create_directories(config + "/Kestrun/Registry/HKEY_LOCAL_MACHINE/Sw");
        std::ofstream(config + "/Kestrun/Registry/HKEY_LOCAL_MACHINE/Sw/values.json")
            << R"({"Name": {"type": "REG_SZ", "data": "from config"}})";
        EXPECT_EQ(ReadRegistryString(TString("Sw"), TString("Name")).value_or(TString("")),
                  "from config");
    }
    {
        ScopedEnvironment noRoot("KESTRUN_REGISTRY_DIR", "");
        ScopedEnvironment noXdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnvironment homeFolder("HOME", home.c_str());
        EXPECT_EQ(RegistryRootFolder(), home + "/.config/Kestrun/Registry");
    }
    EXPECT_EQ(RegistryRootFolder(), scratch.Root());
}

// Closing a null key logs a plain message. Closing a null event handle logs the errno in hex,
// formatted here as EBADF with {:x}.
TEST(RegistryCloseTest, FailedClosesAreLogged) {
    LogCapture capture;
    CloseRegistryKey(nullptr);
    CloseEventHandle(nullptr);
    EXPECT_THAT(capture.lines(), testing::ElementsAre("Error closing key",
                                                      "WinRegistry: Error closing event handle: " +
                                                          fmt::format("{:x}", EBADF)));
}

} // namespace
