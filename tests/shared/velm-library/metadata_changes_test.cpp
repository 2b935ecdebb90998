/*
 * Tests the metadata change set. The builder methods of MetadataChanges must fold each call into a
 * sorted, canonical list of changes. Table-driven builder cases run a lambda on a fresh
 * MetadataChanges and compare mChanges with a hand-written list. Further tests check
 * canonicalChangeLess, empty(), formatMetadataChange, what applyMetadataChanges does to a fixed
 * sample record, and which changes diffMetadata emits. Death tests check that mismatches between a
 * key's table row and the stored or changed value types abort through a velm assertion.
 */
#include <kestrun/velm_library/MetadataChanges.h>

#include "velm_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kestrun::velm_library;
using velm_test::Ints;
using velm_test::Strings;

// Multi-valued integer, multi-valued string, single-valued string; then the non-transient keys.
const MetadataKeyId kSamples = makeMetadataKeyId("KvFS");
const MetadataKeyId kTitle = makeMetadataKeyId("titl");
const MetadataKeyId kAnnotation = makeMetadataKeyId("Anno");
const MetadataKeyId kGenre = makeMetadataKeyId("genr");
const MetadataKeyId kUserKeyword = makeMetadataKeyId("UKey");
const MetadataKeyId kFolderKeyword = makeMetadataKeyId("AKey");
const MetadataKeyId kImport = makeMetadataKeyId("LVfI");
// Applying changes to this key aborts on the "key" assertion below, yet the builders accept it and
// sampleRecord stores a value under it. A lookup that finds no row gives the default row, which is
// transient, so deleteAllTransientKeys covers this key.
const MetadataKeyId kUnknown = makeMetadataKeyId("zzzz");

// Each shorthand builds one alternative of the MetadataChange variant, so the expected lists read
// like the builder calls.
MetadataChange add(MetadataKeyId key, MetadataValues values) {
    return AddChange{key, std::move(values)};
}
MetadataChange remove(MetadataKeyId key, MetadataValues values) {
    return DeleteChange{key, std::move(values)};
}
MetadataChange removeKey(MetadataKeyId key) {
    return DeleteAllForKeyChange{key};
}
// DeleteAllChange and DeleteAllTransientKeysChange carry no key or values, so they are built in
// place from the type alone.
MetadataChange removeAll() {
    return MetadataChange(kestrun::estd::in_place_type<DeleteAllChange>);
}
MetadataChange removeTransient() {
    return MetadataChange(kestrun::estd::in_place_type<DeleteAllTransientKeysChange>);
}

// name becomes the gtest case name through the INSTANTIATE lambda, build runs on an empty
// MetadataChanges, and expected must equal mChanges exactly, order included.
struct BuilderCase {
    const char* name;
    std::function<void(MetadataChanges&)> build;
    std::vector<MetadataChange> expected;
};

class MetadataChangesBuilderTest : public testing::TestWithParam<BuilderCase> {};

// The builders must leave mReaderVersion and mFileType unset. The sortedness check also ties each
// expected list to canonicalChangeLess itself, so a list written in the wrong order cannot pass.
TEST_P(MetadataChangesBuilderTest, GivesTheCanonicalChanges) {
    MetadataChanges changes;
    GetParam().build(changes);
    EXPECT_EQ(changes.mChanges, GetParam().expected);
    EXPECT_FALSE(changes.mReaderVersion);
    EXPECT_FALSE(changes.mFileType);
    EXPECT_TRUE(
        std::is_sorted(changes.mChanges.begin(), changes.mChanges.end(), canonicalChangeLess));
}

const BuilderCase kBuilderCases[] = {
    {"AddedValuesOfOneKeyMerge",
     [](MetadataChanges& c) {
         // Additions to one key merge into a single AddChange holding a set, so the repeated 2
         // collapses and the result is {1, 2}.
         c.addValue<std::int64_t>(kSamples, 2);
         c.addValue<std::int64_t>(kSamples, 1);
         c.addValue<std::int64_t>(kSamples, 2);
     },
     {add(kSamples, Ints{1, 2})}},
    {"DeletedValuesStaySeparateInValueOrder",
     [](MetadataChanges& c) {
         // Unlike additions, each deleted value stays its own DeleteChange, and the repeated 2
         // appears once. The changes are ordered by key, then by value: integers as signed numbers
         // (-1, 2, 10) and strings bytewise ("B" before "b").
         c.deleteValue<std::int64_t>(kSamples, 10);
         c.deleteValue<std::int64_t>(kSamples, 2);
         c.deleteValue<std::int64_t>(kSamples, -1);
         c.deleteValue<std::int64_t>(kSamples, 2);
         c.deleteValue<std::string>(kTitle, "b");
         c.deleteValue<std::string>(kTitle, "B");
     },
     {remove(kSamples, Ints{-1}), remove(kSamples, Ints{2}), remove(kSamples, Ints{10}),
      remove(kTitle, Strings{"B"}), remove(kTitle, Strings{"b"})}},
    {"DeletingAnAddedValueKeepsTheAddition",
     [](MetadataChanges& c) {
         // Deleting a value that the pending set adds is dropped, and only the addition remains;
         // AddedValueSurvivesItsDeletion shows the value ends up present.
         c.addValue<std::string>(kTitle, "x");
         c.deleteValue<std::string>(kTitle, "x");
     },
     {add(kTitle, Strings{"x"})}},
    {"AnAdditionOfTheOtherTypeCoversNothing",
     [](MetadataChanges& c) {
         // An integer addition does not cover the string deletion "1", so both are kept, and the
         // removal sorts before the addition.
         c.addValue<std::int64_t>(kUnknown, 1);
         c.deleteValue<std::string>(kUnknown, "1");
     },
     {remove(kUnknown, Strings{"1"}), add(kUnknown, Ints{1})}},
    {"DeleteAllKeepsAdditions",
     [](MetadataChanges& c) {
         // deleteAll keeps an earlier addition and sorts before it. Applying therefore clears the
         // values first and then adds 1.
         c.addValue<std::int64_t>(kSamples, 1);
         c.deleteAll();
     },
     {removeAll(), add(kSamples, Ints{1})}},
    {"DeleteAllForKeyDropsItsValueDeletions",
     [](MetadataChanges& c) {
         // deleteAllForKey swallows the pending value deletions of its own key but not those of
         // other keys. A second call for the same key adds nothing.
         c.deleteValue<std::int64_t>(kSamples, 1);
         c.deleteValue<std::string>(kTitle, "kept");
         c.deleteAllForKey(kSamples);
         c.deleteAllForKey(kSamples);
     },
     {removeKey(kSamples), remove(kTitle, Strings{"kept"})}},
    {"DeleteAllForKeyCoversLaterValueDeletions",
     [](MetadataChanges& c) {
         // Once a key is deleted whole, a later value deletion of that key is redundant and
         // dropped, while the addition stays.
         c.deleteAllForKey(kTitle);
         c.deleteValue<std::string>(kTitle, "a");
         c.addValue<std::string>(kTitle, "new");
     },
     {removeKey(kTitle), add(kTitle, Strings{"new"})}},
    {"NothingIsDeletedBesidesAPendingDeleteAll",
     [](MetadataChanges& c) {
         // With deleteAll pending, every later removal of any kind is redundant, including
         // removals of non-transient keys. A repeated deleteAll is not added twice.
         c.deleteAll();
         c.deleteValue<std::int64_t>(kSamples, 1);
         c.deleteValue<std::string>(kUserKeyword, "u");
         c.deleteAllForKey(kImport);
         c.deleteAll();
     },
     {removeAll()}},
    {"DeleteAllTransientKeysBesideDeleteAll",
     [](MetadataChanges& c) {
         // deleteAll does not swallow deleteAllTransientKeys. The latter is kept once beside it,
         // even when called twice.
         c.deleteAll();
         c.deleteAllTransientKeys();
         c.deleteAllTransientKeys();
     },
     {removeAll(), removeTransient()}},
    {"DeleteAllTransientKeysKeepsTheKeptKeys",
     [](MetadataChanges& c) {
         // deleteAllTransientKeys drops the pending removals of transient keys (kTitle, kGenre,
         // kUnknown). It keeps the removals of the non-transient kImport and kUserKeyword, and the
         // genre addition survives.
         c.deleteValue<std::string>(kTitle, "a");
         c.deleteAllForKey(kGenre);
         c.deleteValue<std::string>(kUserKeyword, "u");
         c.deleteAllForKey(kImport);
         c.deleteAllForKey(kUnknown);
         c.addValue<std::string>(kGenre, "g");
         c.deleteAllTransientKeys();
     },
     {removeTransient(), removeKey(kImport), remove(kUserKeyword, Strings{"u"}),
      add(kGenre, Strings{"g"})}},
    {"DeleteAllTransientKeysCoversTransientAndUnknownKeys",
     [](MetadataChanges& c) {
         // With deleteAllTransientKeys already pending, later removals of transient keys, kUnknown
         // among them, are dropped at once. Removals of non-transient keys are still recorded.
         c.deleteAllTransientKeys();
         c.deleteValue<std::string>(kTitle, "a");
         c.deleteValue<std::string>(kUnknown, "a");
         c.deleteAllForKey(kAnnotation);
         c.deleteValue<std::string>(kUserKeyword, "u");
         c.deleteAllForKey(kFolderKeyword);
     },
     {removeTransient(), removeKey(kFolderKeyword), remove(kUserKeyword, Strings{"u"})}},
    {"DeleteAllDropsEveryRemovalButKeepsAdditions",
     [](MetadataChanges& c) {
         // deleteAll drops earlier removals of every kind, deleteAllTransientKeys included, but
         // keeps the title addition.
         c.deleteAllTransientKeys();
         c.deleteAllForKey(kUserKeyword);
         c.deleteValue<std::string>(kFolderKeyword, "a");
         c.addValue<std::string>(kTitle, "t");
         c.deleteAll();
     },
     {removeAll(), add(kTitle, Strings{"t"})}},
    {"EveryKindInCanonicalOrder",
     [](MetadataChanges& c) {
         // Canonical order by kind is: deleteAllTransientKeys, then whole-key removals by key id,
         // then value removals by key and value, then additions by key. Here kFolderKeyword's id
         // sorts before kImport's, and kSamples' id before kTitle's.
         c.addValue<std::string>(kTitle, "b");
         c.addValue<std::int64_t>(kSamples, 5);
         c.deleteValue<std::string>(kUserKeyword, "z");
         c.deleteValue<std::string>(kUserKeyword, "a");
         c.deleteAllForKey(kImport);
         c.deleteAllForKey(kFolderKeyword);
         c.deleteAllTransientKeys();
     },
     {removeTransient(), removeKey(kFolderKeyword), removeKey(kImport),
      remove(kUserKeyword, Strings{"a"}), remove(kUserKeyword, Strings{"z"}),
      add(kSamples, Ints{5}), add(kTitle, Strings{"b"})}},
};

// gtest requires the returned names to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Sequences, MetadataChangesBuilderTest, testing::ValuesIn(kBuilderCases),
                         [](const testing::TestParamInfo<BuilderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MetadataChangesTest, CanonicalOrderOfValues) {
    // Values holding nothing first, integer sets before string sets, then lexicographic with a
    // proper prefix first.
    MetadataValues nothing = Ints{};
    // reset leaves the values variant holding nothing, which is the case that must sort before
    // every set.
    nothing.reset();
    // The list is strictly increasing, so every pair i < j must compare less one way and not the
    // other. For example, Ints{1} < Ints{1, 2} because a proper prefix comes first, and Ints{1, 2}
    // < Ints{2} by the first element.
    std::vector<MetadataChange> sorted = {
        add(kTitle, nothing),           add(kTitle, Ints{1}),      add(kTitle, Ints{1, 2}),
        add(kTitle, Ints{2}),           add(kTitle, Strings{""}),  add(kTitle, Strings{"a"}),
        add(kTitle, Strings{"a", "b"}), add(kTitle, Strings{"b"}),
    };
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Irreflexivity is required of any strict weak ordering used with std::sort or is_sorted.
        EXPECT_FALSE(canonicalChangeLess(sorted[i], sorted[i])) << i;
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            EXPECT_TRUE(canonicalChangeLess(sorted[i], sorted[j])) << i << " " << j;
            EXPECT_FALSE(canonicalChangeLess(sorted[j], sorted[i])) << i << " " << j;
        }
    }
    // Changes without a key or values must not be less than themselves. In the unsigned-key check
    // below, 0x80000000 would be negative as a signed 32-bit value and would wrongly sort before
    // 0x7FFFFFFF.
    EXPECT_FALSE(canonicalChangeLess(removeAll(), removeAll()));
    EXPECT_FALSE(canonicalChangeLess(removeTransient(), removeTransient()));
    // Keys compare unsigned.
    EXPECT_TRUE(canonicalChangeLess(removeKey(0x7FFFFFFFu), removeKey(0x80000000u)));
}

// empty() turns false as soon as either number is set, even with no changes. A reader version of
// -1 still counts, because diffMetadata emits -1 as a real value.
TEST(MetadataChangesTest, EmptyMeansNoChangeAndNoNumbers) {
    MetadataChanges changes;
    EXPECT_TRUE(changes.empty());
    changes.mFileType = 0x7761762D;
    EXPECT_FALSE(changes.empty());
    // Assigning a fresh MetadataChanges resets the changes and both numbers between checks.
    changes = MetadataChanges();
    changes.mReaderVersion = -1;
    EXPECT_FALSE(changes.empty());
    changes = MetadataChanges();
    changes.deleteAll();
    EXPECT_FALSE(changes.empty());
}

TEST(MetadataChangesTest, Printing) {
    // The format is the verb, the values, then the key id in hex with its four bytes in
    // parentheses. One value prints bare, several print as a bracketed list, and strings are in
    // single quotes. Additions say "to" and deletions say "from".
    EXPECT_EQ(formatMetadataChange(add(makeMetadataKeyId("year"), Ints{5})),
              "add 5 to 0x79656172 (year)");
    EXPECT_EQ(formatMetadataChange(add(kTitle, Strings{"a", "b"})),
              "add ['a', 'b'] to 0x7469746c (titl)");
    EXPECT_EQ(formatMetadataChange(removeKey(makeMetadataKeyId("UID "))),
              "delete all for 0x55494420 (UID )");
    EXPECT_EQ(formatMetadataChange(remove(kSamples, Ints{1, 2})),
              "delete [1, 2] from 0x4b764653 (KvFS)");
    EXPECT_EQ(formatMetadataChange(remove(kAnnotation, Strings{"x"})),
              "delete 'x' from 0x416e6e6f (Anno)");
    EXPECT_EQ(formatMetadataChange(removeAll()), "delete all");
    EXPECT_EQ(formatMetadataChange(removeTransient()), "delete all transient keys");
}

TEST(MetadataChangesTest, VisitingWhatHoldsNothingThrows) {
    MetadataChange nothing = removeAll();
    // A change whose variant holds nothing is never skipped. Formatting, comparing, and a builder
    // scanning the pending list all throw bad_variant_access on it.
    nothing.reset();
    EXPECT_THROW(formatMetadataChange(nothing), kestrun::estd::bad_variant_access);
    EXPECT_THROW(canonicalChangeLess(nothing, removeAll()), kestrun::estd::bad_variant_access);

    MetadataChanges changes;
    changes.mChanges.push_back(nothing);
    // deleteValue visits each pending change, so the hand-pushed empty change makes it throw.
    EXPECT_THROW(changes.deleteValue<std::int64_t>(kSamples, 1), kestrun::estd::bad_variant_access);

    // A pending removal of the same key with the other value type.
    MetadataChanges mixed;
    // A pending integer deletion makes a string deletion of the same key throw bad_variant_access.
    // Mixed additions instead abort on an assertion, as the next test shows.
    mixed.deleteValue<std::int64_t>(kUnknown, 1);
    EXPECT_THROW(mixed.deleteValue<std::string>(kUnknown, "1"), kestrun::estd::bad_variant_access);
}

// The pending addition's set must have the same element type as the new value. The assertion
// aborts the process, which is why this is a death test.
TEST(MetadataChangesDeathTest, AddingTheOtherTypeToAPendingAdditionAborts) {
    MetadataChanges changes;
    changes.addValue<std::int64_t>(kUnknown, 1);
    EXPECT_VELM_ASSERTION(changes.addValue<std::string>(kUnknown, "x"),
                          "estd::holds_alternative<std::set<T>>(pChange->mValues)");
}

// --- applying ---

Metadata sampleRecord() {
    // Holds both numbers and one value each under kTitle, kAnnotation, kSamples, the non-transient
    // kUserKeyword, and kUnknown, which has no row. Each call returns an equal fresh record, so
    // tests can compare with sampleRecord().
    Metadata record;
    record.mReaderVersion = 3;
    record.mFileType = 0x7761762D;
    record.addValue<std::string>(kTitle, "c");
    record.addValue<std::string>(kAnnotation, "old");
    record.addValue<std::int64_t>(kSamples, 7);
    record.addValue<std::string>(kUserKeyword, "mine");
    record.addValue<std::string>(kUnknown, "stray");
    return record;
}

// Takes the list as given, without the builders, so tests can apply lists the builders would order
// or merge differently.
MetadataChanges changesOf(std::vector<MetadataChange> list) {
    MetadataChanges changes;
    changes.mChanges = std::move(list);
    return changes;
}

TEST(ApplyMetadataChangesTest, SingleAndMultiValuedAdditions) {
    const Metadata applied = applyMetadataChanges(
        sampleRecord(), changesOf({add(kAnnotation, Strings{"a", "b"}),
                                   add(kTitle, Strings{"a", "b"}), add(kGenre, Strings{})}));
    // On the single-valued kAnnotation, adding {a, b} replaces "old" with only b, the set's last
    // element. On the multi-valued kTitle, the values join the existing c. An empty addition
    // creates no key.
    EXPECT_EQ(applied.values<std::string>(kAnnotation), (Strings{"b"}));
    EXPECT_EQ(applied.values<std::string>(kTitle), (Strings{"a", "b", "c"}));
    EXPECT_FALSE(applied.mValues.contains(kGenre));

    // A single-valued key with an empty addition is left alone.
    const Metadata untouched =
        applyMetadataChanges(sampleRecord(), changesOf({add(kAnnotation, Strings{})}));
    EXPECT_EQ(untouched, sampleRecord());
}

TEST(ApplyMetadataChangesTest, Removals) {
    const Metadata applied = applyMetadataChanges(
        sampleRecord(), changesOf({removeKey(kUnknown), remove(kSamples, Ints{7, 8}),
                                   remove(kTitle, Strings{"absent"})}));
    // A whole-key removal works even for kUnknown, which has no row. Removing {7, 8} takes
    // kSamples' only value 7, and the emptied key disappears. Removing an absent title value
    // changes nothing.
    EXPECT_FALSE(applied.mValues.contains(kUnknown));
    EXPECT_FALSE(applied.mValues.contains(kSamples));
    EXPECT_EQ(applied.values<std::string>(kTitle), (Strings{"c"}));

    const Metadata transient = applyMetadataChanges(sampleRecord(), changesOf({removeTransient()}));
    // Only kUserKeyword, the sample's sole non-transient key, survives out of five keys.
    EXPECT_EQ(transient.mValues.size(), 1u);
    EXPECT_EQ(transient.values<std::string>(kUserKeyword), (Strings{"mine"}));
}

// deleteAll clears every value but leaves both numbers alone. The addition still lands because it
// sorts after the removal.
TEST(ApplyMetadataChangesTest, DeleteAllThenAddReplacesTheValuesOnly) {
    MetadataChanges changes;
    changes.addValue<std::int64_t>(kSamples, 1);
    changes.deleteAll();
    const Metadata applied = applyMetadataChanges(sampleRecord(), changes);
    Metadata expected;
    expected.mReaderVersion = 3;
    expected.mFileType = 0x7761762D;
    expected.addValue<std::int64_t>(kSamples, 1);
    EXPECT_EQ(applied, expected);
}

TEST(ApplyMetadataChangesTest, AddedValueSurvivesItsDeletion) {
    MetadataChanges changes;
    changes.addValue<std::string>(kTitle, "x");
    changes.deleteValue<std::string>(kTitle, "x");
    // The builder kept only the addition, so an empty record gains x.
    const Metadata applied = applyMetadataChanges(Metadata(), changes);
    EXPECT_EQ(applied.values<std::string>(kTitle), (Strings{"x"}));

    // Built by hand in canonical order, a removal still runs before the addition.
    const Metadata again = applyMetadataChanges(
        Metadata(), changesOf({remove(kTitle, Strings{"x"}), add(kTitle, Strings{"x"})}));
    EXPECT_EQ(again.values<std::string>(kTitle), (Strings{"x"}));
}

TEST(ApplyMetadataChangesTest, ReaderVersionAndFileTypeWhenSet) {
    MetadataChanges changes;
    // An empty change set gives back an equal record. Set numbers then overwrite the record's
    // numbers without touching its values.
    EXPECT_EQ(applyMetadataChanges(sampleRecord(), changes), sampleRecord());
    changes.mReaderVersion = 9;
    changes.mFileType = 0x6B657977;
    const Metadata applied = applyMetadataChanges(sampleRecord(), changes);
    EXPECT_EQ(applied.mReaderVersion, 9);
    EXPECT_EQ(applied.mFileType, 0x6B657977);
    EXPECT_EQ(applied.mValues, sampleRecord().mValues);
}

TEST(ApplyMetadataChangesDeathTest, UnknownKeysAndWrongTypesAbort) {
    // Each abort's assertion text is matched: a key without a row, a value type differing from the
    // row's type, and a stored set whose type differs from the row's.
    const Metadata record = sampleRecord();
    EXPECT_VELM_ASSERTION(applyMetadataChanges(record, changesOf({add(kUnknown, Strings{"x"})})),
                          "key");
    EXPECT_VELM_ASSERTION(applyMetadataChanges(record, changesOf({add(kTitle, Ints{1})})),
                          "key.mType == metadataValueType(addChange.mValues)");
    EXPECT_VELM_ASSERTION(
        applyMetadataChanges(record, changesOf({remove(kUnknown, Strings{"stray"})})), "key");
    EXPECT_VELM_ASSERTION(applyMetadataChanges(record, changesOf({remove(kSamples, Strings{"7"})})),
                          "key.mType == metadataValueType(valChange.mValues)");
    // A record that holds a key with the other type than its table row.
    Metadata odd;
    odd.addValue<std::int64_t>(kTitle, 1);
    EXPECT_VELM_ASSERTION(applyMetadataChanges(odd, changesOf({add(kTitle, Strings{"x"})})),
                          "estd::holds_alternative<std::set<T>>(iKey->second)");
    EXPECT_VELM_ASSERTION(applyMetadataChanges(odd, changesOf({remove(kTitle, Strings{"x"})})),
                          "estd::holds_alternative<std::set<T>>(iKey->second)");
}

// --- difference ---

TEST(DiffMetadataTest, EqualRecordsGiveAnEmptySet) {
    // The same record twice yields no changes, numbers included.
    EXPECT_TRUE(diffMetadata(sampleRecord(), sampleRecord()).empty());
    EXPECT_TRUE(diffMetadata(Metadata(), Metadata()).empty());
}

TEST(DiffMetadataTest, ReaderVersionAndFileType) {
    Metadata desired;
    Metadata current;
    // desired's default reader version, -1, differs from current's 3, so -1 is sent. A default
    // file type is not sent even though current has one; once desired sets one, it is sent.
    current.mReaderVersion = 3;
    current.mFileType = 0x7761762D;
    MetadataChanges changes = diffMetadata(desired, current);
    EXPECT_EQ(changes.mReaderVersion, -1);
    EXPECT_FALSE(changes.mFileType);
    EXPECT_TRUE(changes.mChanges.empty());

    desired.mFileType = 0x6B657977;
    changes = diffMetadata(desired, current);
    EXPECT_EQ(changes.mFileType, 0x6B657977);
}

TEST(DiffMetadataTest, KeyAndValueChanges) {
    Metadata desired;
    Metadata current;
    current.addValue<std::string>(kTitle, "gone");
    current.addValue<std::int64_t>(kSamples, 1);
    current.addValue<std::int64_t>(kSamples, 2);
    desired.addValue<std::int64_t>(kSamples, 1);
    desired.addValue<std::int64_t>(kSamples, 3);
    desired.addValue<std::string>(kGenre, "a");
    desired.addValue<std::string>(kGenre, "b");
    // A key missing from desired becomes one removeKey. In a shared key, each lost value becomes
    // its own DeleteChange and new values join one AddChange. A key only desired has becomes one
    // addition of all its values. Everything comes out in canonical order.
    EXPECT_EQ(
        diffMetadata(desired, current).mChanges,
        (std::vector<MetadataChange>{removeKey(kTitle), remove(kSamples, Ints{2}),
                                     add(kSamples, Ints{3}), add(kGenre, Strings{"a", "b"})}));
}

TEST(DiffMetadataTest, AKeyOfTheOtherTypeIsOnlyRemoved) {
    Metadata desired;
    Metadata current;
    // When current holds integers and desired holds strings under one key, the diff holds only the
    // key removal, with no string addition after it.
    current.addValue<std::int64_t>(kUnknown, 1);
    desired.addValue<std::string>(kUnknown, "1");
    EXPECT_EQ(diffMetadata(desired, current).mChanges,
              (std::vector<MetadataChange>{removeKey(kUnknown)}));
}

} // namespace
