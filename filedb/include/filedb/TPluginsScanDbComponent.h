#pragma once
// The component of the file database that keeps the plug-in scanner's records: the module files
// it found (plugin_modules), the scan domains each module was found in with its path relative to
// the domain (plugin_domains), the plug-ins each module holds (plugins), and the scan state of
// every module and plug-in. The scanner drives it through the facade.
//
// Module paths and relative paths are stored as the UTF-8 text of their lexically normal form.
// Processor filters match a module that shares a bit with the mask, so a mask of 0 matches none.
// Writers run in one exclusive transaction each, which joins an open one; a failure rolls the
// whole operation back.

#include <filedb/FileRecords.h>
#include <filedb/PluginScanRecords.h>

#include <kestrun/database/IDatabaseComponent.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <string>
#include <vector>

class TFileDatabase;

class TPluginsScanDbComponent : public TNoopDatabaseComponent {
public:
    explicit TPluginsScanDbComponent(TFileDatabase* database) : mDatabase(database) {}
    TPluginsScanDbComponent(const TPluginsScanDbComponent&) = delete;
    TPluginsScanDbComponent& operator=(const TPluginsScanDbComponent&) = delete;
    ~TPluginsScanDbComponent() = default;

    void RegisterStatements() override;

    // Finds the module by path and processor in any domain, preferring the given one, and links
    // it to the given domain or brings its relative path up to date there; or inserts the module
    // and its link. The look-up runs inside the transaction, so two writers never both insert.
    TAddOrUpdateModuleResult AddOrUpdateModule(const kestrun::filesystem::path& modulePath,
                                               std::int32_t arch, std::int32_t processor,
                                               const TString& domainId,
                                               const std::string& fingerprint,
                                               const kestrun::filesystem::path& relativePath);
    // Stores the new fingerprint and state 0. Without discarding, the module's plug-ins as they
    // were (once per domain link), those still to scan (0 or 4) first, each group by id.
    std::vector<TPluginData> PrepareModuleRescan(std::int32_t moduleId,
                                                 const std::string& fingerprint, bool discard);
    // The new plug-in's id; its state is 0.
    std::int32_t InsertPluginCandidate(std::int32_t moduleId, const TString& name);
    // State 1 whatever the state was; nothing for an unknown id.
    void ConfirmPlugin(std::int32_t pluginId, const TString& deviceId, const TString& name,
                       const TString& vendor, const TString& version, const TString& sdkVersion,
                       std::int32_t flags);
    void UpdateModuleScanState(std::int32_t moduleId, std::int32_t scanState);
    // Fails what was handed out and not confirmed, hands out at most one plug-in and one module,
    // and fails the modules whose plug-ins all failed.
    void UpdateScanStates(std::int32_t processorMask);
    // Architecture 0 empties the three tables; otherwise the links of the listed domains of the
    // architecture's matching modules go, then the modules without a link and their plug-ins.
    void RemovePlugins(std::int32_t arch, std::int32_t processorMask,
                       const std::vector<TString>& domainIds);
    // Modules still to scan (state 0) first, each group by id.
    std::vector<TPluginModuleData> GetModulesInArchAndDomain(std::int32_t arch,
                                                             std::int32_t processorMask,
                                                             const TString& domainId);
    // A module keeps its row while it has another domain link.
    void RemoveDomainForModule(const std::vector<std::int32_t>& moduleIds, const TString& domainId);
    // A plug-in once per enabled domain link. Architecture 0 with "confirmed only" has no
    // statement and answers nothing; with the masks 0 and 3 it does not filter by processor.
    std::vector<TPluginData> SelectPlugins(std::int32_t arch, std::int32_t processorMask,
                                           bool confirmedOnly);
    void SetPluginEnabled(std::int32_t pluginId, bool enabled);
    void SetDomainEnabled(std::int32_t arch, std::int32_t processorMask, const TString& domainId,
                          bool enabled);
    // SQLite GLOB: case-sensitive, with '*', '?' and bracketed sets; duplicates kept.
    std::vector<TString> GetDeviceIdsByGlob(std::int32_t processorMask, const TString& pattern);
    // Scanner version 0 for the files of the type whose device id is preliminary; whether the
    // database reports changed rows.
    bool ResetScannerVersionForPreliminaryDeviceIds(std::int32_t fileType);

private:
    TFileDatabase* mDatabase;
};
