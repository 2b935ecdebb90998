/*
 * Maintains the plugin scan tables of the file database: modules found on disk, the domain rows
 * that reference them, and the plugins each module holds. AddOrUpdateModule matches or creates a
 * module row. PrepareModuleRescan then drops or reloads its plugins, InsertPluginCandidate adds
 * plugin rows and ConfirmPlugin fills them in, while UpdateModuleScanState and UpdateScanStates
 * move scan states along. RegisterStatements registers the named SQL with mDatabase, and the other
 * members run those statements through TNamedStatementUse. Most writes run inside a transaction
 * that CommitTransactionOrThrow ends, and removals finish with orphan cleanup of modules and
 * plugins.
 */
#include <filedb/TPluginsScanDbComponent.h>

#include "NamedStatementUse.h"

#include <filedb/LabelQuery.h>
#include <filedb/PluginScanStatements.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/PathResolution.h>

#include <quarnix/FileTypes.h>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

using kestrun::database::Transaction;
namespace kfs = kestrun::filesystem;

namespace {

// Name and SQL of each statement this component registers. The declared size has to track the 33
// entries, because a shorter brace list would leave value-initialized trailing elements.
const std::array<TNamedStatement, 33> KPluginsScanStatements{{
    {"KConfirmPluginStmt", KConfirmPluginStmt},
    {"KDeviceIdsByGlobQuery", KDeviceIdsByGlobQuery},
    {"KFindModuleByPathQuery", KFindModuleByPathQuery},
    {"KInsertDomainStmt", KInsertDomainStmt},
    {"KInsertModuleStmt", KInsertModuleStmt},
    {"KInsertModuleWithIdStmt", KInsertModuleWithIdStmt},
    {"KInsertPluginCandidateStmt", KInsertPluginCandidateStmt},
    {"KInsertPluginStmt", KInsertPluginStmt},
    {"KLoadPluginDataForModuleStmt", KLoadPluginDataForModuleStmt},
    {"KModulesInArchAndDomainQuery", KModulesInArchAndDomainQuery},
    {"KRemoveAllPluginDomainsStmt", KRemoveAllPluginDomainsStmt},
    {"KRemoveAllPluginModulesStmt", KRemoveAllPluginModulesStmt},
    {"KRemoveAllPluginsStmt", KRemoveAllPluginsStmt},
    {"KRemoveDomainForModuleAndDomainStmt", KRemoveDomainForModuleAndDomainStmt},
    {"KRemoveOrphanedModulesStmt", KRemoveOrphanedModulesStmt},
    {"KRemoveOrphanedPluginsStmt", KRemoveOrphanedPluginsStmt},
    {"KRemovePluginDomainsForArchAndDomainStmt", KRemovePluginDomainsForArchAndDomainStmt},
    {"KRemovePluginsForModuleStmt", KRemovePluginsForModuleStmt},
    {"KResetScannerVersionForPreliminaryDeviceIdStmt",
     KResetScannerVersionForPreliminaryDeviceIdStmt},
    {"KSelectAllPluginsForArchQuery", KSelectAllPluginsForArchQuery},
    {"KSelectAllPluginsQuery", KSelectAllPluginsQuery},
    {"KSelectAllPluginsByProcessorQuery", KSelectAllPluginsByProcessorQuery},
    {"KSelectOkPluginsForArchQuery", KSelectOkPluginsForArchQuery},
    {"KSetDomainEnabledStmt", KSetDomainEnabledStmt},
    {"KSetPluginEnabledStateStmt", KSetPluginEnabledStateStmt},
    {"KSetRelativePathInDomainStmt", KSetRelativePathInDomainStmt},
    {"KUpdateFailedModulesScanStateStmt", KUpdateFailedModulesScanStateStmt},
    {"KUpdateModuleForRescanStmt", KUpdateModuleForRescanStmt},
    {"KUpdateModuleScanStateStmt", KUpdateModuleScanStateStmt},
    {"KUpdateOneUnconfirmedModuleScanStateStmt", KUpdateOneUnconfirmedModuleScanStateStmt},
    {"KUpdateOneUnconfirmedPluginScanStateStmt", KUpdateOneUnconfirmedPluginScanStateStmt},
    {"KUpdateRetriedModuleScanStateStmt", KUpdateRetriedModuleScanStateStmt},
    {"KUpdateRetriedPluginScanStateStmt", KUpdateRetriedPluginScanStateStmt},
}};

// Runs a statement whose only bound parameter is :processor_mask.
void RunWithMask(TFileDatabase& database, const char* sql, std::int32_t processorMask) {
    TNamedStatementUse statement(database, sql);
    statement->Bind(":processor_mask", processorMask);
    statement->Execute();
}

void Run(TFileDatabase& database, const char* sql) {
    TNamedStatementUse statement(database, sql);
    statement->Execute();
}

// Called after domain rows are removed, so modules and plugins left without references are dropped
// within the same transaction.
void RemoveOrphans(TFileDatabase& database) {
    Run(database, KRemoveOrphanedModulesStmt);
    Run(database, KRemoveOrphanedPluginsStmt);
}

// Paths are stored in normalized form, so lookups and inserts use the same spelling of a path.
std::string NormalText(const kfs::path& path) {
    return kfs::normalize(path).string();
}

// Reads a text column as raw bytes and builds a path from them. No normalization is applied on the
// way out.
kfs::path PathColumn(TDbStatement& statement, int index) {
    std::string bytes;
    statement.GetColumn(index, bytes);
    return kfs::path(bytes);
}

// One row of KFindModuleByPathQuery: the module id, a domain flag, the stored relative path and
// the module's scan state.
struct TFoundModule {
    std::int32_t mModuleId = 0;
    bool mDomainMatches = false;
    kfs::path mRelativePath;
    std::int32_t mScanState = 0;
};

// Returns nullopt when the query yields no row. Otherwise only the first row is read.
std::optional<TFoundModule> FindModuleByPath(TFileDatabase& database, const std::string& path,
                                             const TString& domainId, std::int32_t processor) {
    TNamedStatementUse query(database, KFindModuleByPathQuery);
    query->Bind(":domain_id", domainId)->Bind(":path", path)->Bind(":processor_mask", processor);
    if (!query->Step()) {
        return std::nullopt;
    }
    // Checks that the row holds the four columns read below.
    query->RequireColumns(4);
    TFoundModule found;
    std::int32_t matches = 0;
    query->GetColumn(0, found.mModuleId);
    query->GetColumn(1, matches);
    found.mRelativePath = PathColumn(*query.operator->(), 2);
    query->GetColumn(3, found.mScanState);
    // Any column value other than exactly 1 leaves mDomainMatches false.
    found.mDomainMatches = matches == 1;
    // The statement is reset after its first row, so any further rows are left unread.
    query->Reset();
    return found;
}

// Adds a domain row that links domainId to the module together with the given relative path.
void InsertDomain(TFileDatabase& database, const TString& domainId, std::int32_t moduleId,
                  const std::string& relativePath) {
    TNamedStatementUse insert(database, KInsertDomainStmt);
    insert->Bind(":id", domainId)->Bind(":module_id", moduleId)->Bind(":relpath", relativePath);
    insert->Execute();
}

// Inserts the module with scan state 0 and its first domain row in one transaction, and returns
// the new row id.
std::int32_t InsertModule(TFileDatabase& database, const std::string& path, std::int32_t arch,
                          std::int32_t processor, const TString& domainId,
                          const std::string& fingerprint, const std::string& relativePath) {
    Transaction guard;
    database.BeginTransaction(guard, true);
    std::int32_t moduleId = 0;
    {
        TNamedStatementUse insert(database, KInsertModuleStmt);
        insert->Bind(":path", path)
            ->Bind(":arch", arch)
            ->Bind(":scanstate", std::int32_t{0})
            ->Bind(":fingerprint", fingerprint)
            ->Bind(":processor", processor);
        insert->Execute();
        // The id comes from the connection's last insert, so it must be read before InsertDomain
        // runs another insert. It is narrowed to 32 bits.
        moduleId = static_cast<std::int32_t>(database.GetDatabase()->GetLastInsertRowId());
    }
    InsertDomain(database, domainId, moduleId, relativePath);
    CommitTransactionOrThrow(guard);
    return moduleId;
}

// Rows still to scan first, then by id; equal keys keep the statement's order.
template <typename Row, typename ToScan>
void SortForScan(std::vector<Row>& rows, ToScan toScan, std::int32_t Row::*id) {
    // Each row maps to the key (0 if to scan, else 1; id). For example, with toScan true for ids 5
    // and 3 and false for id 2, the order becomes 3, 5, 2.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return std::make_tuple(toScan(a) ? 0 : 1, a.*id) <
               std::make_tuple(toScan(b) ? 0 : 1, b.*id);
    });
}

} // namespace

// Registers all 33 statements of the table with mDatabase.
void TPluginsScanDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KPluginsScanStatements);
}

// Matches a module by normalized path, domain and processor. An existing module gets a domain row
// added or its relative path updated, and a missing one is inserted together with its domain. The
// result carries the module id, true for an existing or false for a new module, and the stored
// scan state (0 for a new one).
TAddOrUpdateModuleResult TPluginsScanDbComponent::AddOrUpdateModule(
    const kfs::path& modulePath, std::int32_t arch, std::int32_t processor, const TString& domainId,
    const std::string& fingerprint, const kfs::path& relativePath) {
    const std::string pathText = NormalText(modulePath);
    const std::string relativeText = NormalText(relativePath);
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    TAddOrUpdateModuleResult result;
    if (const std::optional<TFoundModule> found =
            FindModuleByPath(*mDatabase, pathText, domainId, processor)) {
        // No matching domain row exists yet, so one is added with the normalized relative path.
        if (!found->mDomainMatches) {
            InsertDomain(*mDatabase, domainId, found->mModuleId, relativeText);
        } else if (relativePath.compare(found->mRelativePath) != 0) {
            TNamedStatementUse update(*mDatabase, KSetRelativePathInDomainStmt);
            update->Bind(":relpath", relativeText)
                ->Bind(":module_id", found->mModuleId)
                ->Bind(":id", domainId);
            update->Execute();
        }
        result = {found->mModuleId, true, found->mScanState};
    } else {
        const std::int32_t moduleId = InsertModule(*mDatabase, pathText, arch, processor, domainId,
                                                   fingerprint, relativeText);
        result = {moduleId, false, 0};
    }
    CommitTransactionOrThrow(guard);
    return result;
}

// With discard, the module's plugin rows are deleted and an empty vector is returned. Otherwise
// the stored plugins are returned with not-scanned and handed-out ones first. In both cases the
// module's fingerprint is written by KUpdateModuleForRescanStmt in the same transaction.
std::vector<TPluginData>
TPluginsScanDbComponent::PrepareModuleRescan(std::int32_t moduleId, const std::string& fingerprint,
                                             bool discard) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    std::vector<TPluginData> plugins;
    if (discard) {
        TNamedStatementUse remove(*mDatabase, KRemovePluginsForModuleStmt);
        remove->Bind(":module_id", moduleId);
        remove->Execute();
    } else {
        TNamedStatementUse load(*mDatabase, KLoadPluginDataForModuleStmt);
        load->Bind(":module_id", moduleId);
        plugins = SQueryToPluginDataVector(load.Statement());
        SortForScan(
            plugins,
            [](const TPluginData& p) {
                return p.mScanState == KPluginScanNotScanned ||
                       p.mScanState == KPluginScanHandedOut;
            },
            &TPluginData::mPluginId);
    }
    {
        TNamedStatementUse update(*mDatabase, KUpdateModuleForRescanStmt);
        update->Bind(":fingerprint", fingerprint)->Bind(":module_id", moduleId);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
    return plugins;
}

// Adds a plugin row in the not-scanned state and returns its row id, narrowed to 32 bits.
std::int32_t TPluginsScanDbComponent::InsertPluginCandidate(std::int32_t moduleId,
                                                            const TString& name) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    std::int32_t pluginId = 0;
    {
        TNamedStatementUse insert(*mDatabase, KInsertPluginCandidateStmt);
        insert->Bind(":module_id", moduleId)
            ->Bind(":name", name)
            ->Bind(":scanstate", std::int32_t{KPluginScanNotScanned});
        insert->Execute();
        pluginId = static_cast<std::int32_t>(mDatabase->GetDatabase()->GetLastInsertRowId());
    }
    CommitTransactionOrThrow(guard);
    return pluginId;
}

// Writes the device id, name, vendor, versions and flags onto the plugin row with the given id.
void TPluginsScanDbComponent::ConfirmPlugin(std::int32_t pluginId, const TString& deviceId,
                                            const TString& name, const TString& vendor,
                                            const TString& version, const TString& sdkVersion,
                                            std::int32_t flags) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    {
        TNamedStatementUse confirm(*mDatabase, KConfirmPluginStmt);
        confirm->Bind(":devid", deviceId)
            ->Bind(":name", name)
            ->Bind(":version", version)
            ->Bind(":vendor", vendor)
            ->Bind(":sdkversion", sdkVersion)
            ->Bind(":flags", flags)
            ->Bind(":plugin_id", pluginId);
        confirm->Execute();
    }
    CommitTransactionOrThrow(guard);
}

void TPluginsScanDbComponent::UpdateModuleScanState(std::int32_t moduleId, std::int32_t scanState) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*mDatabase, KUpdateModuleScanStateStmt);
        update->Bind(":scanstate", scanState)->Bind(":module_id", moduleId);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

// Runs the five scan-state updates in the listed order, plugin states first and failed modules
// last, all with the same processor mask inside one transaction.
void TPluginsScanDbComponent::UpdateScanStates(std::int32_t processorMask) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    for (const char* sql :
         {KUpdateRetriedPluginScanStateStmt, KUpdateOneUnconfirmedPluginScanStateStmt,
          KUpdateRetriedModuleScanStateStmt, KUpdateOneUnconfirmedModuleScanStateStmt,
          KUpdateFailedModulesScanStateStmt}) {
        RunWithMask(*mDatabase, sql, processorMask);
    }
    CommitTransactionOrThrow(guard);
}

// A zero arch removes every domain, plugin and module row, ignoring processorMask and domainIds. A
// nonzero arch removes only the given domains for that arch and mask.
void TPluginsScanDbComponent::RemovePlugins(std::int32_t arch, std::int32_t processorMask,
                                            const std::vector<TString>& domainIds) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    if (arch != 0) {
        for (const TString& domainId : domainIds) {
            TNamedStatementUse remove(*mDatabase, KRemovePluginDomainsForArchAndDomainStmt);
            remove->Bind(":arch", arch)
                ->Bind(":processor_mask", processorMask)
                ->Bind(":domain_id", domainId);
            remove->Execute();
        }
        // Orphans are removed once after all domains. With an empty domainIds this is the only
        // step that runs.
        RemoveOrphans(*mDatabase);
    } else {
        // Domains are removed first, then plugins, then modules.
        Run(*mDatabase, KRemoveAllPluginDomainsStmt);
        Run(*mDatabase, KRemoveAllPluginsStmt);
        Run(*mDatabase, KRemoveAllPluginModulesStmt);
    }
    CommitTransactionOrThrow(guard);
}

// Lists the modules of one arch, domain and processor mask, with not-scanned ones first and then
// ordered by id.
std::vector<TPluginModuleData>
TPluginsScanDbComponent::GetModulesInArchAndDomain(std::int32_t arch, std::int32_t processorMask,
                                                   const TString& domainId) {
    TNamedStatementUse query(*mDatabase, KModulesInArchAndDomainQuery);
    query->Bind(":arch", arch)
        ->Bind(":domain_id", domainId)
        ->Bind(":processor_mask", processorMask);
    std::vector<TPluginModuleData> modules;
    TDbStatement& s = *query.operator->();
    while (s.Step()) {
        // Each row must hold the seven columns read below.
        s.RequireColumns(7);
        TPluginModuleData& module = modules.emplace_back();
        s.GetColumn(0, module.mModuleId);
        module.mModulePath = PathColumn(s, 1);
        module.mRelativePath = PathColumn(s, 2);
        s.GetColumn(3, module.mScanState);
        s.GetColumn(4, module.mDomainId);
        s.GetColumn(5, module.mFingerprint);
        s.GetColumn(6, module.mProcessor);
        // The arch is not read from a column; it is copied from the argument.
        module.mArch = arch;
    }
    SortForScan(
        modules, [](const TPluginModuleData& m) { return m.mScanState == KPluginScanNotScanned; },
        &TPluginModuleData::mModuleId);
    return modules;
}

// Removes the domain row for each module and cleans orphans after each one, all in one
// transaction. An empty list only opens and commits the transaction.
void TPluginsScanDbComponent::RemoveDomainForModule(const std::vector<std::int32_t>& moduleIds,
                                                    const TString& domainId) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    for (const std::int32_t moduleId : moduleIds) {
        {
            TNamedStatementUse remove(*mDatabase, KRemoveDomainForModuleAndDomainStmt);
            remove->Bind(":module_id", moduleId)->Bind(":domain_id", domainId);
            remove->Execute();
        }
        RemoveOrphans(*mDatabase);
    }
    CommitTransactionOrThrow(guard);
}

// A nonzero arch selects either confirmed or all plugins for that arch and mask. With arch 0,
// confirmedOnly yields an empty vector. Masks 0 and 3 read every plugin unfiltered, and any other
// mask filters by processor.
std::vector<TPluginData> TPluginsScanDbComponent::SelectPlugins(std::int32_t arch,
                                                                std::int32_t processorMask,
                                                                bool confirmedOnly) {
    if (arch != 0) {
        TNamedStatementUse query(*mDatabase, confirmedOnly ? KSelectOkPluginsForArchQuery
                                                           : KSelectAllPluginsForArchQuery);
        query->Bind(":arch", arch)->Bind(":processor_mask", processorMask);
        return SQueryToPluginDataVector(query.Statement());
    }
    if (confirmedOnly) {
        return {};
    }
    if (processorMask == 0 || processorMask == 3) {
        TNamedStatementUse query(*mDatabase, KSelectAllPluginsQuery);
        return SQueryToPluginDataVector(query.Statement());
    }
    TNamedStatementUse query(*mDatabase, KSelectAllPluginsByProcessorQuery);
    query->Bind(":processor_mask", processorMask);
    return SQueryToPluginDataVector(query.Statement());
}

void TPluginsScanDbComponent::SetPluginEnabled(std::int32_t pluginId, bool enabled) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*mDatabase, KSetPluginEnabledStateStmt);
        // The flag is stored as 1 or 0.
        update->Bind(":enabled", std::int32_t{enabled ? 1 : 0})->Bind(":plugin_id", pluginId);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

void TPluginsScanDbComponent::SetDomainEnabled(std::int32_t arch, std::int32_t processorMask,
                                               const TString& domainId, bool enabled) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*mDatabase, KSetDomainEnabledStmt);
        // Sets the flag, as 1 or 0, on the rows matching domainId, arch and processorMask.
        update->Bind(":enabled", std::int32_t{enabled ? 1 : 0})
            ->Bind(":domain_id", domainId)
            ->Bind(":arch", arch)
            ->Bind(":processor_mask", processorMask);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

// Collects column 0 of every row matching the glob pattern and mask, in query order.
std::vector<TString> TPluginsScanDbComponent::GetDeviceIdsByGlob(std::int32_t processorMask,
                                                                 const TString& pattern) {
    TNamedStatementUse query(*mDatabase, KDeviceIdsByGlobQuery);
    query->Bind(":pattern", pattern)->Bind(":processor_mask", processorMask);
    std::vector<TString> deviceIds;
    while (query->Step()) {
        query->RequireColumns(1);
        query->GetColumn(0, deviceIds.emplace_back());
    }
    return deviceIds;
}

// Runs outside any transaction. The result is true when the connection's change count for this
// update is nonzero.
bool TPluginsScanDbComponent::ResetScannerVersionForPreliminaryDeviceIds(std::int32_t fileType) {
    TNamedStatementUse update(*mDatabase, KResetScannerVersionForPreliminaryDeviceIdStmt);
    // The file type is bound as its four-character code.
    update->Bind(":file_type", AFileTypes::FourCCOfFileType(fileType));
    update->Execute();
    return mDatabase->GetDatabase()->GetChanges() != 0;
}
