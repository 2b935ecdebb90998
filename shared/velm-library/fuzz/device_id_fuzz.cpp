// Device identifiers from outside (preset files, the plug-in database): parsed, validated,
// read, canonicalised, and their NAME taken as a patch location. The canonical form is a
// fixed point, and an identifier built from the input's pieces reads back its name.

#include <kestrun/velm_library/DeviceId.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kv = kestrun::velm_library;

namespace {

void ReadParsed(const kv::ParsedDeviceId& uri) {
    const kv::DeviceIdParts parts = kv::splitDeviceIdPath(uri.path());
    kv::isValidDeviceIdParts(parts);
    kv::pluginFormatFromVendor(parts.vendor);
    for (const kv::DeviceIdQueryItems::Item& item : kv::DeviceIdQueryItems(uri)) {
        (void)item.key.size();
        (void)item.value.size();
    }
    kv::parsedDeviceIdVersion(uri);
    kv::deviceIdDisplayNameText(uri);
    kv::isPreliminaryDeviceId(uri);
}

void ReadLocation(const std::string& name) {
    const kv::PatchLocation location = kv::parsePatchLocation(name);
    if (location.kind == kv::PatchLocation::KAbsolutePath) {
        kv::makePatchDeviceId(location.path, kv::KDeviceTypeAudioEffect);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const std::optional<kv::ParsedDeviceId> uri = kv::parseDeviceId(text)) {
        ReadParsed(*uri);
    }
    kv::devicePluginFormat(text);
    kv::deviceIdVersion(text);
    kv::deviceIdSubtype(text);
    kv::deviceTypeFromName(text);
    const std::string name = kv::deviceIdName(text);
    ReadLocation(name);
    ReadLocation(text);
    kv::hasParentElement(kestrun::filesystem::path(text));
    kv::isContainedRelativePath(kestrun::filesystem::path(text));

    const std::string normalized = kv::normalizeDeviceId(text);
    if (!normalized.empty() && kv::normalizeDeviceId(normalized) != normalized) {
        std::abort();
    }

    // The input's pieces, split at NUL bytes, as the vendor, name and display name of a new
    // identifier.
    const std::string_view pieces(text);
    const std::size_t first = pieces.find('\0');
    if (first != std::string_view::npos) {
        const std::size_t second = pieces.find('\0', first + 1);
        const std::string vendor(pieces.substr(0, first));
        const std::string deviceName(pieces.substr(first + 1, second - first - 1));
        const std::string displayName(second == std::string_view::npos ? std::string_view()
                                                                       : pieces.substr(second + 1));
        const std::int32_t kind = static_cast<std::int32_t>(vendor.size() % 5);
        const std::string built =
            kv::makeDeviceId(vendor, deviceName, kind, displayName, std::int32_t(size));
        kv::normalizeDeviceId(built);
        kv::makeDeviceIdForFormat(kind * 8, deviceName, kind, displayName, std::nullopt);
        // Built with a plain vendor and kind, the name reads back as it was given.
        const std::string plain =
            kv::makeDeviceId("kestrun", deviceName, kv::KDeviceTypeInstrument, displayName, 3);
        if (!deviceName.empty() && deviceName.find('\0') == std::string::npos &&
            kv::deviceIdName(plain) != deviceName) {
            std::abort();
        }
    }
    return 0;
}
