#pragma once
// What the library data model uses of the browser's file-system facade, which is built above
// this library: its location and metadata look-ups and its folder-properties interface. The
// facade implements these and fills the provider slot at start-up; until then the library works
// without it.

#include <kestrun/velm_library/FolderProperties.h>
#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/ResourceIdentity.h>

#include <core/TInterfacePtr.h>
#include <kestrun/estd/optional.h>
#include <kestrun/filesystem/Path.h>

// The facade's interface to folder properties. Its lifetime goes through the facade's counted
// object, never through this interface.
class IFolderProperties {
public:
    // The properties stored in the database while the properties file is unchanged, else read.
    virtual TFolderProperties GetFolderProperties(const kestrun::filesystem::path& folder) = 0;
    // Reads the properties file; writes nothing.
    virtual bool ReadFolderProperties(const kestrun::filesystem::path& folder,
                                      TFolderProperties& properties) = 0;
    // Reads the folder again with the reader of the plain folder kind and stores the result.
    virtual void UpdateFolderMetadata(const kestrun::filesystem::path& folder) = 0;
    // The change set that stores the properties for the folder.
    virtual kestrun::velm_library::MetadataChanges
    MetadataChangesForFolderProperties(const kestrun::filesystem::path& folder,
                                       const TFolderProperties& properties) = 0;

protected:
    ~IFolderProperties() = default;
};

class TFileSystem : public TForgetable {
public:
    // The database's location of the file; an empty path when the database has no such file.
    virtual TFileLocation FindOrResolveFile(const kestrun::filesystem::path& path) = 0;
    // The item's stored metadata; nothing when the database has no such item or is closed.
    virtual kestrun::estd::optional<kestrun::velm_library::Metadata>
    GetFileInfoWithMetadata(const kestrun::filesystem::path& path) = 0;
    virtual TInterfacePtr<IFolderProperties> AsFolderProperties2() = 0;
};

// Answers the process-wide facade.
using TFileSystemProvider = TFileSystem* (*)();

// Returns the provider held before; null empties the slot. Set on the main thread at start-up.
TFileSystemProvider SSetFileSystemProvider(TFileSystemProvider provider);
// The facade, or null while no provider is set.
TFileSystem* SFileSystemFacade();
