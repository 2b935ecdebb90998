#pragma once
// The plug-ins label: the enabled plug-ins (those of a device type for a hot-swap target, those
// that match a search text themselves or through one of their presets), the presets of one
// plug-in, and the removal of every plug-in entry. It also registers the statements that the
// synchronisation of the stored entries with the installed plug-ins runs.

#include <filedb/FileRecords.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>

#include <kestrun/velm_library/PluginDescription.h>

#include <core/TString.h>

#include <cstdint>
#include <string>
#include <vector>

class TPluginsLabelDbComponent final : public TLabelDbComponent {
public:
    // Plug-in presets, without the excluded kinds (unchanged).
    static constexpr std::int32_t KPresetFileKinds = SExcludeFileKinds(0x4000);

    using TLabelDbComponent::TLabelDbComponent;
    TPluginsLabelDbComponent(const TPluginsLabelDbComponent&) = delete;
    TPluginsLabelDbComponent& operator=(const TPluginsLabelDbComponent&) = delete;

    void RegisterStatements() override;

    // Plug-in records of the enabled entries that have a place and a device path.
    std::vector<FileDataRecord> LoadAllEnabledPlugins(const std::string& searchText,
                                                      const THotSwapFilter& filter);
    // The visible presets of the device below the library; in the search form those that match,
    // or all of them when the plug-in's own entry matches.
    std::vector<FileDataRecord> PluginPresets(const TString& deviceId,
                                              const std::string& searchText);
    // Deletes every 'plug' row with its tree, in one transaction: all or nothing.
    void RemoveAllPluginFiles();
    // In one transaction, all or nothing: every listed plug-in that has no stored entry (by
    // device id, device path and name) is stored, one stored with an older scanner version is
    // stored again, and the listed entries are enabled in the plug-ins place; stored entries the
    // list lacks are disabled (flag 16, no place), never deleted. Entries without a device path
    // are not considered, and of two entries with one key only the first. A list that matches
    // the stored, current and enabled entries reads once and writes nothing.
    void SynchronizePlugins(const std::vector<TPluginDescription>& plugins);
};
