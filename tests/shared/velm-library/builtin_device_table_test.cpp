/*
 * Tests for BuiltinDeviceTable, a single static map from built-in class names to entries holding a
 * kind, a display name and optional type aliases, and for the device identifiers it writes and
 * reads. The shape test counts rows by kind and checks name formats; other tests look rows up by
 * class name and by identifier, and check that every row's DeviceIdOf parses back to the same
 * entry through the DeviceId.h readers. Rows() returns one map object, and a child-process test
 * checks that concurrent first calls still build only one.
 */
#include <kestrun/velm_library/BuiltinDeviceClassNames.h>
#include <kestrun/velm_library/BuiltinDeviceTable.h>
#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/LibraryLabels.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kv = kestrun::velm_library;

namespace {

// True when every UTF-16 unit is printable ASCII, 0x20 through 0x7e; empty text also passes, so
// callers check the length separately.
bool IsAsciiText(const TString& text) {
    for (const char16_t unit : text.View()) {
        if (unit < 0x20 || unit > 0x7e) {
            return false;
        }
    }
    return true;
}

// Accepts only ASCII letters and digits. Empty text passes the loop, so the final length check is
// what rejects it.
bool IsIdentifier(const TString& text) {
    for (const char16_t unit : text.View()) {
        const bool letterOrDigit = (unit >= u'a' && unit <= u'z') ||
                                   (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
        if (!letterOrDigit) {
            return false;
        }
    }
    return text.Length() > 0;
}

// The shape every version of the rows keeps, whatever the names (the five rows other code
// relies on: FixedRows).
TEST(BuiltinDeviceTable, RowsByKindAndShape) {
    const BuiltinDeviceTable::Map& rows = BuiltinDeviceTable::Rows();
    // The map keys are the class names, so its size counts distinct ones.
    ASSERT_EQ(rows.size(), 93u);
    std::map<std::int32_t, int> byKind;
    int displayIsClassName = 0;
    int withAliases = 0;
    for (const auto& [className, entry] : rows) {
        SCOPED_TRACE(className.ToStdString());
        ++byKind[entry.kind];
        EXPECT_TRUE(IsIdentifier(className));
        EXPECT_LE(className.Length(), 24);
        EXPECT_TRUE(IsAsciiText(entry.displayName));
        EXPECT_GT(entry.displayName.Length(), 0);
        EXPECT_LE(entry.displayName.Length(), 22);
        displayIsClassName += entry.displayName == className ? 1 : 0;
        if (!entry.typeAliases.empty()) {
            ++withAliases;
            // A row with aliases has exactly two, and they must differ.
            ASSERT_EQ(entry.typeAliases.size(), 2u);
            EXPECT_NE(entry.typeAliases[0], entry.typeAliases[1]);
            for (const TString& alias : entry.typeAliases) {
                EXPECT_GT(alias.Length(), 0);
                EXPECT_TRUE(IsAsciiText(alias));
            }
        }
    }
    EXPECT_EQ(byKind, (std::map<std::int32_t, int>{{1, 18}, {2, 59}, {4, 16}}));
    EXPECT_EQ(displayIsClassName, 34);
    EXPECT_EQ(withAliases, 2);
    // A second call must return the same map object, not a rebuilt copy.
    EXPECT_EQ(&BuiltinDeviceTable::Rows(), &rows);
}

// displayName binds to the label returned by each accessor, so the row is compared with the shared
// label values.
TEST(BuiltinDeviceTable, FixedRows) {
    const struct {
        const char* className;
        std::int32_t kind;
        const TString& displayName;
    } fixed[] = {
        {kv::KDrumGroupClassName, 1, KThumpKitName()},
        {kv::KInstrumentGroupClassName, 1, KInstrumentGroupDisplayName()},
        {"OxDeviceInstrument", 1, KOxelInstrumentName()},
        {"OxDeviceAudioEffect", 2, KOxelAudioEffectName()},
        {"OxDeviceMidiEffect", 4, KOxelMidiEffectName()},
    };
    for (const auto& row : fixed) {
        SCOPED_TRACE(row.className);
        const BuiltinDeviceEntry* entry =
            BuiltinDeviceTable::EntryForClassName(TString(row.className));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, row.kind);
        EXPECT_EQ(entry->displayName, row.displayName);
        EXPECT_EQ(BuiltinDeviceTable::KindOf(TString(row.className)), row.kind);
    }
    // Normalizing DeviceIdOf's output drops its "?n=" display name; without that, deviceIdSubtype
    // would return 0 for the drum group, as the device_id tests show for a query-bearing
    // identifier.
    EXPECT_EQ(kv::deviceIdSubtype(kv::normalizeDeviceId(BuiltinDeviceTable::DeviceIdOf(
                  TBuiltinDevice(TString(kv::KDrumGroupClassName))))),
              kv::deviceIdSubtype(std::string("device:kestrun:instr:") + kv::KDrumGroupClassName));
    EXPECT_NE(kv::deviceIdSubtype(std::string("device:kestrun:instr:") + kv::KDrumGroupClassName),
              0);
}

// DeviceIdOf writes "device:kestrun:<kind word>:<class>?n=<escaped display name>". An unknown
// class gets the word "undefined", and its class name serves as the display name.
TEST(BuiltinDeviceTable, DeviceIdsOfRowsAndStrangers) {
    const std::string shell =
        BuiltinDeviceTable::DeviceIdOf(TBuiltinDevice(TString("OxDeviceInstrument")));
    EXPECT_EQ(shell, "device:kestrun:instr:OxDeviceInstrument?n=Oxel%20Instrument");
    EXPECT_EQ(kv::normalizeDeviceId(shell), "device:kestrun:instr:OxDeviceInstrument");

    EXPECT_EQ(BuiltinDeviceTable::DeviceIdOf(TBuiltinDevice(TString("NoSuchDevice"))),
              "device:kestrun:undefined:NoSuchDevice?n=NoSuchDevice");

    // The reference's own kind is not read.
    TBuiltinDevice wrongKind(TString("OxDeviceMidiEffect"));
    wrongKind.kind = 1;
    EXPECT_EQ(BuiltinDeviceTable::DeviceIdOf(wrongKind),
              "device:kestrun:midifx:OxDeviceMidiEffect?n=Oxel%20MIDI%20Effect");
    EXPECT_EQ(TBuiltinDevice(TString("X")).kind, 0);
}

TEST(BuiltinDeviceTable, EveryRowParsesBackToItsClassNameAndKind) {
    // Indexed by entry.kind: 1 is "instr", 2 is "audiofx" and 4 is "midifx". Slots 0 and 3 are
    // never read, since every row has kind 1, 2 or 4.
    const char* kindWords[] = {"", "instr", "audiofx", "", "midifx"};
    for (const auto& [className, entry] : BuiltinDeviceTable::Rows()) {
        const std::string id = BuiltinDeviceTable::DeviceIdOf(TBuiltinDevice(className));
        SCOPED_TRACE(id);
        EXPECT_EQ(kv::deviceIdName(id), className.ToStdString());
        // Format 1 is the plug-in format read from the "kestrun" vendor.
        EXPECT_EQ(kv::devicePluginFormat(id), 1);
        const auto uri = kv::parseDeviceId(id);
        ASSERT_TRUE(uri.has_value());
        EXPECT_EQ(kv::splitDeviceIdPath(uri->path()).kind, kindWords[entry.kind]);
        // EntryForDeviceId returns a pointer to the row inside the map, both with and without the
        // display-name query.
        EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId(id), &entry);
        EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId(kv::normalizeDeviceId(id)), &entry);
        EXPECT_EQ(BuiltinDeviceTable::DisplayNameOf(className), entry.displayName.ToStdString());
    }
}

TEST(BuiltinDeviceTable, Lookups) {
    // Any vendor and kind find the row.
    const BuiltinDeviceEntry* shell =
        BuiltinDeviceTable::EntryForClassName(TString("OxDeviceInstrument"));
    // Matching uses only the decoded name, ignoring vendor, kind word and query. A percent-escaped
    // letter in the name is decoded before the lookup.
    EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId("device:vst:instr:OxDeviceInstrument"), shell);
    EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId("device:acme:midifx:OxDeviceInstrument?v=1"),
              shell);
    EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId("device:kestrun:instr:OxDevice%49nstrument"),
              shell);
    // Invalid identifiers and names that do not decode.
    EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId("device:kestrun::OxDeviceInstrument"), nullptr);
    EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId("view:OxDeviceInstrument"), nullptr);
    EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId("device:kestrun:instr:OxDevice%zzInstrument"),
              nullptr);
    EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId(""), nullptr);
    // Case matters.
    EXPECT_EQ(BuiltinDeviceTable::EntryForClassName(TString("oxdeviceinstrument")), nullptr);
    EXPECT_EQ(BuiltinDeviceTable::EntryForDeviceId("device:kestrun:instr:OXDEVICEINSTRUMENT"),
              nullptr);
    // An unknown class has kind 0, and DisplayNameOf falls back to the class name itself.
    EXPECT_EQ(BuiltinDeviceTable::KindOf(TString("oxdeviceinstrument")), 0);
    EXPECT_EQ(BuiltinDeviceTable::DisplayNameOf(TString("NoSuchDevice")), "NoSuchDevice");
}

TEST(BuiltinDeviceTable, TypeAliases) {
    int rowsWithAliases = 0;
    for (const auto& [className, entry] : BuiltinDeviceTable::Rows()) {
        const std::string id = BuiltinDeviceTable::DeviceIdOf(TBuiltinDevice(className));
        const std::vector<TString>& aliases = BuiltinDeviceTable::TypeAliasesOfDeviceId(id);
        // The returned reference points into the row's own vector, so no copy is made.
        EXPECT_EQ(&aliases, &entry.typeAliases);
        rowsWithAliases += aliases.empty() ? 0 : 1;
    }
    EXPECT_EQ(rowsWithAliases, 2);

    const std::vector<TString>& none =
        BuiltinDeviceTable::TypeAliasesOfDeviceId("device:kestrun:instr:Nope");
    EXPECT_TRUE(none.empty());
    // An unknown name and an unparsable text both get the same shared empty vector, at the same
    // address.
    EXPECT_EQ(&BuiltinDeviceTable::TypeAliasesOfDeviceId("not an identifier"), &none);
}

TEST(BuiltinDeviceTableThreads, ConcurrentFirstUseBuildsOneTable) {
    // A fresh process (not a fork of this one), so that this is the first use in it.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<const BuiltinDeviceTable::Map*> seen(8, nullptr);
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                // Each thread writes only its own slot, and all threads are joined before the
                // slots are read.
                threads.emplace_back([&seen, i] { seen[i] = &BuiltinDeviceTable::Rows(); });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            bool same = true;
            for (const auto* map : seen) {
                // The child exits 0 only if every thread saw the same map and it has 93 rows.
                same = same && map == seen[0] && map->size() == 93;
            }
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
