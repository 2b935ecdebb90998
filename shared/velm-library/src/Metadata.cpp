/*
 * Formats metadata values as text and removes keys from a Metadata record; each removal reports
 * whether the record changed.
 */
#include <kestrun/velm_library/Metadata.h>

#include <iterator>
#include <type_traits>

namespace kestrun::velm_library {

// The variant index is cast directly, so the MetadataValueType enumerators must follow the order
// of the MetadataValues alternatives.
MetadataValueType metadataValueType(const MetadataValues& values) {
    if (values.valueless_by_exception()) {
        throw estd::bad_variant_access();
    }
    return static_cast<MetadataValueType>(values.index());
}

// A single value prints bare, and any other count, including none, prints as a bracketed comma
// list. Strings are quoted, so {"a", "b"} prints ['a', 'b'] and {5} prints 5.
std::string formatMetadataValues(const MetadataValues& values) {
    return estd::visit(
        [](const auto& set) {
            using T = typename std::decay_t<decltype(set)>::value_type;
            const auto formatOne = [](const T& value) {
                if constexpr (std::is_same_v<T, std::string>) {
                    return "'" + value + "'";
                } else {
                    return std::to_string(value);
                }
            };
            if (set.size() == 1) {
                return formatOne(*set.begin());
            }
            std::string text = "[";
            for (auto iValue = set.begin(); iValue != set.end(); ++iValue) {
                if (iValue != set.begin()) {
                    text += ", ";
                }
                text += formatOne(*iValue);
            }
            text += "]";
            return text;
        },
        values);
}

bool Metadata::removeKey(MetadataKeyId key) {
    return mValues.erase(key) != 0;
}

bool Metadata::clear() {
    const bool hadKeys = !mValues.empty();
    mValues.clear();
    return hadKeys;
}

bool Metadata::removeTransientKeys() {
    // Whether a key is transient is looked up per key in the shared key table; the record itself
    // does not store it.
    const MetadataKeyTable& table = metadataKeyTable();
    const std::size_t removed = std::erase_if(
        mValues, [&table](const auto& entry) { return table.keyForId(entry.first).mTransient; });
    return removed != 0;
}

} // namespace kestrun::velm_library
