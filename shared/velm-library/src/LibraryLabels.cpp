/*
 * Provides fixed display labels and a product id as TStrings, plus the current file database
 * version number. Each label is a function-local static, built on its first call and shared by
 * reference afterwards.
 */
#include <kestrun/velm_library/LibraryLabels.h>

// A function-local static is built on first use, so even a caller running during another file's
// static initialization gets a constructed string.
const TString& KInstrumentName() {
    static const TString text("Instrument");
    return text;
}

const TString& KAudioEffectName() {
    static const TString text("Audio Effect");
    return text;
}

const TString& KMidiEffectName() {
    static const TString text("Midi Effect");
    return text;
}

const TString& KOxelInstrumentName() {
    static const TString text("Oxel Instrument");
    return text;
}

const TString& KOxelAudioEffectName() {
    static const TString text("Oxel Audio Effect");
    return text;
}

const TString& KOxelMidiEffectName() {
    static const TString text("Oxel MIDI Effect");
    return text;
}

const TString& KThumpKitName() {
    static const TString text("Thumpkit");
    return text;
}

const TString& KInstrumentGroupDisplayName() {
    static const TString text("Instrument Group");
    return text;
}

const TString& KDrumHitsName() {
    static const TString text("Drum Hits");
    return text;
}

const TString& KCoreLibraryProductId() {
    static const TString text(u"packs.kestrun.net/corelibrary/0");
    return text;
}

std::int32_t currentFileDatabaseVersion() {
    return 1218;
}
