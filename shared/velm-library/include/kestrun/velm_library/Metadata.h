#pragma once
// A metadata record: for each key the set of its values, plus the version of the reader that
// produced the record and the item's file type. No operation here leaves a key with an empty set.

#include <kestrun/assert.h>
#include <kestrun/estd/variant.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <quarnix/FourCC.h>

#include <concepts>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrun::velm_library {

template <typename T>
concept MetadataValue = std::same_as<T, std::int64_t> || std::same_as<T, std::string>;

// The alternative's index is the MetadataValueType of the values.
using MetadataValues = estd::variant<std::set<std::int64_t>, std::set<std::string>>;

inline constexpr std::int32_t kNoFileType = SFourCC("----");

// Throws estd::bad_variant_access for values that hold nothing.
MetadataValueType metadataValueType(const MetadataValues& values);

// One value alone ("7", "'abc'"); any other count as "[3, 5]" or "[]".
std::string formatMetadataValues(const MetadataValues& values);

template <MetadataValue T>
MetadataValues singleValueSet(T value) {
    MetadataValues values(estd::in_place_type<std::set<T>>);
    estd::get<std::set<T>>(values).insert(std::move(value));
    return values;
}

class Metadata {
public:
    Metadata() = default;
    Metadata(const Metadata&) = default;
    Metadata& operator=(const Metadata&) = default;
    // The source keeps its numbers and is left without keys.
    Metadata(Metadata&& other) noexcept
        : mValues(std::move(other.mValues)), mReaderVersion(other.mReaderVersion),
          mFileType(other.mFileType) {
        other.mValues.clear();
    }
    Metadata& operator=(Metadata&& other) noexcept {
        if (this != &other) {
            mValues = std::move(other.mValues);
            other.mValues.clear();
            mReaderVersion = other.mReaderVersion;
            mFileType = other.mFileType;
        }
        return *this;
    }

    // A present key must hold values of type T.
    template <MetadataValue T>
    void addValue(MetadataKeyId key, T value);
    template <MetadataValue T>
    void setValue(MetadataKeyId key, T value);
    // The key goes with its last value. An absent key or value changes nothing.
    template <MetadataValue T>
    void removeValue(MetadataKeyId key, const T& value);

    bool removeKey(MetadataKeyId key);
    // Reader version and file type stay.
    bool clear();
    // Keys that the key table lacks count as transient.
    bool removeTransientKeys();

    // Empty when the key is absent or holds the other type.
    template <MetadataValue T>
    const std::set<T>& values(MetadataKeyId key) const;

    // The smallest string value of the key, else the default.
    template <typename T = std::string>
    requires std::same_as<T, std::string> T firstValueOr(MetadataKeyId key,
                                                         std::type_identity_t<T> fallback)
    const {
        const std::set<std::string>& strings = values<std::string>(key);
        return strings.empty() ? std::move(fallback) : *strings.begin();
    }

    bool operator==(const Metadata& other) const = default;

    std::map<MetadataKeyId, MetadataValues> mValues;
    // -1 when no reader produced the record.
    std::int32_t mReaderVersion = -1;
    std::int32_t mFileType = kNoFileType;
};

template <MetadataValue T>
void Metadata::addValue(MetadataKeyId key, T value) {
    const auto iKey = mValues.lower_bound(key);
    if (iKey == mValues.end() || iKey->first != key) {
        mValues.emplace_hint(iKey, key, singleValueSet(std::move(value)));
        return;
    }
    KESTRUN_ASSERT(estd::holds_alternative<std::set<T>>(iKey->second));
    estd::get<std::set<T>>(iKey->second).insert(std::move(value));
}

template <MetadataValue T>
void Metadata::setValue(MetadataKeyId key, T value) {
    const auto iKey = mValues.lower_bound(key);
    if (iKey == mValues.end() || iKey->first != key) {
        mValues.emplace_hint(iKey, key, singleValueSet(std::move(value)));
        return;
    }
    KESTRUN_ASSERT(estd::holds_alternative<std::set<T>>(iKey->second));
    std::set<T>& set = estd::get<std::set<T>>(iKey->second);
    set.clear();
    set.insert(std::move(value));
}

template <MetadataValue T>
void Metadata::removeValue(MetadataKeyId key, const T& value) {
    const auto iKey = mValues.find(key);
    if (iKey == mValues.end()) {
        return;
    }
    KESTRUN_ASSERT(estd::holds_alternative<std::set<T>>(iKey->second));
    std::set<T>& set = estd::get<std::set<T>>(iKey->second);
    if (set.erase(value) != 0 && set.empty()) {
        mValues.erase(iKey);
    }
}

template <MetadataValue T>
const std::set<T>& Metadata::values(MetadataKeyId key) const {
    const auto iKey = mValues.find(key);
    if (iKey != mValues.end()) {
        if (const std::set<T>* set = estd::get_if<std::set<T>>(&iKey->second)) {
            return *set;
        }
    }
    static const std::set<T> empty;
    return empty;
}

} // namespace kestrun::velm_library
