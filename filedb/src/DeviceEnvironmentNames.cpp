/*
 * Maps a numeric device type to one of three kind names, and maps a kind name back to the
 * normalized id of its built-in shell device. Each shell device id is looked up once per kind and
 * then cached.
 */
#include <filedb/DeviceEnvironmentNames.h>

#include <kestrun/velm_library/BuiltinDeviceClassNames.h>
#include <kestrun/velm_library/BuiltinDeviceTable.h>
#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/LibraryLabels.h>

namespace {

// Looks the class up in the built-in device table, then normalizes the id before converting it to
// a TString.
TString ShellDeviceId(const char* className) {
    const std::string id = BuiltinDeviceTable::DeviceIdOf(TBuiltinDevice(TString(className)));
    return TString::FromUtf8(kestrun::velm_library::normalizeDeviceId(id));
}

} // namespace

// Only the values 1, 2 and 4 are mapped. Any other value, including a combination such as 3, gives
// an empty string.
TString SO4VDeviceKindName(std::int32_t deviceType) {
    switch (deviceType) {
    case 1:
        return KOxelInstrumentName();
    case 2:
        return KOxelAudioEffectName();
    case 4:
        return KOxelMidiEffectName();
    default:
        return TString();
    }
}

// Each id is computed the first time its kind is asked for and kept in a function-local static. An
// unrecognised kind name returns an empty string.
TString SO4VShellDeviceId(const TString& kindName) {
    using namespace kestrun::velm_library;
    if (kindName == KOxelInstrumentName()) {
        static const TString id = ShellDeviceId(KOxelInstrumentClassName);
        return id;
    }
    if (kindName == KOxelAudioEffectName()) {
        static const TString id = ShellDeviceId(KOxelAudioEffectClassName);
        return id;
    }
    if (kindName == KOxelMidiEffectName()) {
        static const TString id = ShellDeviceId(KOxelMidiEffectClassName);
        return id;
    }
    return TString();
}
