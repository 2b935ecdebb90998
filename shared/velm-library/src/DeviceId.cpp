/*
 * Builds and reads device identifiers. Each is a URI with the device scheme and a colon-separated
 * path of vendor, kind word and name, plus optional query items: n for a display name, v for a
 * version and pre as a flag. A text counts as valid only when it parses with that scheme and
 * splits into three non-empty parts whose name holds no encoded NUL. Readers map the vendor back
 * to a plug-in format, read the version as a strict 32-bit integer and normalize identifiers.
 * Patch names inside the path parse into pack, app-relative or absolute locations.
 */
#include <kestrun/velm_library/DeviceId.h>

#include <kestrun/assert.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/string/uri_builder.h>
#include <kestrun/string/uri_decode.h>
#include <kestrun/velm_library/BuiltinDeviceClassNames.h>
#include <quarnix/FourCC.h>

#include <string>

namespace kestrun::velm_library {

namespace {

constexpr std::string_view KScheme = "device";

// An unknown kind yields an empty word. The path then gets an empty middle part, and the
// identifier fails isValidDeviceIdParts.
const char* kindWord(std::int32_t kind) {
    switch (kind) {
    case KDeviceTypeUndefined:
        return "undefined";
    case KDeviceTypeInstrument:
        return "instr";
    case KDeviceTypeAudioEffect:
        return "audiofx";
    case KDeviceTypeMidiEffect:
        return "midifx";
    default:
        return "";
    }
}

// Both Audio Unit formats share the au vendor, and devicePluginFormat tells them apart by the v
// query item.
const char* vendorWord(std::int32_t format) {
    switch (format) {
    case KPluginFormatNone:
        return "undefined";
    case KPluginFormatBuiltin:
        return "kestrun";
    case KPluginFormatO4V:
        return "o4v";
    case KPluginFormatAudioUnit:
    case KPluginFormatAudioUnitV3:
        return "au";
    case KPluginFormatVst:
        return "vst";
    case KPluginFormatVst3:
        return "vst3";
    default:
        return "";
    }
}

// Returned for the au vendor, so callers test Audio Unit identifiers with a bitwise and rather
// than with equality.
constexpr std::int32_t KAudioUnitBits = KPluginFormatAudioUnit | KPluginFormatAudioUnitV3;

// The parsed identifier, when the text is a valid identifier. Its parts are views into it, so
// they are taken where the object stays put.
std::optional<ParsedDeviceId> parseValid(const std::string& text) {
    std::optional<ParsedDeviceId> uri = parseDeviceId(text);
    if (!uri || !isValidDeviceIdParts(splitDeviceIdPath(uri->path()))) {
        return std::nullopt;
    }
    return uri;
}

bool isCBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading blanks and one sign, then digits to the very end, within the int32 range.
std::optional<std::int32_t> readWholeInt32(std::string_view text) {
    // Blanks are skipped only at the front. A trailing blank counts as a non-digit and fails.
    while (!text.empty() && isCBlank(text.front())) {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (c - '0');
        // Stops once past 2147483648. This keeps the int64 from overflowing on long digit runs
        // while still admitting INT32_MIN.
        if (magnitude > std::int64_t{INT32_MAX} + 1) {
            return std::nullopt;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Example: -2147483648 passes as INT32_MIN, whereas +2147483648 has the same magnitude and
    // fails here.
    if (value > INT32_MAX || value < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

DeviceIdQueryItems::iterator::iterator(std::string_view query, std::size_t first)
    : mQuery(query), mNext(first), mAtEnd(false) {
    ++*this;
}

DeviceIdQueryItems::iterator& DeviceIdQueryItems::iterator::operator++() {
    // Past the text, the iterator becomes the default-constructed one, which is what end
    // comparisons use.
    if (mNext > mQuery.size()) {
        *this = iterator();
        return *this;
    }
    // Both & and ; separate items. Example: for n=Foo&v=3 the first step yields key n and value
    // Foo and sets mNext to 6. The next step yields v and 3 and sets mNext to 10, and the step
    // after that passes the 9-character text and ends.
    const std::size_t separator = mQuery.find_first_of("&;", mNext);
    const std::size_t itemEnd = separator == std::string_view::npos ? mQuery.size() : separator;
    const std::string_view item = mQuery.substr(mNext, itemEnd - mNext);
    // An item without = uses the whole item as its key and gets an empty value, as the pre flag
    // does.
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
        mItem = {item, {}};
    } else {
        mItem = {item.substr(0, equals), item.substr(equals + 1)};
    }
    // One past the text marks the last item; the step after it reaches the end.
    mNext = itemEnd + 1;
    return *this;
}

// Example: vendor vst, kind word audiofx and name Foo give the path vst:audiofx:Foo. A non-empty
// display name adds an encoded n item, and a version then adds a raw v item.
std::string makeDeviceId(const std::string& vendor, const std::string& name, std::int32_t kind,
                         const std::string& displayName, std::optional<std::int32_t> version) {
    std::string path = vendor;
    path += ':';
    path += kindWord(kind);
    path += ':';
    path += name;

    kestrun::string::UriBuilder builder;
    builder.set_scheme(KScheme);
    builder.set_path(path);
    if (!displayName.empty()) {
        builder.add_query_item("n", displayName);
    }
    if (version) {
        builder.add_raw_query_item("v", std::to_string(*version));
    }
    return builder.to_string();
}

std::string makeDeviceIdForFormat(std::int32_t format, const std::string& name, std::int32_t kind,
                                  const std::string& displayName,
                                  std::optional<std::int32_t> version) {
    return makeDeviceId(vendorWord(format), name, kind, displayName, version);
}

std::string makePatchDeviceId(const kestrun::filesystem::path& absolutePathToPatch,
                              std::int32_t kind) {
    // Only absolute paths are accepted. The name becomes abs@ followed by the normalized generic
    // path, and the display name is its stem.
    KESTRUN_ASSERT(absolutePathToPatch.is_absolute());
    const kestrun::filesystem::path normalized =
        kestrun::filesystem::normalize(absolutePathToPatch);
    return makeDeviceId(vendorWord(KPluginFormatO4V), "abs@" + normalized.generic_string(), kind,
                        normalized.stem().string(), std::nullopt);
}

std::optional<ParsedDeviceId> parseDeviceId(const std::string& text) {
    std::optional<ParsedDeviceId> uri = kestrun::string::parse_uri(text);
    // Only the scheme is checked here. parseValid also checks the path parts.
    if (!uri || uri->scheme() != KScheme) {
        return std::nullopt;
    }
    return uri;
}

// The vendor ends at the first colon and the kind at the second, and the name keeps any later
// colons, so vst:audiofx:A:B has the name A:B. A missing colon, or a colon at the very end, gives
// empty parts.
DeviceIdParts splitDeviceIdPath(std::string_view path) {
    const std::size_t first = path.find(':');
    if (first == std::string_view::npos || first + 1 == path.size()) {
        return {};
    }
    const std::string_view vendor = path.substr(0, first);
    const std::string_view rest = path.substr(first + 1);
    const std::size_t second = rest.find(':');
    if (second == std::string_view::npos || second + 1 == rest.size()) {
        return {};
    }
    return {vendor, rest.substr(0, second), rest.substr(second + 1)};
}

// The NUL test runs on the name while it is still percent-encoded.
bool isValidDeviceIdParts(const DeviceIdParts& parts) {
    return !parts.vendor.empty() && !parts.kind.empty() && !parts.name.empty() &&
           parts.name.find("%00") == std::string_view::npos;
}

std::int32_t pluginFormatFromVendor(std::string_view vendor) {
    if (vendor == "kestrun") {
        return KPluginFormatBuiltin;
    }
    if (vendor == "o4v") {
        return KPluginFormatO4V;
    }
    if (vendor == "au") {
        return KAudioUnitBits;
    }
    if (vendor == "vst3") {
        return KPluginFormatVst3;
    }
    if (vendor == "vst") {
        return KPluginFormatVst;
    }
    return KPluginFormatNone;
}

// Example: an au identifier with v=3 gives KPluginFormatAudioUnitV3, while no v item or any other
// number gives KPluginFormatAudioUnit. Invalid text or an unknown vendor gives KPluginFormatNone.
std::int32_t devicePluginFormat(const std::string& text) {
    const std::optional<ParsedDeviceId> uri = parseValid(text);
    if (!uri) {
        return KPluginFormatNone;
    }
    const std::int32_t format = pluginFormatFromVendor(splitDeviceIdPath(uri->path()).vendor);
    if ((format & KAudioUnitBits) == 0) {
        return format;
    }
    return parsedDeviceIdVersion(*uri).value_or(2) == 3 ? KPluginFormatAudioUnitV3
                                                        : KPluginFormatAudioUnit;
}

// Returns the percent-decoded name, or empty when the identifier is invalid or the name does not
// decode.
std::string deviceIdName(const std::string& text) {
    const std::optional<ParsedDeviceId> uri = parseValid(text);
    if (!uri) {
        return {};
    }
    estd::optional<std::string> decoded =
        kestrun::string::percent_decode(splitDeviceIdPath(uri->path()).name);
    return decoded ? std::move(*decoded) : std::string();
}

// Checks only the scheme, not the path parts, before reading the version.
std::optional<std::int32_t> deviceIdVersion(const std::string& text) {
    const std::optional<ParsedDeviceId> uri = parseDeviceId(text);
    return uri ? parsedDeviceIdVersion(*uri) : std::nullopt;
}

std::optional<std::int32_t> parsedDeviceIdVersion(const ParsedDeviceId& uri) {
    const std::string_view text = deviceIdVersionText(uri);
    // A missing v item and an empty v value both give no version.
    if (text.empty()) {
        return std::nullopt;
    }
    return readWholeInt32(text);
}

DeviceIdQueryItems::iterator findDeviceIdQueryItem(const ParsedDeviceId& uri, const char* key) {
    const DeviceIdQueryItems items(uri);
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->key == key) {
            return it;
        }
    }
    return items.end();
}

std::string_view deviceIdQueryValue(const ParsedDeviceId& uri, const char* key) {
    const DeviceIdQueryItems::iterator it = findDeviceIdQueryItem(uri, key);
    // The end iterator is the default one, so an absent key gives an empty view. An empty value
    // looks the same.
    return it == DeviceIdQueryItems::iterator() ? std::string_view() : it->value;
}

std::string_view deviceIdVersionText(const ParsedDeviceId& uri) {
    return deviceIdQueryValue(uri, "v");
}

std::string_view deviceIdDisplayNameText(const ParsedDeviceId& uri) {
    return deviceIdQueryValue(uri, "n");
}

bool isPreliminaryDeviceId(const ParsedDeviceId& uri) {
    return findDeviceIdQueryItem(uri, "pre") != DeviceIdQueryItems::iterator();
}

// Keeps the scheme and the raw path, then re-adds only the display name for vst, the version for
// Audio Units above 2, and the pre flag, in that order. Everything else is dropped, so an au
// identifier with v=2 normalizes to one with no version. Invalid text gives empty.
std::string normalizeDeviceId(const std::string& text) {
    const std::optional<ParsedDeviceId> uri = parseValid(text);
    if (!uri) {
        return {};
    }
    kestrun::string::UriBuilder builder;
    builder.set_scheme(uri->scheme());
    builder.set_raw_path(uri->path());
    const std::int32_t format = pluginFormatFromVendor(splitDeviceIdPath(uri->path()).vendor);
    if (format == KPluginFormatVst) {
        const std::string_view displayName = deviceIdDisplayNameText(*uri);
        if (!displayName.empty()) {
            builder.add_raw_query_item("n", displayName);
        }
    }
    const std::optional<std::int32_t> version = parsedDeviceIdVersion(*uri);
    if (version && (format & KAudioUnitBits) != 0 && *version > 2) {
        builder.add_raw_query_item("v", std::to_string(*version));
    }
    if (isPreliminaryDeviceId(*uri)) {
        builder.add_raw_query_item("pre", {});
    }
    return builder.to_string();
}

// Compares whole path elements with .., not substrings, so an element such as a..b does not count.
bool hasParentElement(const kestrun::filesystem::path& p) {
    const kestrun::filesystem::path parent("..");
    for (const kestrun::filesystem::path& element : p) {
        if (element == parent) {
            return true;
        }
    }
    return false;
}

bool isContainedRelativePath(const kestrun::filesystem::path& p) {
    if (p.empty() || p.is_absolute() || hasParentElement(p)) {
        return false;
    }
    return !kestrun::filesystem::normalize(p).generic_string().starts_with('/');
}

// Accepts three forms: pack@ followed by a pack id, a colon and a relative path; app@ followed by
// a relative path; and abs@ followed by an absolute path. Anything else, or a form that fails its
// checks, gives a default PatchLocation.
PatchLocation parsePatchLocation(const std::string& name) {
    const std::string_view text(name);
    if (text.starts_with("pack@")) {
        if (text.size() > 6) {
            const std::size_t at = text.find('@');
            const std::size_t colon = text.find(':', at + 1);
            // The pack id must be non-empty, and still non-empty after percent-decoding, and the
            // text after the colon must be a contained relative path. For example,
            // pack@My%20Pack:Sounds/a.kop gives the pack My Pack and the path Sounds/a.kop.
            if (colon != std::string_view::npos && colon > at + 1) {
                estd::optional<std::string> packId =
                    kestrun::string::percent_decode(text.substr(at + 1, colon - at - 1));
                const std::string_view rest = text.substr(colon + 1);
                if (packId && !packId->empty() && !rest.empty()) {
                    kestrun::filesystem::path path(rest);
                    if (isContainedRelativePath(path)) {
                        return {PatchLocation::KPackFile, std::move(*packId), std::move(path)};
                    }
                }
            }
        }
        return {};
    }
    const bool relative = text.starts_with("app@");
    // Requires more than one character after the @ of app@ or abs@. app@ then needs a contained
    // relative path, and abs@ an absolute one.
    if ((relative || text.starts_with("abs@")) && text.size() > 5) {
        kestrun::filesystem::path path(text.substr(text.find('@') + 1));
        if (relative && isContainedRelativePath(path)) {
            return {PatchLocation::KRelativePath, {}, std::move(path)};
        }
        if (!relative && path.is_absolute()) {
            return {PatchLocation::KAbsolutePath, {}, std::move(path)};
        }
    }
    return {};
}

std::int32_t deviceIdSubtype(const std::string& text) {
    // Built once and compared exactly, so an identifier carrying any query item, such as n, does
    // not match.
    static const std::string drumGroup = std::string("device:kestrun:instr:") + KDrumGroupClassName;
    static const std::string instrumentShell =
        std::string("device:kestrun:instr:") + KOxelInstrumentClassName;
    static const std::string midiEffectShell =
        std::string("device:kestrun:midifx:") + KOxelMidiEffectClassName;
    static const std::string audioEffectShell =
        std::string("device:kestrun:audiofx:") + KOxelAudioEffectClassName;
    // These codes are the subtypes that the drum and Oxel sorting weights test for.
    if (text == drumGroup) {
        return SFourCC("drdp");
    }
    if (text == instrumentShell || text == midiEffectShell || text == audioEffectShell) {
        return SFourCC("oxSD");
    }
    return 0;
}

std::int32_t deviceTypeFromName(const std::string& text) {
    if (text == "Instrument") {
        return KDeviceTypeInstrument;
    }
    if (text == "Audio Effect") {
        return KDeviceTypeAudioEffect;
    }
    if (text == "Midi Effect") {
        return KDeviceTypeMidiEffect;
    }
    return KDeviceTypeUndefined;
}

} // namespace kestrun::velm_library
