/*
 * Provides the process-wide LFileSystem, created on first use with a reference that is never
 * released. It registers an exit hook that calls CleanupOnExit, which is empty here.
 */
#include <quarnix/LFileSystem.h>

#include <quarnix/OsLayerHooks.h>

void LFileSystem::CleanupOnExit() {}

namespace {

LFileSystem* CreateFileSystem() {
    LFileSystem* facade = new LFileSystem();
    // The process's reference, never given back.
    facade->AddReference();
    SetFileSystemExitCleanup([] { SFileSystem()->CleanupOnExit(); });
    return facade;
}

} // namespace

LFileSystem* SFileSystem() {
    // The static local is initialized once, even with concurrent first calls, so only one object
    // is created.
    static LFileSystem* const facade = CreateFileSystem();
    return facade;
}
