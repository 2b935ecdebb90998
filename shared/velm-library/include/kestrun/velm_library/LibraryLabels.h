#pragma once
// The fixed texts the library browser shows device kinds and device groups under, and the
// product id of the core library's pack. Each is built on first use and lives until exit.

#include <core/TString.h>

#include <cstdint>

// The device kinds. Kind 4 is "Midi Effect"; the hosted environment's text is "Oxel MIDI Effect".
const TString& KInstrumentName();
const TString& KAudioEffectName();
const TString& KMidiEffectName();
// The hosted device environment's three device kinds.
const TString& KOxelInstrumentName();
const TString& KOxelAudioEffectName();
const TString& KOxelMidiEffectName();
// Display names of the built-in drum-group instrument and instrument group.
const TString& KThumpKitName();
const TString& KInstrumentGroupDisplayName();
const TString& KDrumHitsName();
// The value of the core library pack's "pack-unique-id".
const TString& KCoreLibraryProductId();

// The schema version of the file database.
std::int32_t currentFileDatabaseVersion();
