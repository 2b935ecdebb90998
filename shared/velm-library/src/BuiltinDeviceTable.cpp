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

BuiltinDeviceTable::Map BuildRows() {
    const std::pair<TString, BuiltinDeviceEntry> rows[] = {
        Row(KDrumGroupClassName, 1, KThumpKitName(), {}),
        Row(KInstrumentGroupClassName, 1, KInstrumentGroupDisplayName(), {}),
        Row(KOxelInstrumentClassName, 1, KOxelInstrumentName(), {}),
        Row("SamplePlayer", 1, "Sample Player", {}),
        Row("MultiSampler", 1, "Multi Sampler", {}),
        Row("WavetableSynth", 1, "Wavetable", {}),
        Row("AnalogSynth", 1, "Analog", {}),
        Row("FmSynth", 1, "FM Synth", {}),
        Row("StringModel", 1, "String Model", {}),
        Row("ElectricPiano", 1, "Electric Piano", {}),
        Row("TonePercussion", 1, "Tone Percussion", {}),
        Row("GranularSynth", 1, "Granular", {}),
        Row("DrumSampler", 1, "Drum Sampler", {}),
        Row("BassMachine", 1, "Bass Machine", {}),
        Row("PadMachine", 1, "Pad Machine", {}),
        Row("NoiseSynth", 1, "Noise Synth", {}),
        Row("OrganModel", 1, "Organ Model", {}),
        Row("ExternalInstrument", 1, "External Instrument", {}),
        Row(KOxelAudioEffectClassName, 2, KOxelAudioEffectName(), {}),
        Row("AudioEffectGroup", 2, "Audio Effect Group", {}),
        Row("Compressor", 2, "Compressor", {TString("Comp"), TString("Dynamics")}),
        Row("BusCompressor", 2, "Bus Compressor", {}),
        Row("Limiter", 2, "Limiter", {}),
        Row("Gate", 2, "Gate", {}),
        Row("MultibandDynamics", 2, "Multiband Dynamics", {}),
        Row("EqualizerThree", 2, "EQ Three", {}),
        Row("EqualizerEight", 2, "EQ Eight", {TString("EQ"), TString("Filter")}),
        Row("AutoFilter", 2, "Auto Filter", {}),
        Row("ChannelEq", 2, "Channel EQ", {}),
        Row("Chorus", 2, "Chorus", {}),
        Row("Flanger", 2, "Flanger", {}),
        Row("Phaser", 2, "Phaser", {}),
        Row("Tremolo", 2, "Tremolo", {}),
        Row("AutoPan", 2, "Auto Pan", {}),
        Row("Reverb", 2, "Reverb", {}),
        Row("ConvolutionReverb", 2, "Convolution Reverb", {}),
        Row("SimpleDelay", 2, "Simple Delay", {}),
        Row("PingPongDelay", 2, "Ping Pong Delay", {}),
        Row("FilterDelay", 2, "Filter Delay", {}),
        Row("GrainDelay", 2, "Grain Delay", {}),
        Row("Echo", 2, "Echo", {}),
        Row("Saturator", 2, "Saturator", {}),
        Row("Overdrive", 2, "Overdrive", {}),
        Row("BitReducer", 2, "Bit Reducer", {}),
        Row("Erosion", 2, "Erosion", {}),
        Row("VinylDistortion", 2, "Vinyl Distortion", {}),
        Row("Amp", 2, "Amp", {}),
        Row("Cabinet", 2, "Cabinet", {}),
        Row("Utility", 2, "Utility", {}),
        Row("Tuner", 2, "Tuner", {}),
        Row("Spectrum", 2, "Spectrum", {}),
        Row("Looper", 2, "Looper", {}),
        Row("Resonators", 2, "Resonators", {}),
        Row("FrequencyShifter", 2, "Frequency Shifter", {}),
        Row("Vocoder", 2, "Vocoder", {}),
        Row("ResonantBody", 2, "Resonant Body", {}),
        Row("BeatRepeat", 2, "Beat Repeat", {}),
        Row("DrumBus", 2, "Drum Bus", {}),
        Row("Pedal", 2, "Pedal", {}),
        Row("EnvelopeShaper", 2, "Envelope Shaper", {}),
        Row("ExternalAudioEffect", 2, "External Audio Effect", {}),
        Row("SpectralTime", 2, "Spectral Time", {}),
        Row("SpectralBlur", 2, "Spectral Blur", {}),
        Row("HybridReverb", 2, "Hybrid Reverb", {}),
        Row("TransientShaper", 2, "Transient Shaper", {}),
        Row("DeEsser", 2, "De-Esser", {}),
        Row("StereoWidth", 2, "Stereo Width", {}),
        Row("RingModulator", 2, "Ring Modulator", {}),
        Row("Exciter", 2, "Exciter", {}),
        Row("Clipper", 2, "Clipper", {}),
        Row("Dither", 2, "Dither", {}),
        Row("Crossfeed", 2, "Headphone Crossfeed", {}),
        Row("Ducker", 2, "Ducker", {}),
        Row("LoFi", 2, "Lo-Fi", {}),
        Row("WaveFolder", 2, "Wave Folder", {}),
        Row("CombFilter", 2, "Comb Filter", {}),
        Row("PitchShifter", 2, "Pitch Shifter", {}),
        Row(KOxelMidiEffectClassName, 4, KOxelMidiEffectName(), {}),
        Row("MidiEffectGroup", 4, "MIDI Effect Group", {}),
        Row("Arpeggiator", 4, "Arpeggiator", {}),
        Row("Chord", 4, "Chord", {}),
        Row("NoteLength", 4, "Note Length", {}),
        Row("Pitch", 4, "Pitch", {}),
        Row("Random", 4, "Random", {}),
        Row("Scale", 4, "Scale", {}),
        Row("Velocity", 4, "Velocity", {}),
        Row("Strum", 4, "Strum", {}),
        Row("NoteEcho", 4, "Note Echo", {}),
        Row("Quantizer", 4, "Quantizer", {}),
        Row("Humanizer", 4, "Humanizer", {}),
        Row("ChordMemory", 4, "Chord Memory", {}),
        Row("StepSequencer", 4, "Step Sequencer", {}),
        Row("NoteFilter", 4, "Note Filter", {}),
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
