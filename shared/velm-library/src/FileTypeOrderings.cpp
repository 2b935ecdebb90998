/*
 * Looks up a constant table of file types by four-character code. Each row gives a short display
 * name, three sorting weights and a file kind. The drum and Oxel weights can be overridden by a
 * subtype, and short names left null in the table come from the subtype or the plug-in format.
 * Unknown codes get weight 99, an empty name or kind 0, with a warning logged. The two device
 * attribute codes skip that warning for weights and names but not for file kinds.
 */
#include <kestrun/velm_library/FileTypeOrderings.h>

#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/logging/LogLevel.h>
#include <kestrun/velm_library/DeviceId.h>
#include <quarnix/FourCC.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Casts to unsigned so that comparisons with the unsigned fileType and subtype parameters do not
// mix signs.
constexpr std::uint32_t Code(const char (&text)[5]) {
    return static_cast<std::uint32_t>(SFourCC(text));
}

struct FileTypeRow {
    std::int32_t code;
    // Null where the subtype or the plug-in format decides.
    const char* shortName;
    // sortingWeight_default reads defaultWeight, while the drum and Oxel variants read their own
    // column whenever no subtype override applies.
    std::int32_t defaultWeight;
    std::int32_t drumsWeight;
    std::int32_t oxelWeight;
    std::int32_t fileKind;
};

// FindRow searches these rows linearly, so row order does not affect lookups. If a code appeared
// twice, only the first row would be found.
constexpr FileTypeRow kRows[] = {
    {SFourCC("----"), "---", 20, 20, 20, 0},
    {SFourCC("aac-"), "MPEG4", 11, 11, 11, 8192},
    {SFourCC("aiff"), "AIFF", 11, 11, 11, 4},
    {SFourCC("appl"), "Application", 20, 20, 20, 0},
    {SFourCC("aupr"), "AU Preset", 11, 11, 11, 0x4000},
    {SFourCC("avi-"), "AVI", 11, 11, 11, 64},
    {SFourCC("back"), "Backup Folder", 10, 10, 10, 512},
    {SFourCC("bmp-"), "BMP", 20, 20, 20, 0},
    {SFourCC("bnd-"), "Band", 20, 20, 20, 0},
    {SFourCC("bwf-"), "BWave", 11, 11, 11, 4},
    {SFourCC("cidb"), "Index", 20, 20, 20, 0},
    {SFourCC("dfld"), "Device", 8, 8, 8, 256},
    {SFourCC("digv"), "DV", 11, 11, 11, 64},
    {SFourCC("dmp-"), "Dmp", 20, 20, 20, 0},
    {SFourCC("eflc"), "EFlac", 11, 11, 11, 4},
    {SFourCC("exs-"), "EXS", 11, 11, 11, 1},
    {SFourCC("fidb"), "Db", 20, 20, 20, 0},
    {SFourCC("flac"), "Flac", 11, 11, 11, 2048},
    {SFourCC("fldr"), "Folder", 10, 10, 10, 512},
    {SFourCC("gig-"), "Giga", 11, 11, 11, 1},
    {SFourCC("gzip"), "GZip", 20, 20, 20, 0},
    {SFourCC("ini-"), "INI", 20, 20, 20, 0},
    {SFourCC("isoi"), "ISO Image", 11, 11, 11, 1},
    {SFourCC("jpeg"), "JPEG", 11, 11, 11, 1024},
    {SFourCC("json"), "JSON", 20, 20, 20, 0},
    {SFourCC("kad-"), "Audio Dump", 20, 20, 20, 0},
    {SFourCC("kdg-"), "Rack Preset", 11, 11, 11, 32},
    {SFourCC("kdv-"), "Device Preset", 11, 11, 11, 32},
    {SFourCC("keyw"), "Keyword", 20, 20, 20, 0},
    {SFourCC("kgv-"), "Groove", 11, 11, 11, 8},
    {SFourCC("kms-"), "Kms", 11, 11, 11, 4},
    {SFourCC("kop-"), nullptr, 8, 11, 8, 16},
    {SFourCC("kpck"), "VelmPack", 20, 20, 20, 0},
    {SFourCC("kppc"), "PluginConfig", 11, 11, 11, 1},
    {SFourCC("ksd-"), "Ksd", 20, 20, 20, 0},
    {SFourCC("kvc-"), nullptr, 11, 11, 11, 2},
    {SFourCC("kvn-"), "Velm Set", 11, 11, 11, 1},
    {SFourCC("kvnb"), "Velm Set Bundle", 11, 11, 11, 1},
    {SFourCC("kvs-"), nullptr, 11, 11, 11, 1},
    {SFourCC("lang"), "Lng", 20, 20, 20, 0},
    {SFourCC("lfld"), "VelmPack", 10, 10, 10, 512},
    {SFourCC("lock"), "Lock", 20, 20, 20, 0},
    {SFourCC("log-"), "Log", 20, 20, 20, 0},
    {SFourCC("midi"), "MIDI", 11, 11, 11, 1},
    {SFourCC("mp3-"), "MP3", 11, 11, 11, 2048},
    {SFourCC("mp4-"), "MPEG4", 11, 11, 11, 64},
    {SFourCC("mp7-"), "Mp7", 11, 11, 11, 4},
    {SFourCC("mpg-"), "MPEG", 11, 11, 11, 64},
    {SFourCC("ksi-"), "Ksi", 11, 11, 11, 1},
    {SFourCC("oggv"), "Ogg", 11, 11, 11, 2048},
    {SFourCC("pack"), "Velm Pack", 11, 11, 11, 1},
    {SFourCC("pcx-"), "PCX", 11, 11, 11, 0},
    {SFourCC("pfld"), "Project", 10, 10, 10, 512},
    {SFourCC("plug"), nullptr, 8, 14, 14, 0x8000},
    {SFourCC("png-"), "PNG", 11, 11, 11, 1024},
    {SFourCC("pref"), "Prefs", 20, 20, 20, 0},
    {SFourCC("pysc"), "Script", 20, 20, 20, 0},
    {SFourCC("qtmv"), "Mov", 11, 11, 11, 64},
    {SFourCC("rex-"), "Rex", 11, 11, 11, 128},
    {SFourCC("rex1"), "Rex", 11, 11, 11, 128},
    {SFourCC("scl-"), "Scala", 11, 11, 11, 1},
    {SFourCC("sd2-"), "SD2", 11, 11, 11, 4},
    {SFourCC("sfnt"), "SF", 11, 11, 11, 1},
    {SFourCC("skin"), "Theme", 11, 11, 11, 0},
    {SFourCC("text"), "Text", 20, 20, 20, 0},
    {SFourCC("tiff"), "TIFF", 11, 11, 11, 0},
    {SFourCC("timg"), "Toast", 11, 11, 11, 1},
    {SFourCC("tmpl"), "Templates", 10, 10, 10, 512},
    {SFourCC("upck"), "VelmPack", 20, 20, 20, 0},
    {SFourCC("vst3"), "VST3 Preset", 11, 11, 11, 0x4000},
    {SFourCC("vstb"), "VST Bank", 20, 20, 20, 0},
    {SFourCC("vstp"), "VST Program", 20, 20, 20, 0},
    {SFourCC("wav-"), "Wave", 11, 11, 11, 4},
    {SFourCC("wavp"), "WavPack", 11, 11, 11, 4},
    {SFourCC("wma-"), "WMA", 11, 11, 11, 4096},
    {SFourCC("wmv-"), "WMV", 11, 11, 11, 64},
    {SFourCC("wvdb"), "KRD", 20, 20, 20, 0},
    {SFourCC("xml-"), "XML", 20, 20, 20, 0},
    {SFourCC("xmp-"), "XMP", 20, 20, 20, 0},
    {SFourCC("zipf"), "ZIP", 20, 20, 20, 0},
};

// Higher than any weight in the table, whose largest is 20.
constexpr std::int32_t KUnknownWeight = 99;

// Row codes are stored signed and are compared here as unsigned.
const FileTypeRow* FindRow(std::uint32_t fileType) {
    const auto it = std::find_if(std::begin(kRows), std::end(kRows), [&](const FileTypeRow& row) {
        return static_cast<std::uint32_t>(row.code) == fileType;
    });
    return it == std::end(kRows) ? nullptr : it;
}

// Known to the weights and the short names, though not to the file kinds.
bool IsDeviceAttributeCode(std::uint32_t fileType) {
    return fileType == Code("dvar") || fileType == Code("dvty");
}

// Logs the numeric code, not its four characters.
void LogUnknown(std::uint32_t fileType) {
    using namespace kestrun::logging;
    KESTRUN_LOG_DEFAULT(LogLevel::warn) << "Unknown file typeId: " << fileType;
}

// The row's weight through `weight`, 99 for the device attribute codes, else the logged
// fallback.
template <typename Weight>
std::int32_t WeightOf(std::uint32_t fileType, Weight weight) {
    if (const FileTypeRow* row = FindRow(fileType)) {
        return weight(*row);
    }
    // Example: dvar gets 99 without a log line, while an unlisted code gets 99 and a warning.
    if (!IsDeviceAttributeCode(fileType)) {
        LogUnknown(fileType);
    }
    return KUnknownWeight;
}

// The two Audio Unit formats get separate names here, although they share one vendor word in
// device identifiers.
const char* PluginShortName(std::int32_t pluginFormat) {
    using namespace kestrun::velm_library;
    switch (pluginFormat) {
    case KPluginFormatBuiltin:
        return "Device";
    case KPluginFormatO4V:
        return "Oxel Device";
    case KPluginFormatAudioUnit:
        return "AUv2";
    case KPluginFormatVst:
        return "VST";
    case KPluginFormatVst3:
        return "VST3";
    case KPluginFormatAudioUnitV3:
        return "AUv3";
    default:
        return "Plugin";
    }
}

} // namespace

std::int32_t sortingWeight_default(std::uint32_t fileType) {
    return WeightOf(fileType, [](const FileTypeRow& row) { return row.defaultWeight; });
}

std::int32_t sortingWeight_drumsLabel(std::uint32_t fileType, std::uint32_t subtype) {
    return WeightOf(fileType, [&](const FileTypeRow& row) {
        // With subtype drdp, kdg- gets 7 and dfld gets 6, instead of their table weights of 11 and
        // 8. Other types and other subtypes use drumsWeight, so kop- gets 11 here against 8 by
        // default.
        if (subtype == Code("drdp")) {
            if (fileType == Code("kdg-")) {
                return 7;
            }
            if (fileType == Code("dfld")) {
                return 6;
            }
        }
        return row.drumsWeight;
    });
}

std::int32_t sortingWeight_oxelLabel(std::uint32_t fileType, std::uint32_t subtype) {
    return WeightOf(fileType, [&](const FileTypeRow& row) {
        // With subtype oxSD, both kop- and dfld get 7 instead of 8. plug gets its oxelWeight of 14
        // whatever the subtype.
        if (subtype == Code("oxSD") && (fileType == Code("kop-") || fileType == Code("dfld"))) {
            return 7;
        }
        return row.oxelWeight;
    });
}

const char* fileTypeShortName(std::uint32_t fileType, std::uint32_t subtype,
                              std::int32_t pluginFormat) {
    const FileTypeRow* row = FindRow(fileType);
    if (!row) {
        if (!IsDeviceAttributeCode(fileType)) {
            LogUnknown(fileType);
        }
        return "";
    }
    // A row with a name ignores the subtype and the plug-in format entirely.
    if (row->shortName) {
        return row->shortName;
    }
    // Example: kvc- with subtype kvcA gives Audio Clip, kvcM gives MIDI Clip, and any other
    // subtype gives Clip.
    if (fileType == Code("kvc-")) {
        return subtype == Code("kvcA")   ? "Audio Clip"
               : subtype == Code("kvcM") ? "MIDI Clip"
                                         : "Clip";
    }
    if (fileType == Code("kvs-")) {
        return subtype == Code("kvsB") ? "Backup Velm Set" : "Velm Set";
    }
    if (fileType == Code("kop-")) {
        return subtype == Code("oxMG")   ? "Oxel MIDI Generator"
               : subtype == Code("oxMT") ? "Oxel MIDI Transformation"
                                         : "Oxel Device";
    }
    // Among the null-name rows only plug reaches this point, so its name comes from the format.
    // For example, KPluginFormatVst3 gives VST3 and an unlisted format gives Plugin.
    return PluginShortName(pluginFormat);
}

std::int32_t fileKindForFileType(std::uint32_t fileType) {
    if (const FileTypeRow* row = FindRow(fileType)) {
        return row->fileKind;
    }
    // Unlike the weight and name lookups, this one logs for the device attribute codes too.
    LogUnknown(fileType);
    return 0;
}
