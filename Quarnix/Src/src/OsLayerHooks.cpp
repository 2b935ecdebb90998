/*
 * Keeps the metadata reader hooks and the file system exit cleanup in file-level globals; each
 * setter returns the previous value, so a caller can restore it.
 */
#include <quarnix/OsLayerHooks.h>

#include <utility>

namespace {

TMetadataReaderHooks gMetadataReaderHooks;
TFileSystemExitCleanup gFileSystemExitCleanup = nullptr;

} // namespace

TMetadataReaderHooks SetMetadataReaderHooks(TMetadataReaderHooks hooks) {
    return std::exchange(gMetadataReaderHooks, hooks);
}

TMetadataReaderHooks GetMetadataReaderHooks() {
    return gMetadataReaderHooks;
}

TFileSystemExitCleanup SetFileSystemExitCleanup(TFileSystemExitCleanup cleanup) {
    return std::exchange(gFileSystemExitCleanup, cleanup);
}

TFileSystemExitCleanup GetFileSystemExitCleanup() {
    return gFileSystemExitCleanup;
}
