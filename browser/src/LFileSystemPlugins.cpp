// The facade's interface for the plug-in scanner: each operation hands its arguments to the
// database's plug-in scan component, or answers its empty value without a database.

#include <browser/LFileSystem.h>

namespace kfs = kestrun::filesystem;

namespace {

// A module confirmed by the scanner.
constexpr std::int32_t KConfirmedScanState = 1;

} // namespace

// Passes all six arguments unchanged to the plug-in scan component. Without a database the answer
// is a default-constructed TAddOrUpdateModuleResult, so callers must read that default as nothing
// having been recorded.
TAddOrUpdateModuleResult LFileSystem::AddOrUpdateModule(const kfs::path& modulePath,
                                                        std::int32_t arch, std::int32_t processor,
                                                        const TString& domainId,
                                                        const std::string& fingerprint,
                                                        const kfs::path& relativePath) {
    // Database() is fetched once into a local, so the pointer tested against null is the one that
    // is used. Every value-returning operation in this file follows this pattern.
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->PluginsScan().AddOrUpdateModule(modulePath, arch, processor, domainId,
                                                           fingerprint, relativePath)
               : TAddOrUpdateModuleResult();
}

// Without a database the list is empty, which a caller cannot tell apart from a module with no
// plug-ins to rescan.
std::vector<TPluginData> LFileSystem::PrepareModuleRescan(std::int32_t moduleId,
                                                          const std::string& fingerprint,
                                                          bool discardPlugins) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->PluginsScan().PrepareModuleRescan(moduleId, fingerprint, discardPlugins)
               : std::vector<TPluginData>();
}

// Answers 0 when there is no database, so callers can take 0 as "no candidate id". Any other value
// comes straight from the scan component.
std::int32_t LFileSystem::InsertPluginCandidate(std::int32_t moduleId, const TString& name) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->PluginsScan().InsertPluginCandidate(moduleId, name) : 0;
}

// This call has no result, so without a database the confirmation is dropped silently and no error
// reaches the caller.
void LFileSystem::ConfirmPlugin(std::int32_t pluginId, const TString& deviceId, const TString& name,
                                const TString& vendor, const TString& version,
                                const TString& sdkVersion, std::int32_t flags) {
    if (TFileDatabase* database = Database()) {
        database->PluginsScan().ConfirmPlugin(pluginId, deviceId, name, vendor, version, sdkVersion,
                                              flags);
    }
}

// Confirming is only a change to KConfirmedScanState (1), so it shares UpdateModuleScanState's
// behaviour when there is no database.
void LFileSystem::ConfirmModule(std::int32_t moduleId) {
    UpdateModuleScanState(moduleId, KConfirmedScanState);
}

// The scan state is passed on unchecked: any integer reaches the scan component, not only
// KConfirmedScanState.
void LFileSystem::UpdateModuleScanState(std::int32_t moduleId, std::int32_t scanState) {
    if (TFileDatabase* database = Database()) {
        database->PluginsScan().UpdateModuleScanState(moduleId, scanState);
    }
}

void LFileSystem::UpdateScanStates(std::int32_t processorMask) {
    if (TFileDatabase* database = Database()) {
        database->PluginsScan().UpdateScanStates(processorMask);
    }
}

// An empty domainIds list is still forwarded; what it selects is decided by the scan component,
// not here.
void LFileSystem::RemovePlugins(std::int32_t arch, std::int32_t processorMask,
                                const std::vector<TString>& domainIds) {
    if (TFileDatabase* database = Database()) {
        database->PluginsScan().RemovePlugins(arch, processorMask, domainIds);
    }
}

// The empty vector returned without a database looks the same as a domain with no modules.
std::vector<TPluginModuleData> LFileSystem::GetModulesInArchAndDomain(std::int32_t arch,
                                                                      std::int32_t processorMask,
                                                                      const TString& domainId) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->PluginsScan().GetModulesInArchAndDomain(arch, processorMask, domainId)
               : std::vector<TPluginModuleData>();
}

// moduleIds is forwarded as given, with no filtering of duplicates or non-positive ids.
void LFileSystem::RemoveDomainForModule(const std::vector<std::int32_t>& moduleIds,
                                        const TString& domainId) {
    if (TFileDatabase* database = Database()) {
        database->PluginsScan().RemoveDomainForModule(moduleIds, domainId);
    }
}

std::vector<TPluginData> LFileSystem::SelectPlugins(std::int32_t arch, std::int32_t processorMask,
                                                    bool confirmedOnly) {
    TFileDatabase* database = Database();
    return database != nullptr
               ? database->PluginsScan().SelectPlugins(arch, processorMask, confirmedOnly)
               : std::vector<TPluginData>();
}

void LFileSystem::SetPluginEnabled(std::int32_t pluginId, bool enabled) {
    if (TFileDatabase* database = Database()) {
        database->PluginsScan().SetPluginEnabled(pluginId, enabled);
    }
}

void LFileSystem::SetDomainEnabled(std::int32_t arch, std::int32_t processorMask,
                                   const TString& domainId, bool enabled) {
    if (TFileDatabase* database = Database()) {
        database->PluginsScan().SetDomainEnabled(arch, processorMask, domainId, enabled);
    }
}

// The glob pattern is passed through with no checking or escaping here.
std::vector<TString> LFileSystem::GetDeviceIdsByGlob(std::int32_t processorMask,
                                                     const TString& pattern) {
    TFileDatabase* database = Database();
    return database != nullptr ? database->PluginsScan().GetDeviceIdsByGlob(processorMask, pattern)
                               : std::vector<TString>();
}

// The && short-circuits, so with no database the scan component is never reached and false is the
// answer.
bool LFileSystem::ResetScannerVersionForPreliminaryDeviceIds(std::int32_t fileTypeId) {
    TFileDatabase* database = Database();
    return database != nullptr &&
           database->PluginsScan().ResetScannerVersionForPreliminaryDeviceIds(fileTypeId);
}
