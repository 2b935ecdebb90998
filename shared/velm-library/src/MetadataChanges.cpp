/*
 * Builds, orders, applies and computes lists of metadata changes. MetadataChanges collects add,
 * value-delete, whole-key, whole-record and transient-key deletions. Its delete builders drop any
 * entry that a broader deletion covers, then re-sort the list into the canonical order of
 * canonicalChangeLess. applyMetadataChanges replays a list on a copy of a record in list order, so
 * that order decides the result. diffMetadata yields the list that turns one record into another,
 * already in canonical order.
 */
#include <kestrun/velm_library/MetadataChanges.h>

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace kestrun::velm_library {

namespace {

// Rank of each alternative of MetadataChange, by its index: removals before additions.
int changeRank(const MetadataChange& change) {
    // Indexed by the variant's index, so this table must follow the order of the MetadataChange
    // alternatives. The five ranks are distinct, so an equal rank always means the same
    // alternative.
    static constexpr int kRankByIndex[] = {4, 2, 3, 0, 1};
    if (change.valueless_by_exception()) {
        throw estd::bad_variant_access();
    }
    return kRankByIndex[change.index()];
}

// -1, 0 or 1: values holding nothing first, then by type, then the sets lexicographically.
int compareValues(const MetadataValues& a, const MetadataValues& b) {
    if (a.valueless_by_exception() || b.valueless_by_exception()) {
        // A valueless side counts as less: when only a is valueless this gives 0 - 1 = -1, and
        // when both are valueless it gives 0.
        return int(!a.valueless_by_exception()) - int(!b.valueless_by_exception());
    }
    if (a.index() != b.index()) {
        return a.index() < b.index() ? -1 : 1;
    }
    // The indexes are equal, so b holds the same set type and estd::get cannot throw; std::set's
    // operator< compares the sets element by element.
    return estd::visit(
        [&b](const auto& aSet) {
            using Set = std::decay_t<decltype(aSet)>;
            const Set& bSet = estd::get<Set>(b);
            if (aSet < bSet) {
                return -1;
            }
            return bSet < aSet ? 1 : 0;
        },
        a);
}

template <typename Keyed>
bool keyedValuesLess(const Keyed& a, const Keyed& b) {
    // Orders by key and then by value set, which gives the strict weak order that std::sort needs.
    if (a.mKey != b.mKey) {
        return a.mKey < b.mKey;
    }
    return compareValues(a.mValues, b.mValues) < 0;
}

} // namespace

bool detail::isTransientKey(MetadataKeyId key) {
    return metadataKeyTable().keyForId(key).mTransient;
}

bool canonicalChangeLess(const MetadataChange& a, const MetadataChange& b) {
    const int rankA = changeRank(a);
    const int rankB = changeRank(b);
    // Changes of different kinds are ordered by rank alone. Within a kind, adds and value
    // deletions compare by key and then values, whole-key deletions compare by key, and the two
    // whole-record kinds compare as equivalent.
    if (rankA != rankB) {
        return rankA < rankB;
    }
    if (const AddChange* addA = estd::get_if<AddChange>(&a)) {
        return keyedValuesLess(*addA, estd::get<AddChange>(b));
    }
    if (const DeleteChange* deleteA = estd::get_if<DeleteChange>(&a)) {
        return keyedValuesLess(*deleteA, estd::get<DeleteChange>(b));
    }
    if (const DeleteAllForKeyChange* keyA = estd::get_if<DeleteAllForKeyChange>(&a)) {
        return keyA->mKey < estd::get<DeleteAllForKeyChange>(b).mKey;
    }
    return false;
}

std::string formatMetadataChange(const MetadataChange& change) {
    return estd::visit(detail::Overloaded{
                           [](const AddChange& add) {
                               return "add " + formatMetadataValues(add.mValues) + " to " +
                                      formatMetadataKeyId(add.mKey);
                           },
                           [](const DeleteAllForKeyChange& deleteKey) {
                               return "delete all for " + formatMetadataKeyId(deleteKey.mKey);
                           },
                           [](const DeleteChange& deleteValues) {
                               return "delete " + formatMetadataValues(deleteValues.mValues) +
                                      " from " + formatMetadataKeyId(deleteValues.mKey);
                           },
                           [](const DeleteAllChange&) { return std::string("delete all"); },
                           [](const DeleteAllTransientKeysChange&) {
                               return std::string("delete all transient keys");
                           },
                       },
                       change);
}

void MetadataChanges::sortChanges() {
    std::sort(mChanges.begin(), mChanges.end(), canonicalChangeLess);
}

void MetadataChanges::deleteAllForKey(MetadataKeyId key) {
    // Value deletions for this key are dropped first, since removing the whole key covers them;
    // additions to the key are kept.
    std::erase_if(mChanges, [key](const MetadataChange& change) {
        const DeleteChange* deleteValues = estd::get_if<DeleteChange>(&change);
        return deleteValues != nullptr && deleteValues->mKey == key;
    });
    const bool transient = detail::isTransientKey(key);
    // Nothing is added when a deletion already covers the key: one for the same key, a
    // DeleteAllChange, or, for a transient key, a DeleteAllTransientKeysChange.
    for (const MetadataChange& change : mChanges) {
        if (const DeleteAllForKeyChange* deleteKey = estd::get_if<DeleteAllForKeyChange>(&change)) {
            if (deleteKey->mKey == key) {
                return;
            }
        } else if (estd::holds_alternative<DeleteAllChange>(change)) {
            return;
        } else if (transient && estd::holds_alternative<DeleteAllTransientKeysChange>(change)) {
            return;
        }
    }
    // Inserted at the front and then fully re-sorted, so the list stays in canonical order.
    mChanges.emplace(mChanges.begin(), DeleteAllForKeyChange{key});
    sortChanges();
}

void MetadataChanges::deleteAll() {
    // Deleting everything covers every narrower deletion, so all of them are removed; additions
    // stay.
    std::erase_if(mChanges, [](const MetadataChange& change) {
        return estd::holds_alternative<DeleteAllForKeyChange>(change) ||
               estd::holds_alternative<DeleteChange>(change) ||
               estd::holds_alternative<DeleteAllTransientKeysChange>(change);
    });
    if (std::any_of(mChanges.begin(), mChanges.end(), [](const MetadataChange& change) {
            return estd::holds_alternative<DeleteAllChange>(change);
        })) {
        return;
    }
    mChanges.emplace(mChanges.begin(), estd::in_place_type<DeleteAllChange>);
    sortChanges();
}

void MetadataChanges::deleteAllTransientKeys() {
    std::erase_if(mChanges, [](const MetadataChange& change) {
        // Only deletions of transient keys are covered here; deletions of other keys stay.
        if (const DeleteAllForKeyChange* deleteKey = estd::get_if<DeleteAllForKeyChange>(&change)) {
            return detail::isTransientKey(deleteKey->mKey);
        }
        if (const DeleteChange* deleteValues = estd::get_if<DeleteChange>(&change)) {
            return detail::isTransientKey(deleteValues->mKey);
        }
        return false;
    });
    if (std::any_of(mChanges.begin(), mChanges.end(), [](const MetadataChange& change) {
            return estd::holds_alternative<DeleteAllTransientKeysChange>(change);
        })) {
        return;
    }
    mChanges.emplace(mChanges.begin(), estd::in_place_type<DeleteAllTransientKeysChange>);
    sortChanges();
}

namespace {

void applyAdd(Metadata& record, const AddChange& addChange, const MetadataKeyTable& table) {
    const MetadataKey& key = table.keyForId(addChange.mKey);
    KESTRUN_ASSERT(key);
    KESTRUN_ASSERT(key.mType == metadataValueType(addChange.mValues));
    estd::visit(
        [&](const auto& added) {
            using T = typename std::decay_t<decltype(added)>::value_type;
            // An empty set adds nothing, not even an empty key.
            if (added.empty()) {
                return;
            }
            // lower_bound serves both as the test for an existing key and as the hint for
            // inserting a new one, so the map is searched once.
            const auto iKey = record.mValues.lower_bound(addChange.mKey);
            if (iKey == record.mValues.end() || iKey->first != addChange.mKey) {
                // A single-valued key takes the greatest value.
                record.mValues.emplace_hint(iKey, addChange.mKey,
                                            key.mMultiValued ? MetadataValues(added)
                                                             : singleValueSet(*added.rbegin()));
                return;
            }
            KESTRUN_ASSERT(estd::holds_alternative<std::set<T>>(iKey->second));
            std::set<T>& values = estd::get<std::set<T>>(iKey->second);
            // A multi-valued key takes the union, while a single-valued key keeps only the
            // greatest added value. Example: with current {2} and added {3, 7}, a multi-valued key
            // gives {2, 3, 7} and a single-valued key gives {7}.
            if (key.mMultiValued) {
                values.insert(added.begin(), added.end());
            } else {
                values.clear();
                values.insert(*added.rbegin());
            }
        },
        addChange.mValues);
}

void applyDelete(Metadata& record, const DeleteChange& valChange, const MetadataKeyTable& table) {
    const MetadataKey& key = table.keyForId(valChange.mKey);
    KESTRUN_ASSERT(key);
    KESTRUN_ASSERT(key.mType == metadataValueType(valChange.mValues));
    estd::visit(
        [&](const auto& removed) {
            using T = typename std::decay_t<decltype(removed)>::value_type;
            // Deleting from an absent key does nothing, and erase skips values that are not
            // present.
            const auto iKey = record.mValues.find(valChange.mKey);
            if (iKey == record.mValues.end()) {
                return;
            }
            KESTRUN_ASSERT(estd::holds_alternative<std::set<T>>(iKey->second));
            std::set<T>& values = estd::get<std::set<T>>(iKey->second);
            for (const T& value : removed) {
                values.erase(value);
            }
            // The key goes with its last value.
            if (values.empty()) {
                record.mValues.erase(iKey);
            }
        },
        valChange.mValues);
}

} // namespace

Metadata applyMetadataChanges(Metadata record, const MetadataChanges& changes) {
    // The reader version and file type are overwritten only when the change list sets them.
    if (changes.mReaderVersion) {
        record.mReaderVersion = *changes.mReaderVersion;
    }
    if (changes.mFileType) {
        record.mFileType = *changes.mFileType;
    }
    const MetadataKeyTable& table = metadataKeyTable();
    // Changes run in list order. In canonical order the removals run before the additions, so an
    // added value is not wiped out by a later delete.
    for (const MetadataChange& change : changes.mChanges) {
        estd::visit(
            detail::Overloaded{
                [&](const AddChange& addChange) { applyAdd(record, addChange, table); },
                [&](const DeleteAllForKeyChange& keyChange) { record.removeKey(keyChange.mKey); },
                [&](const DeleteChange& valChange) { applyDelete(record, valChange, table); },
                [&](const DeleteAllChange&) { record.clear(); },
                [&](const DeleteAllTransientKeysChange&) { record.removeTransientKeys(); },
            },
            change);
    }
    return record;
}

namespace {

// The difference is built straight in canonical order: removals of whole keys, then value
// removals, then additions, each by key and value as the walk meets them. Nothing in it can
// cover anything else, so this is what the builders would give, without their searching and
// sorting.
struct DiffParts {
    std::vector<MetadataChange>& keyRemovals;
    std::vector<DeleteChange>& valueRemovals;
    std::vector<AddChange>& additions;
};

// Walks both sorted sets together. Example: with desired {1, 3} and current {2, 3}, 1 is added, 2
// is removed with its own one-value DeleteChange, and 3 matches. The added values are gathered
// into a single AddChange.
template <typename T>
void diffValues(DiffParts& parts, MetadataKeyId key, const std::set<T>& desired,
                const std::set<T>& current) {
    std::set<T> added;
    auto iDesired = desired.begin();
    auto iCurrent = current.begin();
    while (iDesired != desired.end() || iCurrent != current.end()) {
        if (iDesired == desired.end() || (iCurrent != current.end() && *iCurrent < *iDesired)) {
            parts.valueRemovals.push_back(DeleteChange{key, singleValueSet(*iCurrent++)});
        } else if (iCurrent == current.end() || *iDesired < *iCurrent) {
            // Values arrive in ascending order, so end() is the right insertion hint.
            added.insert(added.end(), *iDesired++);
        } else {
            ++iDesired;
            ++iCurrent;
        }
    }
    if (!added.empty()) {
        parts.additions.push_back(AddChange{key, std::move(added)});
    }
}

void diffKey(DiffParts& parts, MetadataKeyId key, const MetadataValues& desired,
             const MetadataValues& current) {
    estd::visit(
        [&](const auto& currentSet) {
            using Set = std::decay_t<decltype(currentSet)>;
            const Set* desiredSet = estd::get_if<Set>(&desired);
            // A different value type or an empty desired set removes the whole key instead of
            // diffing values.
            if (desiredSet == nullptr || desiredSet->empty()) {
                parts.keyRemovals.emplace_back(DeleteAllForKeyChange{key});
            } else {
                diffValues(parts, key, *desiredSet, currentSet);
            }
        },
        current);
}

void addKey(DiffParts& parts, MetadataKeyId key, const MetadataValues& desired) {
    estd::visit(
        [&](const auto& desiredSet) {
            // An empty desired set stands for no key, so nothing is added.
            if (!desiredSet.empty()) {
                parts.additions.push_back(AddChange{key, desiredSet});
            }
        },
        desired);
}

} // namespace

MetadataChanges diffMetadata(const Metadata& desired, const Metadata& current) {
    MetadataChanges changes;
    if (desired.mReaderVersion != current.mReaderVersion) {
        changes.mReaderVersion = desired.mReaderVersion;
    }
    // A desired kNoFileType never clears the current file type, while the reader version is set
    // whenever it differs.
    if (desired.mFileType != current.mFileType && desired.mFileType != kNoFileType) {
        changes.mFileType = desired.mFileType;
    }
    std::vector<DeleteChange> valueRemovals;
    std::vector<AddChange> additions;
    DiffParts parts{changes.mChanges, valueRemovals, additions};
    auto iDesired = desired.mValues.begin();
    auto iCurrent = current.mValues.begin();
    // Merge walk over both maps in key order: keys found only in current are removed whole, keys
    // found only in desired are added, and keys in both are diffed.
    while (iDesired != desired.mValues.end() || iCurrent != current.mValues.end()) {
        if (iDesired == desired.mValues.end() ||
            (iCurrent != current.mValues.end() && iCurrent->first < iDesired->first)) {
            parts.keyRemovals.emplace_back(DeleteAllForKeyChange{iCurrent->first});
            ++iCurrent;
        } else if (iCurrent == current.mValues.end() || iDesired->first < iCurrent->first) {
            addKey(parts, iDesired->first, iDesired->second);
            ++iDesired;
        } else {
            diffKey(parts, iCurrent->first, iDesired->second, iCurrent->second);
            ++iDesired;
            ++iCurrent;
        }
    }
    // keyRemovals already wrote into changes.mChanges, so appending the value removals and then
    // the additions keeps canonical order without a sort.
    changes.mChanges.reserve(changes.mChanges.size() + valueRemovals.size() + additions.size());
    for (DeleteChange& removal : valueRemovals) {
        changes.mChanges.emplace_back(std::move(removal));
    }
    for (AddChange& addition : additions) {
        changes.mChanges.emplace_back(std::move(addition));
    }
    return changes;
}

} // namespace kestrun::velm_library
