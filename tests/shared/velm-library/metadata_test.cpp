/*
 * Tests the Metadata record, which keeps, for each four-character key id, an ordered set of either
 * 64-bit integers or strings, along with a reader version and a file type. The tests cover the
 * defaults, adding, replacing and removing values without leaving empty keys, reads of the wrong
 * value type, transient-key removal, copying and moving. They also cover the MetadataValues
 * variant's type, equality and printing, and the assertion that stops a write of the wrong type.
 */
#include <kestrun/velm_library/Metadata.h>

#include "velm_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

using namespace kestrun::velm_library;
using velm_test::Ints;
using velm_test::Strings;

const MetadataKeyId kTitle = makeMetadataKeyId("titl");
const MetadataKeyId kFactorySamples = makeMetadataKeyId("KvFS");
const MetadataKeyId kUserKeyword = makeMetadataKeyId("UKey");
const MetadataKeyId kUnknown = makeMetadataKeyId("zzzz");

TEST(MetadataTest, ANewRecordIsEmptyWithoutReaderAndType) {
    const Metadata record;
    EXPECT_TRUE(record.mValues.empty());
    EXPECT_EQ(record.mReaderVersion, -1);
    EXPECT_EQ(record.mFileType, 0x2D2D2D2D);
}

TEST(MetadataTest, AddSetAndRemoveKeepNoEmptyKey) {
    Metadata record;
    record.addValue<std::int64_t>(kFactorySamples, 3);
    record.addValue<std::int64_t>(kFactorySamples, 1);
    record.addValue<std::int64_t>(kFactorySamples, 3);
    record.addValue<std::int64_t>(kFactorySamples, 2);
    // Values live in an ordered set: adding 3, 1, 3, 2 keeps one 3 and reads back as 1, 2, 3.
    EXPECT_EQ(record.values<std::int64_t>(kFactorySamples), (Ints{1, 2, 3}));

    // setValue replaces every value under the key with the single given one.
    record.setValue<std::int64_t>(kFactorySamples, 9);
    EXPECT_EQ(record.values<std::int64_t>(kFactorySamples), (Ints{9}));

    record.removeValue<std::int64_t>(kFactorySamples, 4); // absent value
    record.removeValue<std::string>(kTitle, "x");         // absent key
    // Removing an absent value, or a value under an absent key, changes nothing, so only the one
    // key remains.
    EXPECT_EQ(record.mValues.size(), 1u);

    record.removeValue<std::int64_t>(kFactorySamples, 9);
    // Removing the last value also removes the key, so removeKey then reports false.
    EXPECT_FALSE(record.mValues.contains(kFactorySamples));
    EXPECT_FALSE(record.removeKey(kFactorySamples));

    record.setValue<std::string>(kTitle, "created");
    EXPECT_EQ(record.values<std::string>(kTitle), (Strings{"created"}));
    EXPECT_TRUE(record.removeKey(kTitle));
    EXPECT_FALSE(record.removeKey(kTitle));
}

TEST(MetadataTest, ReadingTheOtherTypeGivesAnEmptySet) {
    Metadata record;
    record.addValue<std::int64_t>(kFactorySamples, 1);
    EXPECT_TRUE(record.values<std::string>(kFactorySamples).empty());
    EXPECT_TRUE(record.values<std::int64_t>(kTitle).empty());
    // The empty sets are shared statics: the reference outlives the record.
    EXPECT_EQ(&record.values<std::string>(kFactorySamples),
              &Metadata().values<std::string>(kTitle));
    // firstValueOr returns the fallback when the key holds integers instead of strings.
    EXPECT_EQ(record.firstValueOr(kFactorySamples, "fallback"), "fallback");
}

TEST(MetadataTest, FirstValueIsTheSmallestString) {
    Metadata record;
    record.addValue<std::string>(kTitle, "b");
    record.addValue<std::string>(kTitle, "a");
    // As the first of an ordered set, "a" wins over the earlier-added "b".
    EXPECT_EQ(record.firstValueOr<std::string>(kTitle, "none"), "a");
    EXPECT_EQ(record.firstValueOr(kUnknown, "none"), "none");
}

TEST(MetadataTest, ClearAndRemoveTransientKeysKeepReaderAndType) {
    Metadata record;
    record.mReaderVersion = 4;
    record.mFileType = 0x7761762D;
    record.addValue<std::string>(kTitle, "t");
    record.addValue<std::string>(kUserKeyword, "mine");
    record.addValue<std::string>(kUnknown, "unknown keys count as transient");

    Metadata copy = record;
    // Titles and unknown keys are removed and the user keyword stays; the call returns true only
    // when it removed something.
    EXPECT_TRUE(copy.removeTransientKeys());
    EXPECT_EQ(copy.mValues.size(), 1u);
    EXPECT_TRUE(copy.mValues.contains(kUserKeyword));
    EXPECT_FALSE(copy.removeTransientKeys());

    // clear() also reports whether anything was removed, and keeps the reader version and file
    // type.
    EXPECT_TRUE(record.clear());
    EXPECT_FALSE(record.clear());
    EXPECT_EQ(record.mReaderVersion, 4);
    EXPECT_EQ(record.mFileType, 0x7761762D);
}

TEST(MetadataTest, MoveTakesTheKeysAndCopiesTheNumbers) {
    Metadata source;
    source.mReaderVersion = 2;
    source.mFileType = 0x7761762D;
    source.addValue<std::string>(kTitle, "t");
    const Metadata copy = source;
    EXPECT_EQ(copy, source);

    Metadata moved = std::move(source);
    EXPECT_EQ(moved, copy);
    // A move empties the source's values, but the version and type are copied and remain in the
    // source.
    EXPECT_TRUE(source.mValues.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.mReaderVersion, 2);
    EXPECT_EQ(source.mFileType, 0x7761762D);

    Metadata assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned, copy);
    EXPECT_TRUE(moved.mValues.empty()); // NOLINT(bugprone-use-after-move)
}

TEST(MetadataValuesTest, TypeAndEquality) {
    const MetadataValues ints = Ints{1, 2};
    const MetadataValues strings = Strings{"1", "2"};
    EXPECT_EQ(metadataValueType(ints), MetadataValueType::Integer);
    EXPECT_EQ(metadataValueType(strings), MetadataValueType::String);
    // Equality compares the sets, so insertion order does not matter, but the held type does: two
    // empty sets of different types differ.
    EXPECT_EQ(ints, MetadataValues(Ints{2, 1}));
    EXPECT_NE(ints, MetadataValues(Ints{1}));
    EXPECT_NE(ints, strings);
    EXPECT_NE(MetadataValues(Ints{}), MetadataValues(Strings{}));
}

TEST(MetadataValuesTest, Printing) {
    EXPECT_EQ(formatMetadataValues(Ints{}), "[]");
    EXPECT_EQ(formatMetadataValues(Strings{}), "[]");
    // One value prints bare; zero or several print bracketed, strings quoted and in sorted order,
    // with no escaping of quotes.
    EXPECT_EQ(formatMetadataValues(Ints{7}), "7");
    EXPECT_EQ(formatMetadataValues(Ints{-5, 3}), "[-5, 3]");
    EXPECT_EQ(formatMetadataValues(Strings{"abc"}), "'abc'");
    EXPECT_EQ(formatMetadataValues(Strings{"b", "a'c"}), "['a'c', 'b']");
}

TEST(MetadataValuesTest, ValuesHoldingNothingThrow) {
    MetadataValues values = Ints{1};
    // After reset the variant holds no alternative, and both type lookup and printing throw
    // bad_variant_access.
    values.reset();
    EXPECT_THROW(metadataValueType(values), kestrun::estd::bad_variant_access);
    EXPECT_THROW(formatMetadataValues(values), kestrun::estd::bad_variant_access);
}

TEST(MetadataDeathTest, WritingTheOtherTypeAborts) {
    Metadata record;
    record.addValue<std::int64_t>(kFactorySamples, 1);
    // The text of the failing check is expected in each death message; reading the wrong type is
    // allowed, but every writer asserts.
    const char* expression = "estd::holds_alternative<std::set<T>>(iKey->second)";
    EXPECT_VELM_ASSERTION(record.addValue<std::string>(kFactorySamples, "x"), expression);
    EXPECT_VELM_ASSERTION(record.setValue<std::string>(kFactorySamples, "x"), expression);
    EXPECT_VELM_ASSERTION(record.removeValue<std::string>(kFactorySamples, "x"), expression);
}

} // namespace
