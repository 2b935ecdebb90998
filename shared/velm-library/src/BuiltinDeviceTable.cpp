#include <kestrun/velm_library/BuiltinDeviceTable.h>

#include <kestrun/velm_library/BuiltinDeviceClassNames.h>
#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/LibraryLabels.h>

#include <optional>
#include <utility>

BuiltinDeviceEntry::BuiltinDeviceEntry(std::int32_t kind, const char* displayName,
                                       const std::vector<TString>& typeAliases)
    : kind(kind), displayName(displayName), typeAliases(typeAliases) {}

BuiltinDeviceEntry::BuiltinDeviceEntry(std::int32_t kind, const TString& displayName,
                                       const std::vector<TString>& typeAliases)
    : kind(kind), displayName(displayName), typeAliases(typeAliases) {}

namespace {

template <typename DisplayName>
std::pair<TString, BuiltinDeviceEntry> Row(const char* className, std::int32_t kind,
                                           const DisplayName& displayName,
                                           const std::vector<TString>& typeAliases) {
    return {TString(className), BuiltinDeviceEntry(kind, displayName, typeAliases)};
}

using namespace kestrun::velm_library;

// Beside the five rows that other code names, a row is named by its kind and a number.
BuiltinDeviceTable::Map BuildRows() {
    const std::pair<TString, BuiltinDeviceEntry> rows[] = {
        Row(KDrumGroupClassName, 1, KThumpKitName(), {}),
        Row(KInstrumentGroupClassName, 1, KInstrumentGroupDisplayName(), {}),
        Row(KOxelInstrumentClassName, 1, KOxelInstrumentName(), {}),
        Row("Instr01", 1, "Instrument 01", {TString("Ins One"), TString("Instrument One")}),
        Row("Instr02", 1, "Instrument 02", {}),
        Row("Instr03", 1, "Instrument 03", {}),
        Row("Instr04", 1, "Instrument 04", {}),
        Row("Instr05", 1, "Instrument 05", {}),
        Row("Instr06", 1, "Instrument 06", {}),
        Row("Instr07", 1, "Instrument 07", {}),
        Row("Instr08", 1, "Instrument 08", {}),
        Row("Instr09", 1, "Instrument 09", {}),
        Row("Instr10", 1, "Instrument 10", {}),
        Row("Instr11", 1, "Instrument 11", {}),
        Row("Instr12", 1, "Instrument 12", {}),
        Row("Instr13", 1, "Instrument 13", {}),
        Row("Instr14", 1, "Instrument 14", {}),
        Row("Instr15", 1, "Instrument 15", {}),
        Row(KOxelAudioEffectClassName, 2, KOxelAudioEffectName(), {}),
        Row("AudioFx01", 2, "Audio Fx 01", {TString("Afx One"), TString("Effect One")}),
        Row("AudioFx02", 2, "Audio Fx 02", {}),
        Row("AudioFx03", 2, "Audio Fx 03", {}),
        Row("AudioFx04", 2, "Audio Fx 04", {}),
        Row("AudioFx05", 2, "Audio Fx 05", {}),
        Row("AudioFx06", 2, "Audio Fx 06", {}),
        Row("AudioFx07", 2, "Audio Fx 07", {}),
        Row("AudioFx08", 2, "Audio Fx 08", {}),
        Row("AudioFx09", 2, "Audio Fx 09", {}),
        Row("AudioFx10", 2, "Audio Fx 10", {}),
        Row("AudioFx11", 2, "Audio Fx 11", {}),
        Row("AudioFx12", 2, "Audio Fx 12", {}),
        Row("AudioFx13", 2, "Audio Fx 13", {}),
        Row("AudioFx14", 2, "Audio Fx 14", {}),
        Row("AudioFx15", 2, "Audio Fx 15", {}),
        Row("AudioFx16", 2, "Audio Fx 16", {}),
        Row("AudioFx17", 2, "Audio Fx 17", {}),
        Row("AudioFx18", 2, "Audio Fx 18", {}),
        Row("AudioFx19", 2, "Audio Fx 19", {}),
        Row("AudioFx20", 2, "Audio Fx 20", {}),
        Row("AudioFx21", 2, "Audio Fx 21", {}),
        Row("AudioFx22", 2, "Audio Fx 22", {}),
        Row("AudioFx23", 2, "Audio Fx 23", {}),
        Row("AudioFx24", 2, "Audio Fx 24", {}),
        Row("AudioFx25", 2, "Audio Fx 25", {}),
        Row("AudioFx26", 2, "Audio Fx 26", {}),
        Row("AudioFx27", 2, "Audio Fx 27", {}),
        Row("AudioFx28", 2, "Audio Fx 28", {}),
        Row("AudioFx29", 2, "Audio Fx 29", {}),
        Row("AudioFx30", 2, "Audio Fx 30", {}),
        Row("AudioFx31", 2, "Audio Fx 31", {}),
        Row("AudioFx32", 2, "Audio Fx 32", {}),
        Row("AudioFx33", 2, "Audio Fx 33", {}),
        Row("AudioFx34", 2, "Audio Fx 34", {}),
        Row("AudioFx35", 2, "Audio Fx 35", {}),
        Row("AudioFx36", 2, "Audio Fx 36", {}),
        Row("AudioFx37", 2, "Audio Fx 37", {}),
        Row("AudioFx38", 2, "Audio Fx 38", {}),
        Row("AudioFx39", 2, "Audio Fx 39", {}),
        Row("AudioFx40", 2, "AudioFx40", {}),
        Row("AudioFx41", 2, "AudioFx41", {}),
        Row("AudioFx42", 2, "AudioFx42", {}),
        Row("AudioFx43", 2, "AudioFx43", {}),
        Row("AudioFx44", 2, "AudioFx44", {}),
        Row("AudioFx45", 2, "AudioFx45", {}),
        Row("AudioFx46", 2, "AudioFx46", {}),
        Row("AudioFx47", 2, "AudioFx47", {}),
        Row("AudioFx48", 2, "AudioFx48", {}),
        Row("AudioFx49", 2, "AudioFx49", {}),
        Row("AudioFx50", 2, "AudioFx50", {}),
        Row("AudioFx51", 2, "AudioFx51", {}),
        Row("AudioFx52", 2, "AudioFx52", {}),
        Row("AudioFx53", 2, "AudioFx53", {}),
        Row("AudioFx54", 2, "AudioFx54", {}),
        Row("AudioFx55", 2, "AudioFx55", {}),
        Row("AudioFx56", 2, "AudioFx56", {}),
        Row("AudioFx57", 2, "AudioFx57", {}),
        Row("AudioFx58", 2, "AudioFx58", {}),
        Row(KOxelMidiEffectClassName, 4, KOxelMidiEffectName(), {}),
        Row("MidiFx01", 4, "MidiFx01", {}),
        Row("MidiFx02", 4, "MidiFx02", {}),
        Row("MidiFx03", 4, "MidiFx03", {}),
        Row("MidiFx04", 4, "MidiFx04", {}),
        Row("MidiFx05", 4, "MidiFx05", {}),
        Row("MidiFx06", 4, "MidiFx06", {}),
        Row("MidiFx07", 4, "MidiFx07", {}),
        Row("MidiFx08", 4, "MidiFx08", {}),
        Row("MidiFx09", 4, "MidiFx09", {}),
        Row("MidiFx10", 4, "MidiFx10", {}),
        Row("MidiFx11", 4, "MidiFx11", {}),
        Row("MidiFx12", 4, "MidiFx12", {}),
        Row("MidiFx13", 4, "MidiFx13", {}),
        Row("MidiFx14", 4, "MidiFx14", {}),
        Row("MidiFx15", 4, "MidiFx15", {}),
    };
    BuiltinDeviceTable::Map map;
    for (const auto& row : rows) {
        map.insert(row);
    }
    return map;
}

} // namespace

const BuiltinDeviceTable::Map& BuiltinDeviceTable::Rows() {
    static const Map map = BuildRows();
    return map;
}

const BuiltinDeviceEntry* BuiltinDeviceTable::EntryForClassName(const TString& className) {
    const Map& map = Rows();
    const auto it = map.find(className);
    return it == map.end() ? nullptr : &it->second;
}

std::int32_t BuiltinDeviceTable::KindOf(const TString& className) {
    const BuiltinDeviceEntry* entry = EntryForClassName(className);
    return entry ? entry->kind : 0;
}

std::string BuiltinDeviceTable::DisplayNameOf(const TString& className) {
    const BuiltinDeviceEntry* entry = EntryForClassName(className);
    if (entry && entry->displayName.Length() > 0) {
        return entry->displayName.ToStdString();
    }
    return className.ToStdString();
}

std::string BuiltinDeviceTable::DeviceIdOf(const TBuiltinDevice& device) {
    return kestrun::velm_library::makeDeviceId("kestrun", device.className.ToStdString(),
                                               KindOf(device.className),
                                               DisplayNameOf(device.className), std::nullopt);
}

const BuiltinDeviceEntry* BuiltinDeviceTable::EntryForDeviceId(const std::string& deviceId) {
    const std::string name = kestrun::velm_library::deviceIdName(deviceId);
    if (name.empty()) {
        return nullptr;
    }
    return EntryForClassName(TString::FromUtf8(name));
}

const std::vector<TString>& BuiltinDeviceTable::TypeAliasesOfDeviceId(const std::string& deviceId) {
    if (const BuiltinDeviceEntry* entry = EntryForDeviceId(deviceId)) {
        return entry->typeAliases;
    }
    static const std::vector<TString> none;
    return none;
}
