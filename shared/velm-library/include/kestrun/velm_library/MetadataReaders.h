#pragma once
// Metadata readers, one per file type in a process-wide registry. A reader turns an item on disk
// into the change set that the file database applies to the item's stored metadata; its version
// tells the file database which items to read again when a reader changes. Registration happens
// at start-up and clearing at shut-down, on the main thread; look-ups take no lock.

#include <kestrun/velm_library/MetadataChanges.h>

#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <map>
#include <span>

class TMetadataReader : public TForgetable {
public:
    virtual std::int32_t Version() const = 0;
    virtual kestrun::velm_library::MetadataChanges
    ReadMetadata(const kestrun::filesystem::path& path) = 0;
};

// Reads a folder's properties through the browser's facade. Version 8.
class TFolderMetadataReader final : public TMetadataReader {
public:
    std::int32_t Version() const override { return 8; }
    kestrun::velm_library::MetadataChanges
    ReadMetadata(const kestrun::filesystem::path& folder) override;
};

class IMetadataReaderRegistry {
public:
    // The registry keeps the reference; null when the type has none.
    virtual TMetadataReader* ReaderForFileType(std::int32_t fileType) const = 0;
    // 0 when the type has no reader.
    virtual std::int32_t ReaderVersionForFileType(std::int32_t fileType) const = 0;

protected:
    ~IMetadataReaderRegistry() = default;
};

class TMetadataReaderRegistry final : public TForgetable, public IMetadataReaderRegistry {
public:
    TMetadataReader* ReaderForFileType(std::int32_t fileType) const override;
    std::int32_t ReaderVersionForFileType(std::int32_t fileType) const override;

    // The reader registered last for a type replaces the earlier one.
    void RegisterReader(TMetadataReader* reader, std::int32_t fileType);
    void Clear();

private:
    std::map<std::int32_t, TPtr<TMetadataReader>> mReaders;
};

TPtr<TMetadataReaderRegistry> CreateMetadataReaderRegistry();
// The process-wide registry, created by the first call and held until exit.
TMetadataReaderRegistry& SMetadataReaderRegistry();

void SRegisterMetadataReader(TMetadataReader* reader, std::int32_t fileType);
void SClearMetadataReaders();
TMetadataReader* SMetadataReaderForFileType(std::int32_t fileType);
std::int32_t SMetadataReaderVersionForFileType(std::int32_t fileType);

// The change set of the reader registered for the path's type (its folder kind for a folder);
// the empty change set when there is none.
kestrun::velm_library::MetadataChanges SReadMetadata(const kestrun::filesystem::path& path);

// One folder reader for all the given types (the folder kinds, in the OS layer's order).
void SRegisterFolderMetadataReader(std::span<const std::int32_t> folderFileTypes);
// Registers the folder reader for 71, 73, 72, 76, 75 and 74.
void SRegisterFolderMetadataReader();

// Lets the OS-layer start-up register the folder reader and its shut-down empty the registry.
// Call before the start-up.
void InstallMetadataReaderHooks();
