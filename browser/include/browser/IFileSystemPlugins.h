#pragma once
// The facade's interface for the plug-in scanner: modules with their scan domains, the plug-ins
// inside each module, and their scan states. Each operation hands its arguments unchanged to the
// database's plug-in scan component; without an open database it does nothing and answers its
// empty value. Its lifetime goes through the facade's counted object.

#include <filedb/FileRecords.h>
#include <filedb/PluginScanRecords.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <string>
#include <vector>

class IFileSystemPlugins {
public:
    virtual TAddOrUpdateModuleResult
    AddOrUpdateModule(const kestrun::filesystem::path& modulePath, std::int32_t arch,
                      std::int32_t processor, const TString& domainId,
                      const std::string& fingerprint,
                      const kestrun::filesystem::path& relativePath) = 0;
    // Plug-ins still to scan first, each group by id.
    virtual std::vector<TPluginData> PrepareModuleRescan(std::int32_t moduleId,
                                                         const std::string& fingerprint,
                                                         bool discardPlugins) = 0;
    virtual std::int32_t InsertPluginCandidate(std::int32_t moduleId, const TString& name) = 0;
    virtual void ConfirmPlugin(std::int32_t pluginId, const TString& deviceId, const TString& name,
                               const TString& vendor, const TString& version,
                               const TString& sdkVersion, std::int32_t flags) = 0;
    // The module's scan state becomes confirmed.
    virtual void ConfirmModule(std::int32_t moduleId) = 0;
    virtual void UpdateModuleScanState(std::int32_t moduleId, std::int32_t scanState) = 0;
    virtual void UpdateScanStates(std::int32_t processorMask) = 0;
    virtual void RemovePlugins(std::int32_t arch, std::int32_t processorMask,
                               const std::vector<TString>& domainIds) = 0;
    // Modules still to scan first, each group by id; every row carries `arch`.
    virtual std::vector<TPluginModuleData> GetModulesInArchAndDomain(std::int32_t arch,
                                                                     std::int32_t processorMask,
                                                                     const TString& domainId) = 0;
    virtual void RemoveDomainForModule(const std::vector<std::int32_t>& moduleIds,
                                       const TString& domainId) = 0;
    virtual std::vector<TPluginData> SelectPlugins(std::int32_t arch, std::int32_t processorMask,
                                                   bool confirmedOnly) = 0;
    virtual void SetPluginEnabled(std::int32_t pluginId, bool enabled) = 0;
    virtual void SetDomainEnabled(std::int32_t arch, std::int32_t processorMask,
                                  const TString& domainId, bool enabled) = 0;
    virtual std::vector<TString> GetDeviceIdsByGlob(std::int32_t processorMask,
                                                    const TString& pattern) = 0;
    // Whether rows changed.
    virtual bool ResetScannerVersionForPreliminaryDeviceIds(std::int32_t fileTypeId) = 0;

protected:
    ~IFileSystemPlugins() = default;
};
