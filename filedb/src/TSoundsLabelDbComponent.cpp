/*
 * Answers queries for the sounds label: its tag folders, and the files in one tag folder, both
 * limited to the sounds device type and group. Each query goes through TLabelQuery, which receives
 * a plain and a search-filtered statement along with the caller's search text.
 */
#include <filedb/TSoundsLabelDbComponent.h>

#include "LabelRows.h"

#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/SoundsLabelStatements.h>
#include <filedb/TFileDatabase.h>

#include <array>

namespace {

const auto KSoundsLabelStatements = std::to_array<TNamedStatement>({
    {"KFindSoundsFilesForTagFolder", KFindSoundsFilesForTagFolder},
    {"KFindSoundsFilesForTagFolder_FilterSearchQuery",
     KFindSoundsFilesForTagFolder_FilterSearchQuery},
    {"KFindSoundsTagFoldersQuery", KFindSoundsTagFoldersQuery},
    {"KFindSoundsTagFolders_FilterSearchQuery", KFindSoundsTagFolders_FilterSearchQuery},
});

// The sounds label lists instruments, grouped by the virtual folders of this group.
constexpr std::int32_t KSoundsDeviceType = 1;
constexpr std::int32_t KSoundsGroupId = 1;

} // namespace

void TSoundsLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KSoundsLabelStatements);
}

std::vector<TString> TSoundsLabelDbComponent::FindTagFolders(const std::string& searchText,
                                                             const THotSwapFilter& filter) {
    // A hot-swap filter that is set for another device type returns nothing, unless its kind is 3.
    if (filter.IsSet() && filter.mDeviceType != KSoundsDeviceType && filter.mKind != 3) {
        return {};
    }
    TLabelQuery query(*mDatabase, searchText, KFindSoundsTagFoldersQuery,
                      KFindSoundsTagFolders_FilterSearchQuery);
    query->Bind(":devicetype", KSoundsDeviceType)->Bind(":groupid", KSoundsGroupId);
    // Each row is read as one text value.
    return query.Read(SQueryToTextVector);
}

std::vector<FileDataRecord>
TSoundsLabelDbComponent::FindFilesForTagFolder(const TString& virtualFolderName,
                                               const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KFindSoundsFilesForTagFolder,
                      KFindSoundsFilesForTagFolder_FilterSearchQuery);
    query->Bind(":devicetype", KSoundsDeviceType)
        ->Bind(":groupid", KSoundsGroupId)
        ->Bind(":vfoldername", virtualFolderName);
    // Rows become FileDataRecord values through SQueryToFileDataVector.
    return query.Read(SQueryToFileDataVector);
}
