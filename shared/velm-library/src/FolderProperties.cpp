/*
 * Holds one process-wide folder properties reader in a function-local static; setting a new reader
 * hands back the previous one.
 */
#include <kestrun/velm_library/FolderProperties.h>

#include <utility>

namespace {

TPtr<IFolderPropertiesReader>& ReaderSlot() {
    static TPtr<IFolderPropertiesReader> reader;
    return reader;
}

} // namespace

IFolderPropertiesReader* SFolderPropertiesReader() {
    return ReaderSlot().Get();
}

TPtr<IFolderPropertiesReader> SSetFolderPropertiesReader(TPtr<IFolderPropertiesReader> reader) {
    return std::exchange(ReaderSlot(), std::move(reader));
}
