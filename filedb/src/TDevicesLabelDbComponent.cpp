/*
 * Serves the devices label. It lists devices of a type, their preset folders, presets and other
 * user presets, the device id of a device folder, and the built-in devices with coloured folders.
 * Each method builds a TLabelQuery from the search text and a plain and search statement pair, or
 * from one statement. It binds the parameters and reads the rows through a reader. The statements
 * come from the named list that RegisterStatements adds to the database.
 */
#include <filedb/TDevicesLabelDbComponent.h>

#include "LabelRows.h"

#include <filedb/DeviceEnvironmentNames.h>
#include <filedb/DevicesLabelStatements.h>
#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/velm_library/LibraryLabels.h>

#include <array>

namespace {

const auto KDevicesLabelStatements = std::to_array<TNamedStatement>({
    {"KKestrunDevicesFilteredQuery", KKestrunDevicesFilteredQuery},
    {"KKestrunDevicesFilteredQueryForDrumPads", KKestrunDevicesFilteredQueryForDrumPads},
    {"KKestrunDevicesQuery", KKestrunDevicesQuery},
    {"KKestrunDevicesQueryForDrumPads", KKestrunDevicesQueryForDrumPads},
    {"KDeviceIdForDeviceFolderQuery", KDeviceIdForDeviceFolderQuery},
    {"KOtherPresetsFolderForKestrunDeviceFolderFilteredQuery",
     KOtherPresetsFolderForKestrunDeviceFolderFilteredQuery},
    {"KOtherPresetsFolderForKestrunDeviceFolderQuery",
     KOtherPresetsFolderForKestrunDeviceFolderQuery},
    {"KOtherUserPresetsForKestrunDeviceFolderFilteredQuery",
     KOtherUserPresetsForKestrunDeviceFolderFilteredQuery},
    {"KOtherUserPresetsForKestrunDeviceFolderQuery", KOtherUserPresetsForKestrunDeviceFolderQuery},
    {"KPresetFoldersForKestrunDeviceFilteredQuery", KPresetFoldersForKestrunDeviceFilteredQuery},
    {"KPresetFoldersForKestrunDeviceQuery", KPresetFoldersForKestrunDeviceQuery},
    {"KPresetsForKestrunDeviceFilteredQuery", KPresetsForKestrunDeviceFilteredQuery},
    {"KPresetsForKestrunDeviceFolderFilteredQuery", KPresetsForKestrunDeviceFolderFilteredQuery},
    {"KPresetsForKestrunDeviceFolderQuery", KPresetsForKestrunDeviceFolderQuery},
    {"KPresetsForKestrunDeviceQuery", KPresetsForKestrunDeviceQuery},
    {"KBuiltinDevicesWithColoredFoldersQuery", KBuiltinDevicesWithColoredFoldersQuery},
});

// The filter kind of a device chain inside an instrument: drum pads.
constexpr std::int32_t KDrumPadsFilterKind = 1;
// The devices label lists device folders only; keyword folders stay out of it.
constexpr char KDevicesRootKeyword[] = "devices";

// Reads every row, each of which must have three columns, and clears bit 0 of each folder's
// colours before keeping it. The statement is released once Step reports no more rows.
std::vector<TColoredDeviceFolder> ReadColoredFolders(TPtr<TDbStatement> statement) {
    std::vector<TColoredDeviceFolder> folders;
    while (statement->Step()) {
        statement->RequireColumns(3);
        TColoredDeviceFolder folder;
        statement->GetColumn(0, folder.mFolderId);
        statement->GetColumn(1, folder.mColors);
        statement->GetColumn(2, folder.mDeviceFolderId);
        folder.mColors &= ~1;
        folders.push_back(folder);
    }
    SReleaseStatement(statement);
    return folders;
}

} // namespace

void TDevicesLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KDevicesLabelStatements);
}

std::vector<FileDataRecord>
TDevicesLabelDbComponent::KestrunDevicesFiltered(std::int32_t groupId, std::int32_t deviceType,
                                                 const std::string& searchText,
                                                 const THotSwapFilter& filter) {
    // A set filter for another device type lists nothing; kind 3 passes for every device type.
    if (filter.IsSet() && filter.mDeviceType != deviceType && filter.mKind != 3) {
        return {};
    }
    // The id from SO4VShellDeviceId for this device type is bound as :excluded_deviceid.
    const TString excluded = SO4VShellDeviceId(SO4VDeviceKindName(deviceType));
    // The drum-pads filter kind switches both the plain and the search statement to their drum-pad
    // versions.
    const bool drumPads = filter.mKind == KDrumPadsFilterKind;
    TLabelQuery query(
        *mDatabase, searchText, drumPads ? KKestrunDevicesQueryForDrumPads : KKestrunDevicesQuery,
        drumPads ? KKestrunDevicesFilteredQueryForDrumPads : KKestrunDevicesFilteredQuery);
    query->Bind(":devicetype", deviceType)->Bind(":excluded_deviceid", excluded);
    // Only the search form takes the group id.
    if (query.IsSearchForm()) {
        query->Bind(":groupid", groupId);
    }
    query->Bind(":root_keyword", std::string(KDevicesRootKeyword))
        ->Bind(":keywords_enabled", false);
    return query.Read(SQueryToFileDataVector);
}

std::vector<TString>
TDevicesLabelDbComponent::PresetFoldersForDevice(std::int32_t groupId, const TString& deviceId,
                                                 const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KPresetFoldersForKestrunDeviceQuery,
                      KPresetFoldersForKestrunDeviceFilteredQuery);
    query->Bind(":groupid", groupId)->Bind(":deviceid", deviceId);
    return query.Read(SQueryToTextVector);
}

std::vector<FileDataRecord>
TDevicesLabelDbComponent::PresetsForDevice(std::int32_t groupId, const TString& deviceId,
                                           const TString& virtualFolderName,
                                           const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KPresetsForKestrunDeviceQuery,
                      KPresetsForKestrunDeviceFilteredQuery);
    query->Bind(":deviceid", deviceId)
        ->Bind(":groupid", groupId)
        ->Bind(":vfoldername", virtualFolderName);
    return query.Read(SQueryToFileDataVector);
}

std::vector<FileDataRecord>
TDevicesLabelDbComponent::PresetsForDeviceFolder(const TString& deviceId, const TString& deviceName,
                                                 const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KPresetsForKestrunDeviceFolderQuery,
                      KPresetsForKestrunDeviceFolderFilteredQuery);
    query->Bind(":deviceid", deviceId)->Bind(":devicename", deviceName);
    return query.Read(SQueryToFileDataVector);
}

TString TDevicesLabelDbComponent::DeviceIdForDeviceFolder(std::int32_t folderId) {
    // A folder id below 1 gives an empty text without any query.
    if (folderId < 1) {
        return TString();
    }
    TLabelQuery query(*mDatabase, KDeviceIdForDeviceFolderQuery);
    query->Bind(":folderid", folderId);
    return query.Read(SQueryToFirstText);
}

bool TDevicesLabelDbComponent::HasOtherPresetsFolder(std::int32_t groupId, const TString& deviceId,
                                                     const TString& deviceName,
                                                     const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KOtherPresetsFolderForKestrunDeviceFolderQuery,
                      KOtherPresetsFolderForKestrunDeviceFolderFilteredQuery);
    query->Bind(":deviceid", deviceId)->Bind(":devicename", deviceName)->Bind(":groupid", groupId);
    // value_or(0) makes an empty result and a count of zero both mean no folder.
    return query.Read(SQueryToFirstInt).value_or(0) > 0;
}

std::vector<FileDataRecord>
TDevicesLabelDbComponent::OtherUserPresets(std::int32_t groupId, const TString& deviceId,
                                           const TString& deviceName,
                                           const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KOtherUserPresetsForKestrunDeviceFolderQuery,
                      KOtherUserPresetsForKestrunDeviceFolderFilteredQuery);
    query->Bind(":deviceid", deviceId)->Bind(":devicename", deviceName)->Bind(":groupid", groupId);
    return query.Read(SQueryToFileDataVector);
}

std::vector<TColoredDeviceFolder> TDevicesLabelDbComponent::BuiltinDevicesWithColoredFolders() {
    TLabelQuery query(*mDatabase, KBuiltinDevicesWithColoredFoldersQuery);
    // Only the core library's product id is bound; ReadColoredFolders does the column handling.
    query->Bind(":corelibid", KCoreLibraryProductId());
    return query.Read(ReadColoredFolders);
}
