/*
 * Fetches the file ids of the user folders that fit a hot-swap filter. When mDatabase yields no
 * database, the component registers no statements and returns no ids.
 */
#include <filedb/TFetchUserFolderDbComponent.h>

#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>
#include <filedb/UserFolderStatements.h>

#include <array>

namespace {

const auto KFetchUserFolderStatements = std::to_array<TNamedStatement>({
    {"KFetchAllUserFolders", KFetchAllUserFolders},
    {"KFetchUserFolderByDeviceQuery", KFetchUserFolderByDeviceQuery},
    {"KFetchUserFolderForChainQuery", KFetchUserFolderForChainQuery},
    {"KFetchUserFolderForInstrumentQuery", KFetchUserFolderForInstrumentQuery},
    {"KFetchUserFoldersForFileTypeQuery", KFetchUserFoldersForFileTypeQuery},
});

// Folders and device folders never count as the kind of what a user folder holds.
constexpr std::int32_t KFolderKinds = 0x300;

} // namespace

TFetchUserFolderDbComponent::TFetchUserFolderDbComponent(TFileDatabase* database)
    : mDatabase(database) {}

void TFetchUserFolderDbComponent::RegisterStatements() {
    if (TFileDatabase* database = mDatabase.Get()) {
        SRegisterNamedStatements(*database, KFetchUserFolderStatements);
    }
}

std::vector<std::int32_t>
TFetchUserFolderDbComponent::FetchUserFolders(const THotSwapFilter& filter) {
    TFileDatabase* database = mDatabase.Get();
    if (database == nullptr) {
        return {};
    }
    // Unset filters and kind 3 list every user folder, with nothing bound.
    if (!filter.IsSet() || filter.mKind == 3) {
        TLabelQuery query(*database, KFetchAllUserFolders);
        return query.Read(SQueryToFileIdVector);
    }
    // The folder and device-folder kinds are removed after SExcludeFileKinds, whatever the
    // filter's mask allowed.
    const std::int32_t kinds = SExcludeFileKinds(filter.mFileKindMask) & ~KFolderKinds;
    const TString type = SDeviceTypeDisplayName(filter.mDeviceType);
    // Kind 1 wins over device type 1 and chooses the chain statement.
    if (filter.mKind == 1 || filter.mDeviceType == 1) {
        TLabelQuery query(*database, filter.mKind == 1 ? KFetchUserFolderForChainQuery
                                                       : KFetchUserFolderForInstrumentQuery);
        query->Bind(":devicetype", type)->Bind(":filekind", kinds);
        return query.Read(SQueryToFileIdVector);
    }
    if (filter.mKind == 2) {
        TLabelQuery query(*database, KFetchUserFoldersForFileTypeQuery);
        query->Bind(":filekind", kinds);
        return query.Read(SQueryToFileIdVector);
    }
    // The remaining set filters match by device type display name only.
    TLabelQuery query(*database, KFetchUserFolderByDeviceQuery);
    query->Bind(":devicetype", type);
    return query.Read(SQueryToFileIdVector);
}
