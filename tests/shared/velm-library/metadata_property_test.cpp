/*
 * Runs a property test over 5000 seeded random pairs of records. diffMetadata must equal a change
 * set rebuilt key by key through the builder methods and must be canonically sorted. Applied to
 * the current record, it must give the desired values and reader version. Keys come from the
 * built-in table and values from small pools, so records overlap often. One seed in three draws an
 * unrelated desired record; the others mutate the current one.
 */
#include <kestrun/velm_library/MetadataChanges.h>

#include "velm_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace kestrun::velm_library;

// kNoFileType is among the choices, so the rule that an unset desired file type is never sent gets
// exercised.
const std::int32_t kFileTypes[] = {kNoFileType, 0x7761762D /* wav- */, 0x6169662D /* aif- */,
                                   0x6B657977 /* keyw */};

// Small value pools, so that records share values often.
std::int64_t randomInteger(std::mt19937& random) {
    // -3 to 5 inclusive, nine values.
    return std::uniform_int_distribution<std::int64_t>(-3, 5)(random);
}
std::string randomString(std::mt19937& random) {
    // The pool includes the empty string, a case variant, a string with a blank and one with bytes
    // above 0x7F.
    static const char* const kPool[] = {"", "a", "b", "ab", "B", "\xc3\xa9", "x y"};
    return kPool[std::uniform_int_distribution<std::size_t>(0, std::size(kPool) - 1)(random)];
}

// One value for a single-valued key, one to four for a multi-valued key.
void setRandomValues(Metadata& record, const MetadataKey& key, std::mt19937& random) {
    // Removing the key first makes the new values replace the old set rather than join it.
    record.removeKey(key.mId);
    const int count = key.mMultiValued ? std::uniform_int_distribution<int>(1, 4)(random) : 1;
    for (int i = 0; i < count; ++i) {
        if (key.mType == MetadataValueType::Integer) {
            record.addValue(key.mId, randomInteger(random));
        } else {
            record.addValue(key.mId, randomString(random));
        }
    }
}

const MetadataKey& randomKey(std::mt19937& random) {
    const std::vector<MetadataKey>& rows = metadataKeyTable().rows();
    // The distribution's bounds are inclusive, hence size() - 1.
    return rows[std::uniform_int_distribution<std::size_t>(0, rows.size() - 1)(random)];
}

void randomNumbers(Metadata& record, std::mt19937& random) {
    // The range -1 to 2 includes -1, the reader version a default record has.
    record.mReaderVersion = std::uniform_int_distribution<std::int32_t>(-1, 2)(random);
    record.mFileType = kFileTypes[std::uniform_int_distribution<std::size_t>(0, 3)(random)];
}

Metadata randomRecord(std::mt19937& random) {
    Metadata record;
    randomNumbers(record, random);
    // A key picked twice is simply rewritten, so a record can hold fewer than the drawn number of
    // keys.
    const int keys = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < keys; ++i) {
        setRandomValues(record, randomKey(random), random);
    }
    return record;
}

// A few keys dropped, changed or added, so the two records overlap.
Metadata mutated(Metadata record, std::mt19937& random) {
    if (std::bernoulli_distribution(0.5)(random)) {
        randomNumbers(record, random);
    }
    const int edits = std::uniform_int_distribution<int>(0, 5)(random);
    for (int i = 0; i < edits; ++i) {
        const MetadataKey& key = randomKey(random);
        // About 30% of edits drop the key, which may already be absent; the rest give it new
        // random values.
        if (std::bernoulli_distribution(0.3)(random)) {
            record.removeKey(key.mId);
        } else {
            setRandomValues(record, key, random);
        }
    }
    return record;
}

// The difference as the builders make it, key by key: the current record's keys first, then the
// keys only the desired record has.
MetadataChanges builderDiff(const Metadata& desired, const Metadata& current) {
    MetadataChanges changes;
    // The reader version is sent whenever it differs, the file type only when desired has one.
    if (desired.mReaderVersion != current.mReaderVersion) {
        changes.mReaderVersion = desired.mReaderVersion;
    }
    if (desired.mFileType != current.mFileType && desired.mFileType != kNoFileType) {
        changes.mFileType = desired.mFileType;
    }
    for (const auto& entry : current.mValues) {
        const auto key = entry.first;
        const auto& values = entry.second;
        if (!desired.mValues.contains(key)) {
            changes.deleteAllForKey(key);
            continue;
        }
        kestrun::estd::visit(
            [&](const auto& currentSet) {
                using T = typename std::decay_t<decltype(currentSet)>::value_type;
                const std::set<T>& desiredSet = desired.values<T>(key);
                // When desired.values<T> comes back empty, the whole key is removed. The second
                // loop skips keys current has, so nothing is added, matching
                // AKeyOfTheOtherTypeIsOnlyRemoved.
                if (desiredSet.empty()) {
                    changes.deleteAllForKey(key);
                    return;
                }
                // The call order here does not matter, because the builders keep mChanges in
                // canonical order.
                for (const T& value : currentSet) {
                    if (!desiredSet.contains(value)) {
                        changes.deleteValue(key, value);
                    }
                }
                for (const T& value : desiredSet) {
                    if (!currentSet.contains(value)) {
                        changes.addValue(key, value);
                    }
                }
            },
            values);
    }
    for (const auto& entry : desired.mValues) {
        const auto key = entry.first;
        const auto& values = entry.second;
        if (!current.mValues.contains(key)) {
            kestrun::estd::visit(
                [&](const auto& desiredSet) {
                    for (const auto& value : desiredSet) {
                        changes.addValue(key, value);
                    }
                },
                values);
        }
    }
    return changes;
}

TEST(MetadataPropertyTest, ApplyingTheDifferenceGivesTheDesiredRecord) {
    // Fixed seeds make each run repeatable, and the trace names the failing seed.
    for (std::uint32_t seed = 1; seed <= 5000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const Metadata current = randomRecord(random);
        const Metadata desired = seed % 3 == 0 ? randomRecord(random) : mutated(current, random);

        const MetadataChanges changes = diffMetadata(desired, current);
        // ASSERT stops at the first failing seed instead of flooding the output.
        ASSERT_EQ(changes, builderDiff(desired, current));
        ASSERT_TRUE(
            std::is_sorted(changes.mChanges.begin(), changes.mChanges.end(), canonicalChangeLess));
        const Metadata applied = applyMetadataChanges(current, changes);
        ASSERT_EQ(applied.mValues, desired.mValues);
        ASSERT_EQ(applied.mReaderVersion, desired.mReaderVersion);
        // Without a desired file type, current's file type stays, so only the values and reader
        // version must always match.
        if (desired.mFileType == kNoFileType) {
            ASSERT_FALSE(changes.mFileType);
            ASSERT_EQ(applied.mFileType, current.mFileType);
        } else {
            ASSERT_EQ(applied.mFileType, desired.mFileType);
        }
        // A record diffed with itself must give an empty set, numbers included.
        ASSERT_TRUE(diffMetadata(desired, desired).empty());
        ASSERT_TRUE(diffMetadata(applied, applied).empty());
    }
}

} // namespace
