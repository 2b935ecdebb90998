#pragma once
// The fixed table of metadata keys: each key's name, four-character id, value type and
// behaviour. Built once on first use and read without locking afterwards. A lookup never fails:
// what the table lacks answers the default row, whose id is "----".

#include <quarnix/FourCC.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrun::velm_library {

// A four-character code, first character in the most significant byte. Keys are ordered by this
// unsigned value wherever they are ordered.
using MetadataKeyId = std::uint32_t;

constexpr MetadataKeyId makeMetadataKeyId(const char (&text)[5]) noexcept {
    return static_cast<MetadataKeyId>(SFourCC(text));
}

inline constexpr MetadataKeyId kNoMetadataKey = makeMetadataKeyId("----");

// Also the index of the value set's alternative in MetadataValues.
enum class MetadataValueType : std::int32_t {
    Integer = 0,
    String = 1,
};

struct MetadataKey {
    std::string mName;
    MetadataKeyId mId = kNoMetadataKey;
    MetadataValueType mType = MetadataValueType::String;
    bool mMultiValued = false;
    // Scanning a file produces the key again; user and import decisions are not transient.
    bool mTransient = true;

    // A known key.
    explicit operator bool() const noexcept { return mId != kNoMetadataKey; }
};

class MetadataKeyTable {
public:
    // Rows in table order; of repeated ids or names the first row wins the lookup.
    explicit MetadataKeyTable(std::vector<MetadataKey> rows);

    const MetadataKey& keyForId(MetadataKeyId id) const noexcept;
    // Byte for byte: no case folding.
    const MetadataKey& keyForName(std::string_view name) const noexcept;

    const std::vector<MetadataKey>& rows() const noexcept { return mRows; }
    const MetadataKey& defaultKey() const noexcept { return mDefaultKey; }

private:
    struct IdHash {
        std::size_t operator()(MetadataKeyId id) const noexcept;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept;
    };

    MetadataKey mDefaultKey;
    std::vector<MetadataKey> mRows;
    std::unordered_map<MetadataKeyId, std::size_t, IdHash> mIdIndex;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> mNameIndex;
};

// The replacement table when one is installed, else the built-in table.
const MetadataKeyTable& metadataKeyTable();

// Installs a table that metadataKeyTable() answers from then on. Nothing may hold a row of an
// earlier replacement, nor read the table on another thread, while the slot changes.
void replaceMetadataKeyTable(std::unique_ptr<MetadataKeyTable> table);
// Empties the slot and destroys the table it held.
void clearMetadataKeyTableReplacement();

// "0x616c626d (albm)": eight lower-case hex digits, then the four bytes, each byte outside
// 0x20-0x7F as a blank.
std::string formatMetadataKeyId(MetadataKeyId id);

} // namespace kestrun::velm_library
