#pragma once
// The colour labels: the files and folders that carry a colour, narrowed to what fits a hot-swap
// target, extended in a search by the device folders whose presets match, and followed by the
// coloured enabled plug-ins. Every runner asserts that the colour index is not negative before it
// binds anything.

#include <filedb/FileRecords.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <kestrun/database/TDbStatement.h>

#include <core/TPtr.h>

#include <cstdint>
#include <string>
#include <vector>

class TColorsLabelDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;
    TColorsLabelDbComponent(const TColorsLabelDbComponent&) = delete;
    TColorsLabelDbComponent& operator=(const TColorsLabelDbComponent&) = delete;

    void RegisterStatements() override;

    // The colour label: the main rows, merged in a search with the preset-matched device folders
    // (ascending file ids, one record per file, a direct match kept), then the coloured plug-ins
    // unless the filter asks for a file kind.
    std::vector<FileDataRecord> ColorsLabelQuery(std::int32_t colorIndex,
                                                 const std::string& searchText,
                                                 const THotSwapFilter& filter);
    // The bound main statement; null when a search with a filter of kind 3 has none.
    TPtr<TDbStatement> ColourStatement(std::int32_t colorIndex, const std::string& searchText,
                                       const THotSwapFilter& filter);
    // The coloured device folders of the device type whose presets in category folders of the
    // virtual-folder group match the search text.
    std::vector<FileDataRecord> DevicesOfTypeWithMatchingPresets(std::int32_t colorIndex,
                                                                 const std::string& searchText,
                                                                 std::int32_t deviceType,
                                                                 std::int32_t groupId);
    // The preset-matched device folders for a set filter (without 'Thumpkit' for a drum chain).
    std::vector<FileDataRecord> HotSwapDeviceRows(std::int32_t colorIndex,
                                                  const std::string& searchText,
                                                  const THotSwapFilter& filter);
    // The bound statement of the coloured plug-ins.
    TPtr<TDbStatement> PluginStatement(std::int32_t colorIndex, const std::string& searchText,
                                       const THotSwapFilter& filter);

    // The file kinds bound for the filter (without the excluded kinds).
    static std::int32_t FileKindsOfFilter(const THotSwapFilter& filter);
};
