/*
 * Tests the metadata key table: the built-in table from metadataKeyTable, lookups of a row by id
 * and by name, the type and flags of its rows, one-time construction across threads, and
 * installing and clearing a replacement table. It also checks formatMetadataKeyId's text. Misses
 * by name or id return a default row, which expectDefaultRow checks field by field.
 */
#include <kestrun/velm_library/MetadataKeys.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kestrun::velm_library;

const std::string kUid{"UID "};

void expectDefaultRow(const MetadataKey& key) {
    // A miss gives a row that converts to false, with an empty name, id kNoMetadataKey, string
    // type, single-valued and transient. Unknown keys therefore count as transient.
    EXPECT_FALSE(key);
    EXPECT_EQ(key.mName, "");
    EXPECT_EQ(key.mId, kNoMetadataKey);
    EXPECT_EQ(key.mType, MetadataValueType::String);
    EXPECT_FALSE(key.mMultiValued);
    EXPECT_TRUE(key.mTransient);
}

TEST(MetadataKeyTableTest, RowsAreUniqueAndEachIsFoundByIdAndByName) {
    const MetadataKeyTable& table = metadataKeyTable();
    // Every row must have a unique id and name, and each lookup must return the very row in
    // rows(), compared by address.
    ASSERT_EQ(table.rows().size(), 57u);
    EXPECT_EQ(table.rows().front().mName, "kvn-factory-sample");
    EXPECT_EQ(table.rows().back().mName, "year");
    std::set<MetadataKeyId> ids;
    std::set<std::string> names;
    for (const MetadataKey& row : table.rows()) {
        EXPECT_TRUE(ids.insert(row.mId).second) << row.mName;
        EXPECT_TRUE(names.insert(row.mName).second) << row.mName;
        EXPECT_EQ(&table.keyForId(row.mId), &row) << row.mName;
        EXPECT_EQ(&table.keyForName(row.mName), &row) << row.mName;
    }
}

TEST(MetadataKeyTableTest, OnlyFourKeysAreKeptOverARescan) {
    // The non-transient rows in table order; only these four survive deleteAllTransientKeys.
    std::vector<std::string> kept;
    for (const MetadataKey& row : metadataKeyTable().rows()) {
        if (!row.mTransient) {
            kept.push_back(row.mName);
        }
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"vrtfldcfg-keyword", "is-plugin-force-dpi",
                                              "user-keyword", "virtual-folder-import"}));
}

TEST(MetadataKeyTableTest, MultiValuedIntegerKeys) {
    std::vector<std::string> names;
    for (const MetadataKey& row : metadataKeyTable().rows()) {
        if (row.mMultiValued && row.mType == MetadataValueType::Integer) {
            names.push_back(row.mName);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"kvn-factory-sample", "kvn-imported-sample",
                                               "kvn-recording-sample", "patch-product-ids"}));
    // This row backs kAnnotation in the change tests, the single-valued string key.
    const MetadataKey& annotation = metadataKeyTable().keyForName("annotation");
    EXPECT_EQ(annotation.mId, makeMetadataKeyId("Anno"));
    EXPECT_EQ(annotation.mType, MetadataValueType::String);
    EXPECT_FALSE(annotation.mMultiValued);
}

TEST(MetadataKeyTableTest, LookupsByName) {
    const MetadataKeyTable& table = metadataKeyTable();
    EXPECT_EQ(table.keyForName("album").mId, 0x616C626Du);
    EXPECT_EQ(table.keyForName("keyword").mId, makeMetadataKeyId("Keyw"));
    EXPECT_EQ(table.keyForName("uid").mId, makeMetadataKeyId("UID "));
    // Name lookup is exact: changed case, a trailing blank, a near spelling and the empty name all
    // miss.
    for (const char* miss : {"", "Album", "ALBUM", "album ", "albm", "device_id"}) {
        SCOPED_TRACE(miss);
        expectDefaultRow(table.keyForName(miss));
    }
}

TEST(MetadataKeyTableTest, LookupsById) {
    const MetadataKeyTable& table = metadataKeyTable();
    EXPECT_EQ(table.keyForId(makeMetadataKeyId("UID ")).mName, "uid");
    EXPECT_EQ(table.keyForId(makeMetadataKeyId("Keyw")).mName, "keyword");
    // Ids are case-sensitive, and the blank of "UID " is part of the code.
    const MetadataKeyId misses[] = {kNoMetadataKey,
                                    0,
                                    1,
                                    makeMetadataKeyId("keyw"),
                                    makeMetadataKeyId("ALBM"),
                                    0x55494400u /* UID and NUL */,
                                    makeMetadataKeyId("UIDs"),
                                    0xFFFFFFFFu};
    // formatMetadataKeyId labels each trace, so a failure names the id.
    for (const MetadataKeyId id : misses) {
        SCOPED_TRACE(formatMetadataKeyId(id));
        expectDefaultRow(table.keyForId(id));
    }
}

TEST(MetadataKeyTableTest, FirstUseFromSeveralThreadsSeesOneTable) {
    // Each thread writes only its own slot of seen and found, so no lock is needed, and join makes
    // those writes visible to the checks. All threads must get one table address and a working
    // lookup.
    std::vector<const MetadataKeyTable*> seen(8, nullptr);
    std::vector<MetadataKeyId> found(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            seen[i] = &metadataKeyTable();
            found[i] = metadataKeyTable().keyForName("year").mId;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], &metadataKeyTable());
        EXPECT_EQ(found[i], makeMetadataKeyId("year"));
    }
}

TEST(MetadataKeyTableTest, FirstOfRepeatedIdsOrNamesWins) {
    // With a repeated name and a repeated id, lookups return the first matching row. Id aaaa finds
    // the first "one", not "two", and the name "one" finds id aaaa, while rows() keeps all three.
    const MetadataKeyTable table({
        {"one", makeMetadataKeyId("aaaa"), MetadataValueType::Integer, false, false},
        {"one", makeMetadataKeyId("bbbb"), MetadataValueType::String, true, true},
        {"two", makeMetadataKeyId("aaaa"), MetadataValueType::String, true, true},
    });
    EXPECT_EQ(table.keyForName("one").mId, makeMetadataKeyId("aaaa"));
    EXPECT_EQ(table.keyForId(makeMetadataKeyId("aaaa")).mName, "one");
    EXPECT_EQ(table.keyForId(makeMetadataKeyId("bbbb")).mName, "one");
    EXPECT_EQ(table.keyForName("two").mId, makeMetadataKeyId("aaaa"));
    EXPECT_EQ(table.rows().size(), 3u);
}

TEST(MetadataKeyTableTest, AReplacementAnswersUntilTheSlotIsEmptied) {
    const MetadataKeyTable* builtin = &metadataKeyTable();
    std::vector<MetadataKey> rows = builtin->rows();
    rows.push_back({"extra", makeMetadataKeyId("xtra"), MetadataValueType::Integer, true, false});
    // While installed, the replacement answers every metadataKeyTable call. Clearing it restores
    // the built-in table at the same address, so later tests see no extra row.
    replaceMetadataKeyTable(std::make_unique<MetadataKeyTable>(std::move(rows)));
    EXPECT_NE(&metadataKeyTable(), builtin);
    EXPECT_EQ(metadataKeyTable().keyForName("extra").mId, makeMetadataKeyId("xtra"));
    clearMetadataKeyTableReplacement();
    EXPECT_EQ(&metadataKeyTable(), builtin);
    EXPECT_FALSE(metadataKeyTable().keyForName("extra"));
}

// name labels the instantiated test, and text is the expected output for id.
struct KeyIdText {
    const char* name;
    MetadataKeyId id;
    std::string text;
};

class MetadataKeyIdFormatTest : public testing::TestWithParam<KeyIdText> {};

TEST_P(MetadataKeyIdFormatTest, PrintsHexAndTheBytes) {
    EXPECT_EQ(formatMetadataKeyId(GetParam().id), GetParam().text);
}

// Each id prints as 0x and eight lowercase hex digits, then its four bytes, most significant
// first. Per these cases, bytes below 0x20 or above 0x7F print as blanks, while 0x7F prints
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Ids, MetadataKeyIdFormatTest,
    testing::Values(KeyIdText{"Album", 0x616C626Du, "0x616c626d (albm)"},
                    KeyIdText{"Uid", makeMetadataKeyId("UID "), "0x55494420 (UID )"},
                    KeyIdText{"One", 1u, "0x00000001 (    )"},
                    KeyIdText{"ControlBytes", 0x41000A7Fu, std::string("0x41000a7f (A  \x7f)")},
                    KeyIdText{"HighBytes", 0x80FF1F20u, "0x80ff1f20 (    )"},
                    KeyIdText{"NoKey", kNoMetadataKey, "0x2d2d2d2d (----)"}),
    [](const testing::TestParamInfo<KeyIdText>& info) { return std::string(info.param.name); });

} // namespace
