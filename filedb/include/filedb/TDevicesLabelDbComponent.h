#pragma once
// The devices label: the built-in device folders of a device type, the category folders and the
// presets of a device, the user's other presets of a device, the device id of a device folder,
// and the coloured folders of the core library's devices.

#include <filedb/FileRecords.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <core/TString.h>

#include <cstdint>
#include <string>
#include <vector>

// A coloured folder of the core library that stands for a built-in device.
struct TColoredDeviceFolder {
    std::int32_t mFolderId = 0;
    // Without the no-colour bit.
    std::int32_t mColors = 0;
    std::int32_t mDeviceFolderId = 0;
};

class TDevicesLabelDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;
    TDevicesLabelDbComponent(const TDevicesLabelDbComponent&) = delete;
    TDevicesLabelDbComponent& operator=(const TDevicesLabelDbComponent&) = delete;

    void RegisterStatements() override;

    // The core library's device folders of the device type, without the hosted environment's
    // shell device of that type (and without 'Thumpkit' for drum pads, filter kind 1). In the
    // search form a folder found only through a matching preset is not a direct match. Empty,
    // without a query, when the filter asks for another device type.
    std::vector<FileDataRecord> KestrunDevicesFiltered(std::int32_t groupId,
                                                       std::int32_t deviceType,
                                                       const std::string& searchText,
                                                       const THotSwapFilter& filter);
    // The category folders of the group that hold presets of the device.
    std::vector<TString> PresetFoldersForDevice(std::int32_t groupId, const TString& deviceId,
                                                const std::string& searchText);
    // The presets of the device in the folders that a category folder of the group names.
    std::vector<FileDataRecord> PresetsForDevice(std::int32_t groupId, const TString& deviceId,
                                                 const TString& virtualFolderName,
                                                 const std::string& searchText);
    // The presets of the device in folders named after the device.
    std::vector<FileDataRecord> PresetsForDeviceFolder(const TString& deviceId,
                                                       const TString& deviceName,
                                                       const std::string& searchText);
    // Empty for an id below 1 (without a query) and for a folder without a row.
    TString DeviceIdForDeviceFolder(std::int32_t folderId);
    // Whether the user's places hold presets of the device outside its own and the group's
    // category folders.
    bool HasOtherPresetsFolder(std::int32_t groupId, const TString& deviceId,
                               const TString& deviceName, const std::string& searchText);
    std::vector<FileDataRecord> OtherUserPresets(std::int32_t groupId, const TString& deviceId,
                                                 const TString& deviceName,
                                                 const std::string& searchText);
    std::vector<TColoredDeviceFolder> BuiltinDevicesWithColoredFolders();
};
