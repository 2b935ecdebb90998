#pragma once
// Change sets of metadata records. A change set keeps its changes in one canonical order (all
// removals before all additions) and merges or drops what a pending change already covers, so
// the file database writes exactly what changed.

#include <kestrun/assert.h>
#include <kestrun/estd/optional.h>
#include <kestrun/estd/variant.h>
#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrun::velm_library {

struct AddChange {
    MetadataKeyId mKey = kNoMetadataKey;
    MetadataValues mValues;
    bool operator==(const AddChange&) const = default;
};

struct DeleteAllForKeyChange {
    MetadataKeyId mKey = kNoMetadataKey;
    bool operator==(const DeleteAllForKeyChange&) const = default;
};

struct DeleteChange {
    MetadataKeyId mKey = kNoMetadataKey;
    MetadataValues mValues;
    bool operator==(const DeleteChange&) const = default;
};

struct DeleteAllChange {
    bool operator==(const DeleteAllChange&) const = default;
};

struct DeleteAllTransientKeysChange {
    bool operator==(const DeleteAllTransientKeysChange&) const = default;
};

using MetadataChange = estd::variant<AddChange, DeleteAllForKeyChange, DeleteChange,
                                     DeleteAllChange, DeleteAllTransientKeysChange>;

// The canonical order: delete all, delete all transient keys, delete all for a key (by key),
// delete values, add values (both by key, then by values; values that hold nothing first).
// Throws estd::bad_variant_access for a change that holds nothing.
bool canonicalChangeLess(const MetadataChange& a, const MetadataChange& b);

// "add 5 to 0x79656172 (year)", "delete all for ...", "delete [1, 2] from ...", "delete all",
// "delete all transient keys".
std::string formatMetadataChange(const MetadataChange& change);

namespace detail {

template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

bool isTransientKey(MetadataKeyId key);

} // namespace detail

class MetadataChanges {
public:
    // Each builder leaves the changes in canonical order.
    template <MetadataValue T>
    void addValue(MetadataKeyId key, T value);
    // Records nothing when a pending change already covers the removal.
    template <MetadataValue T>
    void deleteValue(MetadataKeyId key, T value);
    void deleteAllForKey(MetadataKeyId key);
    void deleteAll();
    void deleteAllTransientKeys();
    void sortChanges();

    // No change, no reader version and no file type: nothing to write.
    bool empty() const noexcept { return mChanges.empty() && !mReaderVersion && !mFileType; }

    bool operator==(const MetadataChanges& other) const = default;

    estd::optional<std::int32_t> mReaderVersion;
    estd::optional<std::int32_t> mFileType;
    std::vector<MetadataChange> mChanges;
};

template <MetadataValue T>
void MetadataChanges::addValue(MetadataKeyId key, T value) {
    for (MetadataChange& change : mChanges) {
        AddChange* pChange = estd::get_if<AddChange>(&change);
        if (pChange != nullptr && pChange->mKey == key) {
            KESTRUN_ASSERT(estd::holds_alternative<std::set<T>>(pChange->mValues));
            estd::get<std::set<T>>(pChange->mValues).insert(std::move(value));
            return;
        }
    }
    mChanges.emplace_back(AddChange{key, singleValueSet(std::move(value))});
    sortChanges();
}

template <MetadataValue T>
void MetadataChanges::deleteValue(MetadataKeyId key, T value) {
    const auto covers = detail::Overloaded{
        [&](const AddChange& change) {
            if (change.mKey != key) {
                return false;
            }
            const std::set<T>* added = estd::get_if<std::set<T>>(&change.mValues);
            return added != nullptr && added->contains(value);
        },
        [&](const DeleteAllForKeyChange& change) { return change.mKey == key; },
        [&](const DeleteChange& change) {
            return change.mKey == key && estd::get<std::set<T>>(change.mValues).contains(value);
        },
        [](const DeleteAllChange&) { return true; },
        [&](const DeleteAllTransientKeysChange&) { return detail::isTransientKey(key); },
    };
    for (const MetadataChange& change : mChanges) {
        if (estd::visit(covers, change)) {
            return;
        }
    }
    mChanges.emplace(mChanges.begin(), DeleteChange{key, singleValueSet(std::move(value))});
    sortChanges();
}

// The record after the change set: reader version and file type when the set has them, then the
// changes in order. A single-valued key takes the greatest value of an addition.
Metadata applyMetadataChanges(Metadata record, const MetadataChanges& changes);

// The change set that turns `current` into `desired`. A desired file type "----" never clears a
// known one.
MetadataChanges diffMetadata(const Metadata& desired, const Metadata& current);

} // namespace kestrun::velm_library
