/*
 * Holds the table of metadata keys, each tying a text name and a four-character id to a value
 * type, a multi-valued flag and a transient flag, and looks keys up by id or by name through two
 * hash indexes into one row vector. The built-in rows are built once, on the first call to
 * metadataKeyTable that finds no replacement installed. replaceMetadataKeyTable and
 * clearMetadataKeyTableReplacement switch the table that later calls return, through an atomic
 * pointer whose object is owned beside it. Lookups that miss return the table's default key rather
 * than failing, and formatMetadataKeyId renders an id as hex plus its printable characters for
 * messages.
 */
#include <kestrun/velm_library/MetadataKeys.h>

#include <atomic>
#include <utility>

namespace kestrun::velm_library {

namespace {

// The 64-bit FNV-1a offset basis and prime, shared by the id hash and the name hash below.
constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a: each byte is XORed in before the multiply, so byte order matters; an empty range returns
// the offset basis unchanged.
std::uint64_t fnv1a(const unsigned char* bytes, std::size_t size) noexcept {
    std::uint64_t hash = kFnvOffsetBasis;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

// The id parameter is a reference to an array of five chars, so only a literal of exactly four
// characters plus its terminating NUL compiles here.
MetadataKey row(const char* name, const char (&id)[5], MetadataValueType type, bool multiValued,
                bool transient) {
    return MetadataKey{name, makeMetadataKeyId(id), type, multiValued, transient};
}

// Short names that keep each built-in row on one line; in row the value type comes first, then the
// multi-valued flag, then the transient flag.
constexpr MetadataValueType kInt = MetadataValueType::Integer;
constexpr MetadataValueType kStr = MetadataValueType::String;
constexpr bool kMulti = true;
constexpr bool kSingle = false;
constexpr bool kTransient = true;
constexpr bool kKept = false;

// The slot of the replacement table; the owner lives beside it so that both go at exit.
struct ReplacementSlot {
    // Keeps the installed replacement alive while current points into it;
    // clearMetadataKeyTableReplacement nulls current before it releases this.
    std::unique_ptr<MetadataKeyTable> owner;
    // Read without a lock by metadataKeyTable; null means the built-in table is in use.
    std::atomic<const MetadataKeyTable*> current{nullptr};
};

// A function-local static, constructed on the first call, so the slot is ready whenever it is
// first reached, even during other static initialisation.
ReplacementSlot& replacementSlot() {
    static ReplacementSlot slot;
    return slot;
}

// Declared here and defined after the table's methods; metadataKeyTable builds the built-in table
// from it.
std::vector<MetadataKey> builtinMetadataKeys();

} // namespace

// Hashes the id's four bytes from most to least significant, so the hash depends on the id's value
// and not on the machine's byte order.
std::size_t MetadataKeyTable::IdHash::operator()(MetadataKeyId id) const noexcept {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(id >> 24), static_cast<unsigned char>(id >> 16),
        static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
    return static_cast<std::size_t>(fnv1a(bytes, sizeof bytes));
}

// Hashes the raw bytes of the name with the same FNV-1a function used for ids.
std::size_t MetadataKeyTable::NameHash::operator()(std::string_view name) const noexcept {
    return static_cast<std::size_t>(
        fnv1a(reinterpret_cast<const unsigned char*>(name.data()), name.size()));
}

// Both indexes map to row positions. try_emplace leaves an existing entry alone, so when two rows
// share an id or a name, the earlier row wins that lookup; reserve sizes both indexes to the row
// count up front.
MetadataKeyTable::MetadataKeyTable(std::vector<MetadataKey> rows) : mRows(std::move(rows)) {
    mIdIndex.reserve(mRows.size());
    mNameIndex.reserve(mRows.size());
    for (std::size_t position = 0; position < mRows.size(); ++position) {
        mIdIndex.try_emplace(mRows[position].mId, position);
        mNameIndex.try_emplace(mRows[position].mName, position);
    }
}

// An unknown id yields mDefaultKey instead of an error, so the caller always gets a reference that
// lives as long as the table.
const MetadataKey& MetadataKeyTable::keyForId(MetadataKeyId id) const noexcept {
    const auto found = mIdIndex.find(id);
    return found == mIdIndex.end() ? mDefaultKey : mRows[found->second];
}

// Works like keyForId but through the name index; the match is exact, byte for byte.
const MetadataKey& MetadataKeyTable::keyForName(std::string_view name) const noexcept {
    const auto found = mNameIndex.find(name);
    return found == mNameIndex.end() ? mDefaultKey : mRows[found->second];
}

namespace {

// Each row gives name, four-character id, value type, multi-valued flag and transient flag; a name
// or id repeated here would be shadowed in the indexes by its first occurrence.
std::vector<MetadataKey> builtinMetadataKeys() {
    return {
        row("kvn-factory-sample", "KvFS", kInt, kMulti, kTransient),
        row("kvn-imported-sample", "KvIS", kInt, kMulti, kTransient),
        row("kvn-recording-sample", "KvRS", kInt, kMulti, kTransient),
        row("album", "albm", kStr, kMulti, kTransient),
        row("annotation", "Anno", kStr, kSingle, kTransient),
        row("artist", "arts", kStr, kMulti, kTransient),
        row("author", "auth", kStr, kMulti, kTransient),
        row("vrtfldcfg-keyword", "AKey", kStr, kMulti, kKept),
        row("builtin-content", "FoBt", kInt, kSingle, kTransient),
        row("inherited-builtin-content", "FoIC", kInt, kSingle, kTransient),
        row("clip-type", "clty", kInt, kSingle, kTransient),
        row("cloud-hash-id", "CcHI", kStr, kSingle, kTransient),
        row("cloud-song-id", "CcSI", kStr, kSingle, kTransient),
        row("cont-device-id", "DvCI", kStr, kMulti, kTransient),
        row("description", "desc", kStr, kMulti, kTransient),
        row("device-folder", "FoDv", kStr, kSingle, kTransient),
        row("device-folder-equivalent", "FoDE", kStr, kSingle, kTransient),
        row("device-id", "DvId", kStr, kSingle, kTransient),
        row("device-name", "DvNm", kStr, kSingle, kTransient),
        row("device-path", "DvVP", kStr, kSingle, kTransient),
        row("device-type", "DvTy", kStr, kSingle, kTransient),
        row("document-is-backup", "DoBc", kInt, kSingle, kTransient),
        row("folder-display-name", "FoNm", kStr, kSingle, kTransient),
        row("folder-hidden-in-browse", "FoHC", kInt, kSingle, kTransient),
        row("genre", "genr", kStr, kMulti, kTransient),
        row("is-plugin-force-dpi", "PxFD", kInt, kSingle, kKept),
        row("is-protected-folder", "FoPr", kInt, kSingle, kTransient),
        row("is-templates-folder", "FoTp", kInt, kSingle, kTransient),
        row("keyword", "Keyw", kStr, kMulti, kTransient),
        row("limitations", "LmtS", kStr, kSingle, kTransient),
        row("location", "loct", kStr, kMulti, kTransient),
        row("pack-display-name", "PaNm", kStr, kSingle, kTransient),
        row("pack-download-size", "PaDS", kInt, kSingle, kTransient),
        row("pack-download-url", "PaDU", kStr, kSingle, kTransient),
        row("pack-installation-size", "PaIS", kInt, kSingle, kTransient),
        row("pack-page-url", "PaPU", kStr, kSingle, kTransient),
        row("pack-unique-id", "PaId", kStr, kSingle, kTransient),
        row("pack-version", "PaVr", kStr, kSingle, kTransient),
        row("patch-file", "OxFI", kInt, kSingle, kTransient),
        row("patch-name", "OxNm", kStr, kSingle, kTransient),
        row("patch-product-ids", "OxPI", kInt, kMulti, kTransient),
        row("patch-type", "OxTy", kStr, kSingle, kTransient),
        row("source-package", "PaSr", kStr, kSingle, kTransient),
        row("source-prod-id", "PaPI", kStr, kSingle, kTransient),
        row("source-prod-short", "PaPS", kStr, kSingle, kTransient),
        row("source-product", "PaPr", kStr, kSingle, kTransient),
        row("source-vendor", "PaVn", kStr, kSingle, kTransient),
        row("title", "titl", kStr, kMulti, kTransient),
        row("type", "DvCN", kStr, kMulti, kTransient),
        row("type-alias", "DvAN", kStr, kMulti, kTransient),
        row("uid", "UID ", kStr, kSingle, kTransient),
        row("user-keyword", "UKey", kStr, kMulti, kKept),
        row("vendor", "vend", kStr, kMulti, kTransient),
        row("virtual-folder-import", "LVfI", kInt, kSingle, kKept),
        row("xmp-file-id", "XFId", kStr, kSingle, kTransient),
        row("xmp-file-type", "XFTY", kInt, kSingle, kTransient),
        row("year", "year", kStr, kMulti, kTransient),
    };
}

} // namespace

// An installed replacement wins, read with acquire so that its rows are seen fully built;
// otherwise the built-in table is returned.
const MetadataKeyTable& metadataKeyTable() {
    if (const MetadataKeyTable* replacement =
            replacementSlot().current.load(std::memory_order_acquire)) {
        return *replacement;
    }
    // Constructed only when a call finds no replacement; once built it stays, and it serves again
    // after a replacement is cleared.
    static const MetadataKeyTable builtin(builtinMetadataKeys());
    return builtin;
}

// Publishes the new pointer with release, then takes ownership; the move assignment destroys any
// previous replacement.
void replaceMetadataKeyTable(std::unique_ptr<MetadataKeyTable> table) {
    ReplacementSlot& slot = replacementSlot();
    slot.current.store(table.get(), std::memory_order_release);
    slot.owner = std::move(table);
}

// Nulls the pointer first, so later calls fall back to the built-in table, then frees the
// replacement.
void clearMetadataKeyTableReplacement() {
    ReplacementSlot& slot = replacementSlot();
    slot.current.store(nullptr, std::memory_order_release);
    slot.owner.reset();
}

// Writes eight hex digits, most significant first, then the four bytes as characters, most
// significant first, with each byte outside 0x20..0x7F shown as a space; id 1 gives "0x00000001 (
// )".
std::string formatMetadataKeyId(MetadataKeyId id) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text.push_back(kHexDigits[(id >> shift) & 0xF]);
    }
    text += " (";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char byte = static_cast<unsigned char>(id >> shift);
        text.push_back(byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : ' ');
    }
    text.push_back(')');
    return text;
}

} // namespace kestrun::velm_library
