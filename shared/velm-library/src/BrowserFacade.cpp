/*
 * Keeps one process-wide provider function. Setting a new one returns the previous one, and the
 * facade calls the current one or yields null while none is set.
 */
#include <kestrun/velm_library/BrowserFacade.h>

#include <utility>

namespace {

TFileSystemProvider gFileSystemProvider = nullptr;

} // namespace

TFileSystemProvider SSetFileSystemProvider(TFileSystemProvider provider) {
    return std::exchange(gFileSystemProvider, provider);
}

TFileSystem* SFileSystemFacade() {
    return gFileSystemProvider != nullptr ? gFileSystemProvider() : nullptr;
}
