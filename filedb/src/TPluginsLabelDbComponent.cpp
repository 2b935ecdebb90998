#include <filedb/TPluginsLabelDbComponent.h>

#include "NamedStatementUse.h"

#include <filedb/LabelQuery.h>
#include <filedb/PluginsLabelStatements.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>

#include <array>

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

} // namespace

void TPluginsLabelDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KPluginsLabelStatements);
}

std::vector<FileDataRecord>
TPluginsLabelDbComponent::LoadAllEnabledPlugins(const std::string& searchText,
                                                const THotSwapFilter& filter) {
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
