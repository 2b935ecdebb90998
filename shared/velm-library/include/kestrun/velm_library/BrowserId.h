#pragma once
// Browser identifiers: URI texts that name a place of the library browser ("view", "query",
// "color" or "userfolder" and the place's name as the path) and, in the fragment, a relative
// path below it. The text is parsed only when first needed, and the relative path can be
// extended in memory. An identifier belongs to one thread at a time: even the const operations
// may parse or decode and keep the result.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrun::velm_library {

// The kind of a browser entry; the values are the browser's own.
enum class EntryType : std::int32_t {};

struct EntryId {
    // 0 for an entry that the file database identifies by its file id.
    std::int32_t kind = 0;
    // 0 when the entry has none.
    std::int64_t fileId = 0;
};

class BrowserId {
public:
    // The empty identifier, which is not valid.
    BrowserId() noexcept;
    // Not parsed until needed.
    explicit BrowserId(std::string_view text);
    BrowserId(const BrowserId& other);
    // The source is left empty.
    BrowserId(BrowserId&& other) noexcept;
    BrowserId& operator=(const BrowserId& other);
    BrowserId& operator=(BrowserId&& other) noexcept;
    ~BrowserId();

    // A URI of one of the four schemes (exact case), without an authority and with a path.
    bool isValid() const;
    // The relative path, decoded; empty when not valid, when there is none, or when the
    // fragment does not decode. Valid until the identifier changes.
    std::string_view decodedRelPath() const;
    // Adds ":" and the component (as it is, not encoded) to the relative path, or makes the
    // component the relative path when there is none. Nothing happens to an identifier that is
    // not valid or whose fragment does not decode.
    void appendToRelPath(std::string_view component);
    BrowserId withAppendedRelPath(std::string_view component) const;

    // The URI text of a valid identifier; empty for one that is not valid or whose relative path
    // was extended in memory, which has no text form.
    std::string text() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

BrowserId makeViewBrowserId(const std::string& name);
BrowserId makeQueryBrowserId(const std::string& name);

// The parent with one component for the entry: its name, or "FileId_" and the file id for an
// entry that the file database knows by its file id.
BrowserId browserIdForEntry(const BrowserId& parent, EntryType type, const EntryId& id,
                            const std::string& name);

using BrowserIdChildFactory =
    std::function<BrowserId(EntryType, const EntryId&, const std::string&)>;

// Children named by the entry's name alone.
BrowserIdChildFactory makeNamedChildFactory(BrowserId parent);
// Children named as browserIdForEntry names them.
BrowserIdChildFactory makeEntryChildFactory(BrowserId parent);

} // namespace kestrun::velm_library
