/*
 * Turns a file's optional metadata into the derived columns stored with it: device type, device id
 * with its architecture from devicePluginFormat, visibility mask and subtype. Without metadata the
 * columns keep their defaults. Several keys can set the subtype; they are checked in a fixed order
 * and the last one that applies wins.
 */
#include <filedb/TDerivedFileColumns.h>

#include <kestrun/velm_library/DeviceId.h>

#include <quarnix/FourCC.h>

#include <set>
#include <string>

namespace {

using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;

constexpr auto KDeviceTypeKey = makeMetadataKeyId("DvTy");
constexpr auto KDeviceIdKey = makeMetadataKeyId("DvId");
constexpr auto KContainedDeviceIdKey = makeMetadataKeyId("DvCI");
constexpr auto KFolderHiddenInBrowseKey = makeMetadataKeyId("FoHC");
constexpr auto KDocumentIsBackupKey = makeMetadataKeyId("DoBc");
constexpr auto KClipTypeKey = makeMetadataKeyId("clty");
constexpr auto KPatchTypeKey = makeMetadataKeyId("OxTy");

constexpr char KInstrumentGroupDeviceId[] = "device:kestrun:instr:InstrumentGroupDevice";
constexpr char KDrumGroupDeviceId[] = "device:kestrun:instr:DrumGroupDevice";

// Unknown texts give 0; the caller calls this only for a non-empty device type text.
std::int32_t DeviceTypeOfText(const std::string& text) {
    if (text == "Instrument") {
        return 1;
    }
    if (text == "Midi Effect") {
        return 4;
    }
    if (text == "Audio Effect") {
        return 2;
    }
    return 0;
}

bool IsHostedDeviceShell(const std::string& id) {
    return id == "device:kestrun:instr:OxDeviceInstrument" ||
           id == "device:kestrun:midifx:OxDeviceMidiEffect" ||
           id == "device:kestrun:audiofx:OxDeviceAudioEffect";
}

// The smallest integer value of the key, when it has one.
const std::int64_t* FirstInteger(const Metadata& metadata,
                                 kestrun::velm_library::MetadataKeyId key) {
    // The values come back as an ordered set, so its first element is the smallest.
    const std::set<std::int64_t>& values = metadata.values<std::int64_t>(key);
    return values.empty() ? nullptr : &*values.begin();
}

} // namespace

TDerivedFileColumns
DeriveFileColumnsFromMetadata(const std::optional<kestrun::velm_library::Metadata>& metadata) {
    TDerivedFileColumns columns;
    if (!metadata) {
        return columns;
    }
    const Metadata& md = *metadata;

    const std::string deviceType = md.firstValueOr(KDeviceTypeKey, std::string());
    if (!deviceType.empty()) {
        columns.deviceType = DeviceTypeOfText(deviceType);
    }

    const std::string deviceId = md.firstValueOr(KDeviceIdKey, std::string());
    if (!deviceId.empty()) {
        columns.deviceId = TString::FromUtf8(deviceId);
        columns.deviceArchitecture = kestrun::velm_library::devicePluginFormat(deviceId);
        // An instrument group gets "tkdp" only when it contains a drum group; a drum group always
        // gets it.
        if (deviceId == KInstrumentGroupDeviceId) {
            if (md.values<std::string>(KContainedDeviceIdKey).contains(KDrumGroupDeviceId)) {
                columns.subtype = SFourCC("tkdp");
            }
        } else if (deviceId == KDrumGroupDeviceId) {
            columns.subtype = SFourCC("tkdp");
        } else if (IsHostedDeviceShell(deviceId)) {
            columns.subtype = SFourCC("oxSD");
        }
    }

    // Only a non-zero smallest value counts; a key without integer values leaves the mask
    // unchanged.
    if (const std::int64_t* hidden = FirstInteger(md, KFolderHiddenInBrowseKey);
        hidden != nullptr && *hidden != 0) {
        columns.visibilityMask = -2;
    }
    if (const std::int64_t* backup = FirstInteger(md, KDocumentIsBackupKey);
        backup != nullptr && *backup != 0) {
        // Overrides the device subtype: a drum group device marked as backup ends with "kvsB".
        columns.subtype = SFourCC("kvsB");
    }
    // Clip types other than 2 and 4 leave the subtype as it was.
    if (const std::int64_t* clipType = FirstInteger(md, KClipTypeKey)) {
        if (*clipType == 2) {
            columns.subtype = SFourCC("kvcA");
        } else if (*clipType == 4) {
            columns.subtype = SFourCC("kvcM");
        }
    }
    // Checked last, so a matching patch type wins over every subtype set above; a missing key
    // gives the empty text, which matches neither.
    const std::string patchType = md.firstValueOr(KPatchTypeKey, std::string());
    if (patchType == "Oxel Note Transformation") {
        columns.subtype = SFourCC("oxMT");
    } else if (patchType == "Oxel Note Generator") {
        columns.subtype = SFourCC("oxMG");
    }
    return columns;
}
