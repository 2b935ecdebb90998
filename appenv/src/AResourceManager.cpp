/*
 * Defines the resource manager's two localized error texts, builds the missing-resource message
 * from a path, and keeps the process-wide manager, which SetResourceManager replaces and
 * GetResourceManager hands out without transferring it.
 */
#include <appenv/AResourceManager.h>

TLocalizedText
    AResourceManager::sErrorResourcePathCannotEndWithSlash("AResourceManager",
                                                           "sErrorResourcePathCannotEndWithSlash");
TLocalizedText AResourceManager::sErrorMissingResource("AResourceManager", "sErrorMissingResource");

namespace {

// Released at exit.
TPtr<AResourceManager> gResourceManager;

} // namespace

TString AResourceManager::MissingResourceText(const TString& path) {
    return TLocalizedText(sErrorMissingResource, path).GetText();
}

void SetResourceManager(AResourceManager* manager) {
    gResourceManager = manager;
}

AResourceManager* GetResourceManager() {
    // The caller gets a bare pointer; it stays valid only while the manager remains installed.
    return gResourceManager.Get();
}
