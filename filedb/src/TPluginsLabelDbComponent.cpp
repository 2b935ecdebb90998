/*
 * Registers the plug-in statements, lists enabled plug-ins and their presets, and keeps stored
 * plug-in entries in step with a list of plug-in descriptions. SynchronizePlugins loads every
 * stored entry, keyed by device id, device path and name. It then adds unknown plug-ins, rewrites
 * entries with another scanner version and re-enables disabled ones. Finally it disables stored
 * entries that no description matched. Every write runs inside one outer transaction.
 */
#include <filedb/TPluginsLabelDbComponent.h>

#include "NamedStatementUse.h"

#include <filedb/LabelQuery.h>
#include <filedb/PluginsLabelStatements.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>

#include <array>
#include <map>
#include <set>
#include <tuple>

using kestrun::database::Transaction;

namespace {

const auto KPluginsLabelStatements = std::to_array<TNamedStatement>({
    {"KLoadAllEnabledPluginsQuery", KLoadAllEnabledPluginsQuery},
    {"KLoadAllEnabledPlugins_FilterSearchQuery", KLoadAllEnabledPlugins_FilterSearchQuery},
    {"KLoadAllEnabledPlugins_HotswapQuery", KLoadAllEnabledPlugins_HotswapQuery},
    {"KLoadAllEnabledPlugins_SearchHotswapQuery", KLoadAllEnabledPlugins_SearchHotswapQuery},
    {"KLoadAllPluginsQuery", KLoadAllPluginsQuery},
    {"KLoadPluginsStmt", KLoadPluginsStmt},
    {"KPluginPresetsQuery", KPluginPresetsQuery},
    {"KPluginPresetsWithSearchQuery", KPluginPresetsWithSearchQuery},
    {"KSetDisabledPluginStmt", KSetDisabledPluginStmt},
    {"KUnsetDisabledPluginStmt", KUnsetDisabledPluginStmt},
});

// The scanner version of a plug-in entry that needs no new write.
constexpr std::int32_t KCurrentPluginScannerVersion = 8;
// The bit of a stored entry's flags that marks the plug-in as disabled.
constexpr std::int32_t KDisabledPluginFlag = 16;

// A stored plug-in entry as the synchronisation holds it for the length of the call.
struct TStoredPluginFile {
    std::int32_t mFileId = 0;
    std::int32_t mFlags = 0;
    TString mName;
    std::vector<TString> mDevicePath;
    std::int32_t mScannerVersion = 0;
};

// Device id, device path, name: a tuple rather than one joined text, so that a "/" inside a
// name cannot make two plug-ins share a key.
using TPluginKey = std::tuple<std::u16string, std::u16string, std::u16string>;

// Copies the three texts into UTF-16 strings, so the tuple compares them in that order.
TPluginKey KeyOf(const TString& deviceId, const TString& devicePath, const TString& name) {
    return {std::u16string(deviceId.View()), std::u16string(devicePath.View()),
            std::u16string(name.View())};
}

} // namespace

void TPluginsLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KPluginsLabelStatements);
}

std::vector<FileDataRecord>
TPluginsLabelDbComponent::LoadAllEnabledPlugins(const std::string& searchText,
                                                const THotSwapFilter& filter) {
    // An unset filter or kind 3 lists without a device-type filter. The search form alone also
    // takes the preset file kinds.
    if (!filter.IsSet() || filter.mKind == 3) {
        TLabelQuery query(*mDatabase, searchText, KLoadAllEnabledPluginsQuery,
                          KLoadAllEnabledPlugins_FilterSearchQuery);
        if (query.IsSearchForm()) {
            query->Bind(":presetfilekind", KPresetFileKinds);
        }
        return query.Read(SQueryToPluginFileDataVector);
    }
    TLabelQuery query(*mDatabase, searchText, KLoadAllEnabledPlugins_HotswapQuery,
                      KLoadAllEnabledPlugins_SearchHotswapQuery);
    query->Bind(":devicetype", SDeviceTypeDisplayName(filter.mDeviceType));
    if (query.IsSearchForm()) {
        query->Bind(":presetfilekind", KPresetFileKinds);
    }
    return query.Read(SQueryToPluginFileDataVector);
}

std::vector<FileDataRecord> TPluginsLabelDbComponent::PluginPresets(const TString& deviceId,
                                                                    const std::string& searchText) {
    TLabelQuery query(*mDatabase, searchText, KPluginPresetsQuery, KPluginPresetsWithSearchQuery);
    query->Bind(":deviceid", deviceId)->Bind(":presetfilekind", KPresetFileKinds);
    return query.Read(SQueryToFileDataVector);
}

void TPluginsLabelDbComponent::RemoveAllPluginFiles() {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    std::vector<std::int32_t> ids;
    {
        // All ids are collected and this statement released before any file tree is deleted.
        TNamedStatementUse plugins(*mDatabase, KLoadPluginsStmt);
        while (plugins->Step()) {
            plugins->RequireColumns(1);
            std::int32_t id = 0;
            plugins->GetColumn(0, id);
            ids.push_back(id);
        }
    }
    for (const std::int32_t id : ids) {
        mDatabase->DeleteFileTree(id);
    }
    CommitTransactionOrThrow(guard);
}

void TPluginsLabelDbComponent::SynchronizePlugins(const std::vector<TPluginDescription>& plugins) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    std::map<TPluginKey, TStoredPluginFile> stored;
    {
        TNamedStatementUse query(*mDatabase, KLoadAllPluginsQuery);
        while (query->Step()) {
            query->RequireColumns(6);
            TStoredPluginFile file;
            TString devicePath;
            TString deviceId;
            query->GetColumn(0, file.mFileId);
            query->GetColumn(1, file.mName);
            query->GetColumn(2, file.mFlags);
            query->GetColumn(3, devicePath);
            query->GetColumn(4, deviceId);
            query->GetColumn(5, file.mScannerVersion);
            // The stored path is split for the entry, while the key keeps the unsplit text, so it
            // must equal a description's scope exactly.
            file.mDevicePath = devicePath.Split("::");
            // The first row of a key stays.
            stored.emplace(KeyOf(deviceId, devicePath, file.mName), std::move(file));
        }
    }
    // Each change joins the outer transaction.
    const auto setEnabled = [this](std::int32_t fileId, bool enabled) {
        Transaction change;
        mDatabase->BeginTransaction(change, true);
        if (enabled) {
            // Enabling an entry needs the plug-ins place id, which is created if absent.
            const std::int32_t placeId = mDatabase->GetOrCreatePluginsPlaceId();
            TNamedStatementUse update(*mDatabase, KUnsetDisabledPluginStmt);
            update->Bind(":placeid", placeId)->Bind(":fileid", fileId);
            update->Execute();
        } else {
            TNamedStatementUse update(*mDatabase, KSetDisabledPluginStmt);
            update->Bind(":fileid", fileId);
            update->Execute();
        }
        CommitTransactionOrThrow(change);
    };
    std::set<std::int32_t> seen;
    for (const TPluginDescription& plugin : plugins) {
        // A description's scope is matched against the stored device path.
        const auto found =
            stored.find(KeyOf(plugin.mDeviceIdentifier, plugin.mScope, plugin.mName));
        if (found == stored.end()) {
            // A new plug-in is written and enabled with the id AddOrUpdatePlugin returns. It is
            // not added to seen, and it is not in the stored map, so it cannot be disabled below.
            setEnabled(mDatabase->AddOrUpdatePlugin(plugin), true);
            continue;
        }
        const TStoredPluginFile& file = found->second;
        // Any other version, older or newer, rewrites the entry; a matching version skips the
        // write.
        if (file.mScannerVersion != KCurrentPluginScannerVersion) {
            mDatabase->AddOrUpdatePlugin(plugin);
        }
        if ((file.mFlags & KDisabledPluginFlag) != 0) {
            setEnabled(file.mFileId, true);
        }
        seen.insert(file.mFileId);
    }
    // Every stored entry no description matched is disabled, even one already disabled, since the
    // flag is not checked here.
    for (const auto& entry : stored) {
        if (seen.count(entry.second.mFileId) == 0) {
            setEnabled(entry.second.mFileId, false);
        }
    }
    CommitTransactionOrThrow(guard);
}
