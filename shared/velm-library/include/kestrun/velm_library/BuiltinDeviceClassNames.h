#pragma once
// Class names of built-in devices that code outside the built-in device table names directly.
// The file database compares identifiers built from them, so there is one spelling only.

namespace kestrun::velm_library {

inline constexpr char KDrumGroupClassName[] = "DrumGroupDevice";
inline constexpr char KInstrumentGroupClassName[] = "InstrumentGroupDevice";
inline constexpr char KOxelInstrumentClassName[] = "OxDeviceInstrument";
inline constexpr char KOxelAudioEffectClassName[] = "OxDeviceAudioEffect";
inline constexpr char KOxelMidiEffectClassName[] = "OxDeviceMidiEffect";

} // namespace kestrun::velm_library
