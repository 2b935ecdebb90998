/*
 * Reads metadata of paths through readers registered by file type in one process-wide registry,
 * and provides the reader for folders. SReadMetadata picks the file type, using the folder type
 * for a directory and a type derived from the path otherwise, then asks the registry for that
 * type's reader and returns its changes, or no changes when none is registered. The folder reader
 * starts from a removal of the transient keys, adds the changes its file system facade derives
 * from the folder's properties, and marks remote script folders as built-in content.
 * InstallMetadataReaderHooks hands folder registration and registry clearing to the OS layer as
 * plain function pointers.
 */
#include <kestrun/velm_library/MetadataReaders.h>

#include <kestrun/velm_library/BrowserFacade.h>
#include <kestrun/velm_library/FolderKinds.h>
#include <kestrun/velm_library/FolderProperties.h>

#include <appenv/AppEnvHolder.h>
#include <core/TException.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/logging/LogFunction.h>
#include <quarnix/FileTypes.h>
#include <quarnix/OsLayerHooks.h>

#include <system_error>
#include <type_traits>
#include <vector>

namespace kfs = kestrun::filesystem;
using kestrun::velm_library::AddChange;
using kestrun::velm_library::DeleteAllChange;
using kestrun::velm_library::DeleteAllForKeyChange;
using kestrun::velm_library::DeleteAllTransientKeysChange;
using kestrun::velm_library::DeleteChange;
using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::MetadataChange;
using kestrun::velm_library::MetadataChanges;
namespace estd = kestrun::estd;

namespace {

// Adds the changes of `from` to `into` through the builders, so that what `into` already holds
// (the removal of the transient keys) stays and absorbs what it covers.
void AppendChanges(MetadataChanges& into, const MetadataChanges& from) {
    // Each change is a variant; the overloaded visitor routes every kind to the matching builder
    // call on into.
    for (const MetadataChange& change : from.mChanges) {
        estd::visit(
            kestrun::velm_library::detail::Overloaded{
                [&](const AddChange& add) {
                    // mValues is itself a variant over value lists; the generic lambda adds each
                    // value with its own type, one addValue call per value.
                    estd::visit(
                        [&](const auto& values) {
                            for (const auto& value : values) {
                                into.addValue(add.mKey, value);
                            }
                        },
                        add.mValues);
                },
                [&](const DeleteAllForKeyChange& remove) { into.deleteAllForKey(remove.mKey); },
                [&](const DeleteChange& remove) {
                    // Deletions of single values are replayed one by one through deleteValue in
                    // the same way.
                    estd::visit(
                        [&](const auto& values) {
                            for (const auto& value : values) {
                                into.deleteValue(remove.mKey, value);
                            }
                        },
                        remove.mValues);
                },
                [&](const DeleteAllChange&) { into.deleteAll(); },
                [&](const DeleteAllTransientKeysChange&) { into.deleteAllTransientKeys(); },
            },
            change);
    }
}

// Gives an empty list when no application environment is installed.
std::vector<kfs::path> ReadRemoteScriptFolders() {
    const TAppEnvPtr environment = GetAppEnv();
    return environment ? environment->GetRemoteScriptFolders() : std::vector<kfs::path>();
}

// Created on first use and kept for the life of the process; every S-function below acts on this
// one registry.
TPtr<TMetadataReaderRegistry>& RegistryHolder() {
    static TPtr<TMetadataReaderRegistry> registry = CreateMetadataReaderRegistry();
    return registry;
}

} // namespace

// The result always begins with the removal of all transient keys, so applying it replaces what an
// earlier read stored under those keys even when nothing else is found.
MetadataChanges TFolderMetadataReader::ReadMetadata(const kfs::path& folder) {
    MetadataChanges result;
    result.deleteAllTransientKeys();
    try {
        std::error_code code;
        TFileSystem* fileSystem = SFileSystemFacade();
        // A status error counts as not a directory, as does a missing file system facade; in
        // either case only the remote script folder check below runs.
        if (fileSystem != nullptr && kfs::is_directory(kfs::status(folder, code))) {
            if (const TInterfacePtr<IFolderProperties> folderProperties =
                    fileSystem->AsFolderProperties2()) {
                TFolderProperties properties;
                folderProperties->ReadFolderProperties(folder, properties);
                const MetadataChanges changes =
                    folderProperties->MetadataChangesForFolderProperties(folder, properties);
                // The version and file type are taken from the properties only when they are set
                // there.
                if (changes.mReaderVersion) {
                    result.mReaderVersion = changes.mReaderVersion;
                }
                if (changes.mFileType) {
                    result.mFileType = changes.mFileType;
                }
                // Added after the leading transient-key removal, through the builders, so that
                // removal stays in place.
                AppendChanges(result, changes);
            }
        }

        // Kept from the first read on: the folders do not move while the program runs.
        static const std::vector<kfs::path> remoteScriptFolders = ReadRemoteScriptFolders();
        static constexpr auto KBuiltinContentKey = makeMetadataKeyId("FoBt");
        // Plain path equality with no normalising, so a folder matches only when given exactly as
        // the environment lists it.
        for (const kfs::path& remoteScriptFolder : remoteScriptFolders) {
            if (remoteScriptFolder == folder) {
                // Any earlier value for this key is deleted before 1 is added, so the folder ends
                // with exactly one value.
                result.deleteAllForKey(KBuiltinContentKey);
                result.addValue<std::int64_t>(KBuiltinContentKey, 1);
            }
        }
    } catch (const TException& exception) {
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        line << "Exception while extracting metadata for folder " << folder << ": "
             << exception.GetText().View();
    }
    // The version stamped on the result is this reader's own.
    result.mReaderVersion = Version();
    return result;
}

// A raw pointer to the registered reader, or null when no reader is registered for the type.
TMetadataReader* TMetadataReaderRegistry::ReaderForFileType(std::int32_t fileType) const {
    const auto found = mReaders.find(fileType);
    return found != mReaders.end() ? found->second.Get() : nullptr;
}

// 0 means no reader is registered for the type.
std::int32_t TMetadataReaderRegistry::ReaderVersionForFileType(std::int32_t fileType) const {
    const TMetadataReader* reader = ReaderForFileType(fileType);
    return reader != nullptr ? reader->Version() : 0;
}

// A second registration for the same type replaces the first.
void TMetadataReaderRegistry::RegisterReader(TMetadataReader* reader, std::int32_t fileType) {
    mReaders[fileType] = reader;
}

void TMetadataReaderRegistry::Clear() {
    mReaders.clear();
}

TPtr<TMetadataReaderRegistry> CreateMetadataReaderRegistry() {
    return TPtr<TMetadataReaderRegistry>(new TMetadataReaderRegistry());
}

TMetadataReaderRegistry& SMetadataReaderRegistry() {
    return *RegistryHolder();
}

void SRegisterMetadataReader(TMetadataReader* reader, std::int32_t fileType) {
    SMetadataReaderRegistry().RegisterReader(reader, fileType);
}

void SClearMetadataReaders() {
    SMetadataReaderRegistry().Clear();
}

TMetadataReader* SMetadataReaderForFileType(std::int32_t fileType) {
    return SMetadataReaderRegistry().ReaderForFileType(fileType);
}

std::int32_t SMetadataReaderVersionForFileType(std::int32_t fileType) {
    return SMetadataReaderRegistry().ReaderVersionForFileType(fileType);
}

// A status error counts as not a directory, so a path that cannot be read is typed from its name.
MetadataChanges SReadMetadata(const kfs::path& path) {
    std::error_code code;
    const std::int32_t fileType = kfs::is_directory(kfs::status(path, code))
                                      ? SFolderFileType(path)
                                      : AFileTypes::FileTypeOfPath(path);
    if (TMetadataReader* reader = SMetadataReaderForFileType(fileType)) {
        return reader->ReadMetadata(path);
    }
    return MetadataChanges();
}

// One reader object serves every type in the span; an empty span registers nothing.
void SRegisterFolderMetadataReader(std::span<const std::int32_t> folderFileTypes) {
    const TPtr<TMetadataReader> reader(new TFolderMetadataReader());
    for (const std::int32_t fileType : folderFileTypes) {
        SRegisterMetadataReader(reader.Get(), fileType);
    }
}

// Registers the folder reader for the default list of folder file types.
void SRegisterFolderMetadataReader() {
    SRegisterFolderMetadataReader(std::span<const std::int32_t>(KFolderMetadataFileTypes));
}

// The cast picks the overload that takes a span, since the function name alone is ambiguous
// between the two overloads.
void InstallMetadataReaderHooks() {
    TMetadataReaderHooks hooks;
    hooks.registerFolderReader =
        static_cast<void (*)(std::span<const std::int32_t>)>(&SRegisterFolderMetadataReader);
    hooks.emptyRegistry = &SClearMetadataReaders;
    SetMetadataReaderHooks(hooks);
}
