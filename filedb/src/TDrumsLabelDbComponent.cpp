/*
 * Serves the drums label: thump kits, the drum-hits virtual folder and the files in it, all shaped
 * by the hot-swap filter. SDrumCategory sorts a filter into unset, samples, instruments or
 * nothing. From that category each method picks either the sample statements, bound by
 * BindSamples, or the instrument statements, bound by BindInstrumentEntry. The nothing category
 * returns an empty list without a query. Thump kits follow ListsThumpKits instead, a narrower rule
 * than the instruments category.
 */
#include <filedb/TDrumsLabelDbComponent.h>

#include "LabelRows.h"

#include <filedb/DrumsLabelStatements.h>
#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/SearchText.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/velm_library/LibraryLabels.h>

#include <quarnix/FileTypes.h>

#include <array>

namespace {

const auto KDrumsLabelStatements = std::to_array<TNamedStatement>({
    {"KAllThumpKitsQuery", KAllThumpKitsQuery},
    {"KAllThumpKits_FilterSearchQuery", KAllThumpKits_FilterSearchQuery},
    {"KBareThumpKitFromCoreLibraryQuery", KBareThumpKitFromCoreLibraryQuery},
    {"KBareThumpKitFromCoreLibraryWithSearchQuery", KBareThumpKitFromCoreLibraryWithSearchQuery},
    {"KDoVirtualFoldersExistForAudioFilesQuery", KDoVirtualFoldersExistForAudioFilesQuery},
    {"KDoVirtualFoldersExistForAudioFilesWithSearchQuery",
     KDoVirtualFoldersExistForAudioFilesWithSearchQuery},
    {"KDoVirtualFoldersExistQuery", KDoVirtualFoldersExistQuery},
    {"KDoVirtualFoldersExistWithSearchQuery", KDoVirtualFoldersExistWithSearchQuery},
    {"KFindFilesInFolderForHotSwapSamplesQuery", KFindFilesInFolderForHotSwapSamplesQuery},
    {"KFindFilesInFolderForHotSwapSamplesWithSearchQuery",
     KFindFilesInFolderForHotSwapSamplesWithSearchQuery},
    {"KFindFilesInVirtualFolderQuery", KFindFilesInVirtualFolderQuery},
    {"KFindFilesInVirtualFolderWithSearchQuery", KFindFilesInVirtualFolderWithSearchQuery},
    {"KFindVirtualFoldersForSamplesQuery", KFindVirtualFoldersForSamplesQuery},
    {"KFindVirtualFoldersForSamplesWithSearchQuery", KFindVirtualFoldersForSamplesWithSearchQuery},
    {"KFindVirtualFoldersQuery", KFindVirtualFoldersQuery},
    {"KFindVirtualFoldersWithSearchQuery", KFindVirtualFoldersWithSearchQuery},
});

// The categories SDrumCategory returns; the code only compares them for equality.
constexpr std::int32_t KUnsetCategory = 0;
constexpr std::int32_t KSamplesCategory = 1;
constexpr std::int32_t KInstrumentsCategory = 2;
constexpr std::int32_t KNothingCategory = 3;
// The audio file kinds of a filter that asks for samples, before the exclusion.
constexpr std::int32_t KSampleFilterMask = 0x38C4;
// The file type of device presets in the file-type table.
constexpr AFileTypes::TFileType KDevicePresetFileType = 16;

// True for an unset filter, kind 0 with device type 1, or kind 3. Kind 1 counts as instruments in
// SDrumCategory but lists no thump kits.
bool ListsThumpKits(const THotSwapFilter& filter) {
    return !filter.IsSet() || (filter.mKind == 0 && filter.mDeviceType == 1) || filter.mKind == 3;
}

// The bindings of the instrument entries of the drum hits.
void BindInstrumentEntry(TLabelQuery& query) {
    // Binds the instrument group name, the drum hits group, the device preset type code, the
    // instrument name and the audio kinds. Every instrument-side drums statement here gets this
    // same set.
    query->Bind(":devicename", KInstrumentGroupDisplayName())
        ->Bind(":groupid", TDrumsLabelDbComponent::KDrumHitsGroup)
        ->Bind(":kdvfileid", AFileTypes::FourCCOfFileType(KDevicePresetFileType))
        ->Bind(":devicetype", KInstrumentName())
        ->Bind(":audiofilekind", TDrumsLabelDbComponent::KAudioFileKinds);
}

// The sample statements bind only the group and the audio file kinds.
void BindSamples(TLabelQuery& query) {
    query->Bind(":groupid", TDrumsLabelDbComponent::KDrumHitsGroup)
        ->Bind(":audiofilekind", TDrumsLabelDbComponent::KAudioFileKinds);
}

} // namespace

// Samples need kind 2 and a mask exactly equal to KSampleFilterMask. A kind 2 filter with any
// other mask, even one with extra kinds, falls to nothing. So do kind 0 with another device type
// and any other kind.
std::int32_t SDrumCategory(const THotSwapFilter& filter) {
    if (!filter.IsSet()) {
        return KUnsetCategory;
    }
    if ((filter.mKind == 0 && filter.mDeviceType == 1) || filter.mKind == 1 || filter.mKind == 3) {
        return KInstrumentsCategory;
    }
    if (filter.mKind == 2 && filter.mFileKindMask == KSampleFilterMask) {
        return KSamplesCategory;
    }
    return KNothingCategory;
}

void TDrumsLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KDrumsLabelStatements);
}

std::vector<FileDataRecord> TDrumsLabelDbComponent::AllThumpKits(const std::string& searchText,
                                                                 const THotSwapFilter& filter) {
    if (!ListsThumpKits(filter)) {
        return {};
    }
    TLabelQuery query(*mDatabase, searchText, KAllThumpKitsQuery, KAllThumpKits_FilterSearchQuery);
    return query.Read(SQueryToFileDataVector);
}

std::vector<FileDataRecord>
TDrumsLabelDbComponent::BareThumpKitFromCoreLibrary(const std::string& searchText,
                                                    const THotSwapFilter& filter) {
    if (!ListsThumpKits(filter)) {
        return {};
    }
    TLabelQuery query(*mDatabase, searchText, KBareThumpKitFromCoreLibraryQuery,
                      KBareThumpKitFromCoreLibraryWithSearchQuery);
    return query.Read(SQueryToFileDataVector);
}

std::vector<TString> TDrumsLabelDbComponent::DoVirtualFoldersExist(const std::string& searchText,
                                                                   const THotSwapFilter& filter) {
    const std::int32_t category = SDrumCategory(filter);
    const bool search = SearchTextWeight(searchText);
    // Without search text, unset and instruments filters always show the drum-hits folder without
    // a query; samples still run the count query.
    if (!search && (category == KUnsetCategory || category == KInstrumentsCategory)) {
        return {KDrumHitsName()};
    }
    if (category == KNothingCategory) {
        return {};
    }
    std::optional<std::int32_t> found;
    if (category == KSamplesCategory) {
        TLabelQuery query(*mDatabase, searchText, KDoVirtualFoldersExistForAudioFilesQuery,
                          KDoVirtualFoldersExistForAudioFilesWithSearchQuery);
        BindSamples(query);
        found = query.Read(SQueryToFirstInt);
    } else {
        TLabelQuery query(*mDatabase, searchText, KDoVirtualFoldersExistQuery,
                          KDoVirtualFoldersExistWithSearchQuery);
        BindInstrumentEntry(query);
        found = query.Read(SQueryToFirstInt);
    }
    // A missing row and a count of zero both hide the folder. Example: kind 2 with
    // KSampleFilterMask and no search text is samples, so the count query runs, and the folder
    // shows only for a count above zero.
    if (found.value_or(0) > 0) {
        return {KDrumHitsName()};
    }
    return {};
}

// Unlike DoVirtualFoldersExist, the unset category always runs the instrument statement here, with
// or without search text.
std::vector<TString> TDrumsLabelDbComponent::FindVirtualFolders(const std::string& searchText,
                                                                const THotSwapFilter& filter) {
    const std::int32_t category = SDrumCategory(filter);
    if (category == KNothingCategory) {
        return {};
    }
    if (category == KSamplesCategory) {
        TLabelQuery query(*mDatabase, searchText, KFindVirtualFoldersForSamplesQuery,
                          KFindVirtualFoldersForSamplesWithSearchQuery);
        BindSamples(query);
        return query.Read(SQueryToTextVector);
    }
    TLabelQuery query(*mDatabase, searchText, KFindVirtualFoldersQuery,
                      KFindVirtualFoldersWithSearchQuery);
    BindInstrumentEntry(query);
    return query.Read(SQueryToTextVector);
}

// The unset and instruments categories share the instrument statement; the folder name is bound
// after the shared bindings.
std::vector<FileDataRecord> TDrumsLabelDbComponent::FindFilesInVirtualFolder(
    const TString& virtualFolderName, const std::string& searchText, const THotSwapFilter& filter) {
    const std::int32_t category = SDrumCategory(filter);
    if (category == KNothingCategory) {
        return {};
    }
    if (category == KSamplesCategory) {
        TLabelQuery query(*mDatabase, searchText, KFindFilesInFolderForHotSwapSamplesQuery,
                          KFindFilesInFolderForHotSwapSamplesWithSearchQuery);
        BindSamples(query);
        query->Bind(":vfoldername", virtualFolderName);
        return query.Read(SQueryToFileDataVector);
    }
    TLabelQuery query(*mDatabase, searchText, KFindFilesInVirtualFolderQuery,
                      KFindFilesInVirtualFolderWithSearchQuery);
    BindInstrumentEntry(query);
    query->Bind(":vfoldername", virtualFolderName);
    return query.Read(SQueryToFileDataVector);
}
