/*
 * Represents a browser location as URI text that is parsed only when first queried. An identifier
 * is valid only for the color, view, query or userfolder schemes, with no authority and a
 * non-empty path. Its relative path comes from the percent-decoded fragment, and appended
 * components are joined to it with colons. Once anything is appended, text() returns empty. A
 * default-constructed identifier has no Impl and answers invalid and empty throughout, while
 * copies deep-copy the Impl.
 */
#include <kestrun/velm_library/BrowserId.h>

#include <kestrun/assert.h>
#include <kestrun/string/uri_builder.h>
#include <kestrun/string/uri_decode.h>
#include <kestrun/string/uri_parse.h>

#include <optional>
#include <utility>

namespace kestrun::velm_library {

struct BrowserId::Impl {
    // Kept until the parsed form is first needed.
    std::string pendingText;
    // Empty until parsed, and for a text that is not a URI.
    std::optional<kestrun::string::ParsedUri> uri;
    // Holds the decoded fragment as a cache, or, once mOwnsDecodedRelPath is set, the relative
    // path built up by appends.
    std::string mDecodedRelPath;
    // Components were appended: mDecodedRelPath is the relative path, not the fragment.
    bool mOwnsDecodedRelPath = false;

    void parseIfNeeded() {
        // Empty text means the parse has already run or there was never any text. So an unparsable
        // text is tried once and then stays invalid.
        if (pendingText.empty()) {
            return;
        }
        // Appends run only after isValid has parsed, so no appended path can exist while text is
        // still pending.
        KESTRUN_ASSERT(!mOwnsDecodedRelPath);
        if (std::optional<kestrun::string::ParsedUri> parsed =
                kestrun::string::parse_uri(pendingText)) {
            uri = std::move(parsed);
        }
        pendingText.clear();
        pendingText.shrink_to_fit();
    }

    bool isValid() {
        parseIfNeeded();
        if (!uri) {
            return false;
        }
        const std::string_view scheme = uri->scheme();
        // Any other scheme, an authority or an empty path makes the identifier invalid even though
        // the text parsed.
        return (scheme == "color" || scheme == "view" || scheme == "query" ||
                scheme == "userfolder") &&
               !uri->has_authority() && !uri->path().empty();
    }

    // Fills mDecodedRelPath from the fragment; false when it does not decode.
    bool decodeFragment() {
        estd::optional<std::string> decoded = kestrun::string::percent_decode(uri->fragment());
        if (!decoded) {
            return false;
        }
        mDecodedRelPath = std::move(*decoded);
        mOwnsDecodedRelPath = false;
        return true;
    }

    std::string_view decodedRelPath() {
        if (!isValid()) {
            return {};
        }
        // Returns the cached path. The view points into the Impl and lasts until the next append
        // or until destruction.
        if (mOwnsDecodedRelPath || !mDecodedRelPath.empty()) {
            return mDecodedRelPath;
        }
        if (uri->has_fragment() && decodeFragment()) {
            return mDecodedRelPath;
        }
        return {};
    }

    void appendToRelPath(std::string_view component) {
        if (!isValid()) {
            return;
        }
        // Example: for view:X-Sounds#Drums, appending Kick decodes Drums and gives Drums:Kick, and
        // appending A then gives Drums:Kick:A. Without a fragment the first append gives just
        // Kick, with no leading colon.
        const bool fromFragment = !mOwnsDecodedRelPath && uri->has_fragment();
        // A fragment that does not decode must not be replaced by the component alone.
        if (fromFragment && mDecodedRelPath.empty() && !decodeFragment()) {
            return;
        }
        std::string relPath = mDecodedRelPath;
        if (mOwnsDecodedRelPath || fromFragment) {
            relPath += ':';
        }
        relPath += component;
        mDecodedRelPath = std::move(relPath);
        mOwnsDecodedRelPath = true;
    }
};

BrowserId::BrowserId() noexcept = default;

BrowserId::BrowserId(std::string_view text) : mImpl(std::make_unique<Impl>()) {
    mImpl->pendingText.assign(text);
}

BrowserId::BrowserId(const BrowserId& other)
    : mImpl(other.mImpl ? std::make_unique<Impl>(*other.mImpl) : nullptr) {}

BrowserId::BrowserId(BrowserId&& other) noexcept = default;

BrowserId& BrowserId::operator=(const BrowserId& other) {
    if (this != &other) {
        // Builds the copy first so that a failed allocation leaves this object unchanged.
        BrowserId copy(other);
        mImpl = std::move(copy.mImpl);
    }
    return *this;
}

BrowserId& BrowserId::operator=(BrowserId&& other) noexcept = default;

BrowserId::~BrowserId() = default;

bool BrowserId::isValid() const {
    return mImpl && mImpl->isValid();
}

std::string_view BrowserId::decodedRelPath() const {
    return mImpl ? mImpl->decodedRelPath() : std::string_view();
}

void BrowserId::appendToRelPath(std::string_view component) {
    if (mImpl) {
        mImpl->appendToRelPath(component);
    }
}

BrowserId BrowserId::withAppendedRelPath(std::string_view component) const {
    BrowserId copy(*this);
    copy.appendToRelPath(component);
    return copy;
}

std::string BrowserId::text() const {
    // After an append the stored URI lacks the appended components, so no text is returned rather
    // than an outdated one.
    if (!isValid() || mImpl->mOwnsDecodedRelPath) {
        return {};
    }
    return mImpl->uri->text();
}

namespace {

// Builds text with only a scheme and a path, the shape that isValid accepts for the view and query
// schemes.
BrowserId makePlaceBrowserId(std::string_view scheme, const std::string& name) {
    kestrun::string::UriBuilder builder;
    builder.set_scheme(scheme);
    builder.set_path(name);
    return BrowserId(builder.to_string());
}

// The entry types whose identifier is always formed from the entry's name: 2, 9, 29 and 31.
constexpr std::uint32_t KNamedEntryTypes = 0xA0000204;

bool isNamedEntryType(EntryType type) {
    const auto value = static_cast<std::int32_t>(type);
    // A type outside 0 to 31, such as 40 or a negative value, is rejected before shifting, so the
    // shift never exceeds the mask's width.
    return value >= 0 && value < 32 && ((KNamedEntryTypes >> value) & 1) != 0;
}

} // namespace

BrowserId makeViewBrowserId(const std::string& name) {
    return makePlaceBrowserId("view", name);
}

BrowserId makeQueryBrowserId(const std::string& name) {
    return makePlaceBrowserId("query", name);
}

BrowserId browserIdForEntry(const BrowserId& parent, EntryType type, const EntryId& id,
                            const std::string& name) {
    // Uses the file id only for an unnamed type with kind 0 and a non-zero id. For example, file
    // id 42 gives the component FileId_42.
    if (isNamedEntryType(type) || id.kind != 0 || id.fileId == 0) {
        return parent.withAppendedRelPath(name);
    }
    return parent.withAppendedRelPath("FileId_" + std::to_string(id.fileId));
}

// The factory owns its copy of the parent. Each call returns a new identifier with the name
// appended and ignores the type and id.
BrowserIdChildFactory makeNamedChildFactory(BrowserId parent) {
    return [parent = std::move(parent)](EntryType, const EntryId&, const std::string& name) {
        return parent.withAppendedRelPath(name);
    };
}

BrowserIdChildFactory makeEntryChildFactory(BrowserId parent) {
    return
        [parent = std::move(parent)](EntryType type, const EntryId& id, const std::string& name) {
            return browserIdForEntry(parent, type, id, name);
        };
}

} // namespace kestrun::velm_library
