#pragma once
// Device identifiers: URI texts 'device:VENDOR:KIND:NAME' with the optional query items "n"
// (display name), "v" (version) and "pre" (preliminary). The operations build, read, validate
// and canonicalise them; none keeps state, so all may run on any thread. Bad input is answered
// by the result (no identifier, 0, an empty text), never by an exception.

#include <kestrun/filesystem/Path.h>
#include <kestrun/string/uri_parse.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun::velm_library {

// The KIND word: "undefined", "instr", "audiofx", "midifx".
enum DeviceType : std::int32_t {
    KDeviceTypeUndefined = 0,
    KDeviceTypeInstrument = 1,
    KDeviceTypeAudioEffect = 2,
    KDeviceTypeMidiEffect = 4,
};

// Bits; the VENDOR word tells the format ("au" with 'v=3' is version 3).
enum PluginFormat : std::int32_t {
    KPluginFormatNone = 0,
    KPluginFormatBuiltin = 1,
    KPluginFormatO4V = 2,
    KPluginFormatAudioUnit = 4,
    KPluginFormatVst = 8,
    KPluginFormatVst3 = 16,
    KPluginFormatAudioUnitV3 = 32,
};

using ParsedDeviceId = kestrun::string::ParsedUri;

// Views into the path of a parsed identifier; the name is still percent-encoded.
struct DeviceIdParts {
    std::string_view vendor;
    std::string_view kind;
    std::string_view name;
};

// The query items of a parsed identifier, separated by '&' or ';'. An item's key is the text
// before its first '=', its value the rest (empty without '='); nothing is decoded. The views
// point into the parsed identifier.
class DeviceIdQueryItems {
public:
    struct Item {
        std::string_view key;
        std::string_view value;
    };

    class iterator {
    public:
        // The end position.
        iterator() = default;

        const Item& operator*() const { return mItem; }
        const Item* operator->() const { return &mItem; }
        iterator& operator++();
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.mNext == b.mNext && a.mAtEnd == b.mAtEnd;
        }

    private:
        friend class DeviceIdQueryItems;
        iterator(std::string_view query, std::size_t first);

        std::string_view mQuery;
        std::size_t mNext = 0;
        bool mAtEnd = true;
        Item mItem;
    };

    explicit DeviceIdQueryItems(const ParsedDeviceId& uri) : mQuery(uri.query()) {}

    iterator begin() const { return mQuery.empty() ? iterator() : iterator(mQuery, 0); }
    iterator end() const { return iterator(); }

private:
    std::string_view mQuery;
};

// The parsed NAME of a hosted-environment device.
struct PatchLocation {
    enum Kind : std::int32_t {
        KNone = 0,
        KPackFile = 1,     // "pack@" PACKID ":" RELPATH
        KRelativePath = 2, // "app@" RELPATH
        KAbsolutePath = 3, // "abs@" ABSPATH
    };

    std::int32_t kind = KNone;
    // Decoded; a key to look the pack up by, never a part of a path.
    std::string packId;
    kestrun::filesystem::path path;
};

// Building. A kind other than 0, 1, 2 or 4 leaves KIND empty, which no reader accepts.
std::string makeDeviceId(const std::string& vendor, const std::string& name, std::int32_t kind,
                         const std::string& displayName, std::optional<std::int32_t> version);
// A format without a VENDOR word gives an empty VENDOR.
std::string makeDeviceIdForFormat(std::int32_t format, const std::string& name, std::int32_t kind,
                                  const std::string& displayName,
                                  std::optional<std::int32_t> version);
// The "o4v" identifier whose NAME is "abs@" and the normalised path; the path must be absolute.
std::string makePatchDeviceId(const kestrun::filesystem::path& absolutePathToPatch,
                              std::int32_t kind);

// Parsing and reading.
// A URI whose scheme is exactly "device"; blanks around the text are ignored.
std::optional<ParsedDeviceId> parseDeviceId(const std::string& text);
DeviceIdParts splitDeviceIdPath(std::string_view path);
bool isValidDeviceIdParts(const DeviceIdParts& parts);
// "au" gives both Audio Unit bits.
std::int32_t pluginFormatFromVendor(std::string_view vendor);
std::int32_t devicePluginFormat(const std::string& text);
// The decoded NAME; empty for an invalid identifier or a malformed escape.
std::string deviceIdName(const std::string& text);
std::optional<std::int32_t> deviceIdVersion(const std::string& text);
std::optional<std::int32_t> parsedDeviceIdVersion(const ParsedDeviceId& uri);
// The first item with the key, or the end.
DeviceIdQueryItems::iterator findDeviceIdQueryItem(const ParsedDeviceId& uri, const char* key);
// The first item's value; empty without one.
std::string_view deviceIdQueryValue(const ParsedDeviceId& uri, const char* key);
std::string_view deviceIdVersionText(const ParsedDeviceId& uri);
std::string_view deviceIdDisplayNameText(const ParsedDeviceId& uri);
bool isPreliminaryDeviceId(const ParsedDeviceId& uri);
// The canonical form that identifiers are compared in; empty for an invalid identifier.
std::string normalizeDeviceId(const std::string& text);
PatchLocation parsePatchLocation(const std::string& name);
// The four-character file subtype that some built-in devices give their presets, or 0.
std::int32_t deviceIdSubtype(const std::string& text);
// "Instrument", "Audio Effect", "Midi Effect"; anything else is 0.
std::int32_t deviceTypeFromName(const std::string& text);

// Not empty, not absolute, not leaving its start when normalised, and without a ".." element.
bool isContainedRelativePath(const kestrun::filesystem::path& p);
bool hasParentElement(const kestrun::filesystem::path& p);

} // namespace kestrun::velm_library
