#pragma once
// The shared generator of the label benchmarks: a library database of 100,000 files, built once
// per run in a new temporary folder (a TBenchFileDatabase) through the file database's own writers
// (places, virtual folders, file rows with their metadata, search rows and device links, plug-ins,
// keyword assignments) and removed when the object goes. Every label benchmark builds its rows from
// it, so that their timings speak of one library.
//
// What it holds:
// - places of every folder kind 0 to 9, one of kind 4 nested in the place of kind 1;
// - in the core-devices place (kind 8): device folders of instruments, audio and MIDI effects,
//   among them the drum-group device 'Thumpkit' and the hosted environment's three shell devices;
// - presets ('kdv-' and 'kdg-') of those devices, with their category ('type') and contained
//   device ('cont-device-id'), in category folders that virtual folders of group 2 name, in
//   folders of their own category and in the user's places (some below 'Defaults');
// - patches ('kop-') of the hosted environment's three kinds, with presets referring to them;
// - samples in nested folders up to four levels deep, with title, author and year;
// - plug-ins below the plug-ins place; keyword assignments of one sample in five;
// - colours on one file in eleven (set by SQL: the file database has no colour writer yet).
//
// Names are drawn from small word lists, so that searches for "lead", "pad", "kick" or
// "bass" match a few percent of the rows.

#include "FileDatabaseBench.h"

#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun/velm_library/PluginDescription.h>

#include <core/TString.h>
#include <quarnix/FourCC.h>

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TSharedLibraryBenchDatabase : public TBenchFileDatabase {
public:
    static constexpr int KFiles = 100000;
    // The virtual-folder group of the presets' categories; group 1 names the sounds' categories.
    static constexpr std::int32_t KPresetGroup = 2;

    TSharedLibraryBenchDatabase() : TBenchFileDatabase("kestrun-bench-library") {
        Build();
        Exec("ANALYZE");
    }

    // The rows of `files` (folders, files and the special roots).
    long long FileRows() const { return Scalar("SELECT COUNT(*) FROM files"); }
    // The device id of instrument device n (0 to 19).
    static std::string InstrumentId(int n) {
        return "device:kestrun:instr:Synth" + std::to_string(n);
    }
    // The id of a patch that presets refer to.
    std::int32_t ReferencedPatchId() const { return mReferencedPatch; }

private:
    using Metadata = kestrun::velm_library::Metadata;

    static constexpr std::array<const char*, 8> KWords = {"Lead", "Pad",   "Kick",  "Bass",
                                                          "Keys", "Pluck", "Snare", "Drone"};
    static constexpr std::array<const char*, 4> KCategories = {"Leads", "Pads", "Basses", "Keys"};

    static Metadata Values(std::initializer_list<std::pair<const char*, std::string>> texts) {
        Metadata metadata;
        for (const auto& [name, value] : texts) {
            metadata.addValue(kestrun::velm_library::metadataKeyTable().keyForName(name).mId,
                              value);
        }
        return metadata;
    }

    // The four characters of a type code, first in the most significant byte.
    static std::int32_t FourCC(const char* code) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | static_cast<unsigned char>(code[i]);
        }
        return static_cast<std::int32_t>(value);
    }

    std::int32_t Add(std::int32_t parent, const std::string& name, const char* type,
                     const TFileDatabase::TScanMetadata& metadata = std::nullopt) {
        ++mAdded;
        return Database().InsertFile(0, parent, TString::FromUtf8(name), 1700000000 + mAdded,
                                     1000 + mAdded, FourCC(type), {}, metadata);
    }
    std::int32_t Folder(std::int32_t parent, const std::string& name) {
        return Add(parent, name, "fldr");
    }
    std::string Name(int i, const char* suffix) const {
        return std::string(KWords[static_cast<std::size_t>(i) % KWords.size()]) + " " +
               std::to_string(i) + suffix;
    }

    void Build() {
        kestrun::database::Transaction guard = Database().BeginTransaction();
        const std::int32_t root = Add(0, "/", "fldr");
        const std::int32_t top = Folder(root, "bench");
        // One place of every kind; kind 4 lies inside the place of kind 1.
        std::array<std::int32_t, 10> places{};
        const std::array<const char*, 10> placeNames = {
            "Core Library", "User Library", "Kind2", "Kind3",        "Nested User",
            "Kind5",        "Kind6",        "Kind7", "Core Devices", "Kind9"};
        for (int kind = 0; kind < 10; ++kind) {
            const std::int32_t parent = kind == 4 ? places[1] : top;
            places[static_cast<std::size_t>(kind)] =
                Folder(parent, placeNames[static_cast<std::size_t>(kind)]);
        }
        std::vector<TLibraryFolder> folders;
        for (int kind = 0; kind < 10; ++kind) {
            folders.push_back({places[static_cast<std::size_t>(kind)], kind,
                               TString::FromUtf8(placeNames[static_cast<std::size_t>(kind)])});
        }
        Database().StoreLibraryFolders(folders);
        std::vector<TVirtualFolder> virtualFolders;
        for (const char* category : KCategories) {
            virtualFolders.push_back({TString(category), KPresetGroup, {TString(category)}});
            virtualFolders.push_back({TString(category), 1, {TString(category)}});
        }
        Database().StoreVirtualFolders(virtualFolders);

        AddDevices(places[8]);
        AddPresets(places);
        AddPatches(places);
        AddPlugins();
        AddSamples(places);
        CommitTransactionOrThrow(guard);
        Exec("UPDATE files SET colors = (1 << (1 + file_id % 7)) | 1 WHERE file_id % 11 = 0");
    }

    void AddDevices(std::int32_t corePlace) {
        const std::array<const char*, 3> types = {"Instrument", "Audio Effect", "Midi Effect"};
        const std::array<const char*, 3> kinds = {"instr", "audiofx", "midifx"};
        for (int n = 0; n < 60; ++n) {
            const std::size_t kind = static_cast<std::size_t>(n / 20);
            const std::string id =
                std::string("device:kestrun:") + kinds[kind] + ":Synth" + std::to_string(n % 20);
            Add(corePlace, std::string(kind == 0 ? "Synth " : "Effect ") + std::to_string(n),
                "dfld", Values({{"device-id", id}, {"device-type", types[kind]}}));
        }
        Add(corePlace, "Thumpkit", "dfld",
            Values({{"device-id", "device:kestrun:instr:DrumGroupDevice"},
                    {"device-type", "Instrument"}}));
        Add(corePlace, "Oxel Instrument", "dfld",
            Values({{"device-id", "device:kestrun:instr:OxDeviceInstrument"},
                    {"device-type", "Instrument"}}));
        Add(corePlace, "Oxel Audio Effect", "dfld",
            Values({{"device-id", "device:kestrun:audiofx:OxDeviceAudioEffect"},
                    {"device-type", "Audio Effect"}}));
        Add(corePlace, "Oxel MIDI Effect", "dfld",
            Values({{"device-id", "device:kestrun:midifx:OxDeviceMidiEffect"},
                    {"device-type", "Midi Effect"}}));
    }

    // 20,000 presets: half in the core library's category folders, a quarter in folders of
    // their own category name in the place of kind 9, a quarter in the user's places.
    void AddPresets(const std::array<std::int32_t, 10>& places) {
        std::array<std::int32_t, 4> coreFolders{};
        std::array<std::int32_t, 4> ownFolders{};
        for (std::size_t c = 0; c < KCategories.size(); ++c) {
            coreFolders[c] = Folder(places[0], KCategories[c]);
            ownFolders[c] = Folder(places[9], std::string("Own ") + KCategories[c]);
        }
        const std::int32_t defaults = Folder(Folder(places[1], "Defaults"), "Synth0");
        const std::int32_t mine = Folder(places[4], "My Presets");
        for (int i = 0; i < 20000; ++i) {
            const std::size_t category = static_cast<std::size_t>(i) % KCategories.size();
            std::int32_t folder = coreFolders[category];
            if (i % 4 == 2) {
                folder = ownFolders[category];
            } else if (i % 4 == 3) {
                folder = i % 40 == 3 ? defaults : mine;
            }
            Add(folder, Name(i, i % 10 == 0 ? ".kdg" : ".kdv"), i % 10 == 0 ? "kdg-" : "kdv-",
                Values({{"cont-device-id", InstrumentId(i % 20)},
                        {"type", i % 4 == 2 ? std::string("Own ") + KCategories[category]
                                            : std::string(KCategories[category])},
                        {"device-type", "Instrument"}}));
        }
    }

    // 5,000 patches of the three kinds, a fifth of them below the nested user place, and a
    // preset referring to one patch in ten.
    void AddPatches(const std::array<std::int32_t, 10>& places) {
        const std::array<const char*, 3> kinds = {"Oxel Instrument", "Oxel Audio Effect",
                                                  "Oxel MIDI Effect"};
        const std::int32_t library = Folder(places[0], "Patches");
        const std::int32_t nested = Folder(places[4], "Patches");
        const std::int32_t presets = Folder(places[1], "Patch Presets");
        for (int i = 0; i < 5000; ++i) {
            const std::int32_t patch = Add(i % 5 == 0 ? nested : library, Name(i, ".kop"), "kop-",
                                           Values({{"device-name", kinds[i % 3]}}));
            if (i % 10 == 0) {
                Metadata reference = Values({{"patch-name", Name(i, "")}});
                reference.addValue(
                    kestrun::velm_library::metadataKeyTable().keyForName("patch-file").mId,
                    std::int64_t{patch});
                Add(presets, Name(i + 1, " Patch.kdv"), "kdv-", reference);
                mReferencedPatch = patch;
            }
        }
    }

    void AddPlugins() {
        for (int i = 0; i < 200; ++i) {
            Database().AddOrUpdatePlugin(
                {TString::FromUtf8(Name(i, " Plug")), TString("Effects::Bench"),
                 TString::FromUtf8("device:vst3:audiofx:Plug" + std::to_string(i)),
                 TString("Bench Maker")});
        }
    }

    // The rest are samples in nested folders of every place, with keywords on one in five.
    void AddSamples(const std::array<std::int32_t, 10>& places) {
        std::vector<std::int32_t> folders;
        for (std::size_t p = 0; p < places.size(); ++p) {
            for (int a = 0; a < 5; ++a) {
                const std::int32_t first = Folder(places[p], "Samples " + std::to_string(a));
                for (int b = 0; b < 5; ++b) {
                    const std::int32_t second = Folder(first, Name(b, " Folder"));
                    folders.push_back(second);
                    folders.push_back(Folder(second, "Takes"));
                }
            }
        }
        for (const char* word : KWords) {
            Database().AddOrUpdateKeyword(TString::FromUtf8(std::string("Drums|") + word));
        }
        const long long samples = KFiles - FileRows();
        for (long long i = 0; i < samples; ++i) {
            const std::int32_t folder = folders[static_cast<std::size_t>(i) % folders.size()];
            const int n = static_cast<int>(i);
            const std::int32_t id = Add(folder, Name(n, ".wav"), "wav-",
                                        Values({{"title", Name(n * 7, "")},
                                                {"author", "Author " + std::to_string(n % 50)},
                                                {"year", std::to_string(1960 + i % 60)}}));
            if (i % 5 == 0) {
                Database().AssignKeyword(
                    id, TString::FromUtf8(std::string("Drums|") + KWords[(i / 5) % 8]));
            }
        }
    }

    std::int64_t mAdded = 0;
    std::int32_t mReferencedPatch = 0;
};
