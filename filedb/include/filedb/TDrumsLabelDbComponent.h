#pragma once
// The drums label: the drum-group presets, the bare drum-group device of the core library, and the
// "Drum Hits" virtual folders (group 3) with the instruments and samples their category folders
// hold. What a runner lists depends on the drum category of the filter: everything for an unset
// filter, instruments for an instrument target, a drum chain or anything, samples for exactly the
// audio file kinds, nothing otherwise.

#include <filedb/FileRecords.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <core/TString.h>

#include <cstdint>
#include <string>
#include <vector>

// 0 unset filter; 2 instruments; 1 samples; 3 nothing fits.
std::int32_t SDrumCategory(const THotSwapFilter& filter);

class TDrumsLabelDbComponent final : public TLabelDbComponent {
public:
    // The virtual-folder group of the drum hits.
    static constexpr std::int32_t KDrumHitsGroup = 3;
    // The audio file kinds 0x38C4 without the excluded kinds.
    static constexpr std::int32_t KAudioFileKinds = SExcludeFileKinds(0x38C4);

    using TLabelDbComponent::TLabelDbComponent;
    TDrumsLabelDbComponent(const TDrumsLabelDbComponent&) = delete;
    TDrumsLabelDbComponent& operator=(const TDrumsLabelDbComponent&) = delete;

    void RegisterStatements() override;

    // Empty, without a query, unless the filter is unset, asks for instruments or is of kind 3.
    std::vector<FileDataRecord> AllThumpKits(const std::string& searchText,
                                             const THotSwapFilter& filter);
    std::vector<FileDataRecord> BareThumpKitFromCoreLibrary(const std::string& searchText,
                                                            const THotSwapFilter& filter);
    // {"Drum Hits"} when the drum hits hold something that fits; without a query when the search
    // text is too short to search with and the filter lets instruments through.
    std::vector<TString> DoVirtualFoldersExist(const std::string& searchText,
                                               const THotSwapFilter& filter);
    // The names of the drum-hit virtual folders that hold something that fits.
    std::vector<TString> FindVirtualFolders(const std::string& searchText,
                                            const THotSwapFilter& filter);
    std::vector<FileDataRecord> FindFilesInVirtualFolder(const TString& virtualFolderName,
                                                         const std::string& searchText,
                                                         const THotSwapFilter& filter);
};
