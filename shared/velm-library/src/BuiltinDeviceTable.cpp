/*
 * Maps built-in device class names to a kind, a display name and type aliases, built once on first
 * use. Lookups by class name fall back to kind 0 or to the class name itself. DeviceIdOf turns a
 * device into a device identifier through makeDeviceId, and EntryForDeviceId goes back through
 * deviceIdName.
 */
#include <kestrun/velm_library/BuiltinDeviceTable.h>

#include <kestrun/velm_library/BuiltinDeviceClassNames.h>
#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/LibraryLabels.h>

#include <optional>
#include <string>
#include <utility>

BuiltinDeviceEntry::BuiltinDeviceEntry(std::int32_t kind, const char* displayName,
                                       const std::vector<TString>& typeAliases)
    : kind(kind), displayName(displayName), typeAliases(typeAliases) {}

BuiltinDeviceEntry::BuiltinDeviceEntry(std::int32_t kind, const TString& displayName,
                                       const std::vector<TString>& typeAliases)
    : kind(kind), displayName(displayName), typeAliases(typeAliases) {}

namespace {

// Templated so the display name may be a C string or a TString, matching the two entry
// constructors.
template <typename DisplayName>
std::pair<TString, BuiltinDeviceEntry> Row(const char* className, std::int32_t kind,
                                           const DisplayName& displayName,
                                           const std::vector<TString>& typeAliases) {
    return {TString(className), BuiltinDeviceEntry(kind, displayName, typeAliases)};
}

using namespace kestrun::velm_library;

// Rows "<prefix>01" to "<prefix><count>" of one kind: the first `titled` are shown as
// "<title> NN", the others under their class name.
void AddNumberedRows(BuiltinDeviceTable::Map& map, const char* prefix, std::int32_t kind, int count,
                     const char* title, int titled) {
    for (int n = 1; n <= count; ++n) {
        // Pads to two digits: n 7 gives 07, and n 15 gives 15.
        const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
        const std::string className = prefix + number;
        // For AudioFx with titled 39, row 7 shows Audio Fx 07 while row 40 shows AudioFx40. MidiFx
        // passes 0, so every one of its rows shows its class name.
        const std::string shown = n <= titled ? title + (" " + number) : className;
        // emplace keeps an existing entry with the same class name rather than replacing it.
        map.emplace(TString::FromUtf8(className), BuiltinDeviceEntry(kind, shown.c_str(), {}));
    }
}

// Beside the five rows that other code names, a row is named by its kind and a number.
BuiltinDeviceTable::Map BuildRows() {
    BuiltinDeviceTable::Map map;
    for (const auto& row : {
             Row(KDrumGroupClassName, 1, KThumpKitName(), {}),
             Row(KInstrumentGroupClassName, 1, KInstrumentGroupDisplayName(), {}),
             Row(KOxelInstrumentClassName, 1, KOxelInstrumentName(), {}),
             Row(KOxelAudioEffectClassName, 2, KOxelAudioEffectName(), {}),
             Row(KOxelMidiEffectClassName, 4, KOxelMidiEffectName(), {}),
         }) {
        map.insert(row);
    }
    AddNumberedRows(map, "Instr", 1, 15, "Instrument", 15);
    AddNumberedRows(map, "AudioFx", 2, 58, "Audio Fx", 39);
    AddNumberedRows(map, "MidiFx", 4, 15, "", 0);
    // at() relies on these rows having been added by AddNumberedRows just above, and throws if a
    // row is absent.
    map.at(TString("Instr01")).typeAliases = {TString("Ins One"), TString("Instrument One")};
    map.at(TString("AudioFx01")).typeAliases = {TString("Afx One"), TString("Effect One")};
    return map;
}

} // namespace

const BuiltinDeviceTable::Map& BuiltinDeviceTable::Rows() {
    // A function-local static, so the map is built on the first call and reused afterwards.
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
    // An empty display name or an unknown class falls back to the class name.
    if (entry && entry->displayName.Length() > 0) {
        return entry->displayName.ToStdString();
    }
    return className.ToStdString();
}

// Uses vendor kestrun, with the kind and display name from the table and no version query item.
std::string BuiltinDeviceTable::DeviceIdOf(const TBuiltinDevice& device) {
    return kestrun::velm_library::makeDeviceId("kestrun", device.className.ToStdString(),
                                               KindOf(device.className),
                                               DisplayNameOf(device.className), std::nullopt);
}

const BuiltinDeviceEntry* BuiltinDeviceTable::EntryForDeviceId(const std::string& deviceId) {
    const std::string name = kestrun::velm_library::deviceIdName(deviceId);
    // deviceIdName returns empty for an invalid or undecodable identifier, and that is treated as
    // no entry.
    if (name.empty()) {
        return nullptr;
    }
    return EntryForClassName(TString::FromUtf8(name));
}

const std::vector<TString>& BuiltinDeviceTable::TypeAliasesOfDeviceId(const std::string& deviceId) {
    if (const BuiltinDeviceEntry* entry = EntryForDeviceId(deviceId)) {
        return entry->typeAliases;
    }
    // A static empty vector, so the returned reference stays valid for unknown identifiers.
    static const std::vector<TString> none;
    return none;
}
