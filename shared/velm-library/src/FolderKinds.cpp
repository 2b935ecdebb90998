/*
 * Classifies a folder on disk as a device, pack, templates, project, backup or plain folder, and
 * reads its folder properties. Paths to the properties and metadata files inside the folder's info
 * subfolder come from InfoFile, which gives an empty path when the file is not a regular file, and
 * every caller treats that empty path as absent. Properties are read through the process-wide
 * reader from SFolderPropertiesReader. In SGetFolderProperties they can instead come from a file
 * system's stored metadata, as long as its stored time still matches the file. Kind detection
 * checks the properties first and falls back to marker names on disk.
 */
#include <kestrun/velm_library/FolderKinds.h>

#include <kestrun/velm_library/BrowserFacade.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <core/TException.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>

#include <string>
#include <system_error>

namespace kfs = kestrun::filesystem;
using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;
using kestrun::velm_library::MetadataKeyId;

namespace {

// Uses the error_code form of status, so a missing or unreadable path reads as false instead of
// throwing; the code itself is discarded.
bool IsDirectory(const kfs::path& path) {
    std::error_code code;
    return kfs::is_directory(kfs::status(path, code));
}

bool IsRegularFile(const kfs::path& path) {
    std::error_code code;
    return kfs::is_regular_file(kfs::status(path, code));
}

kfs::path InfoFile(const kfs::path& folder, const kfs::path& name) {
    kfs::path file = folder / KFolderInfoFolderName / name;
    return IsRegularFile(file) ? file : kfs::path();
}

// A directory whose normal form's last name is exactly `name`; gives that form's parent.
bool IsFolderNamed(const kfs::path& path, const kfs::path& name, kfs::path& parent) {
    if (!IsDirectory(path)) {
        return false;
    }
    // The name that is checked and the parent handed back both come from the normalized form, not
    // from path as given, so the parent always belongs to the name that matched.
    const kfs::path normal = kfs::normalize(path);
    if (kfs::filename(normal) != name) {
        return false;
    }
    parent = kfs::parent_path(normal);
    return true;
}

// The kind by the properties first, then by the names on disk.
std::int32_t FolderFileType(const kfs::path& folder, const TFolderProperties* properties) {
    // Order breaks ties: properties holding both a device identifier and a pack id give
    // KDeviceFolderFileType, and any read property wins over the names on disk. Among the disk
    // tests, a project folder is checked before the backup and templates tests.
    if (properties != nullptr) {
        if (!properties->mDeviceIdentifier.View().empty()) {
            return KDeviceFolderFileType;
        }
        if (!properties->mPackUniqueId.View().empty()) {
            return KPackFolderFileType;
        }
        if (properties->mTemplates) {
            return KTemplatesFolderFileType;
        }
    }
    if (SIsProjectFolder(folder)) {
        return KProjectFolderFileType;
    }
    if (SIsBackupFolder(folder)) {
        return KBackupFolderFileType;
    }
    if (SIsTemplatesFolder(folder)) {
        return KTemplatesFolderFileType;
    }
    return KFolderFileType;
}

// The reader's record, or nothing when it fails or throws TException.
bool ReadPropertiesFile(const kfs::path& file, TFolderProperties& properties) {
    // Only TException is caught; any other exception from the reader leaves this function. Having
    // no reader counts as a failed read.
    IFolderPropertiesReader* reader = SFolderPropertiesReader();
    if (reader == nullptr) {
        return false;
    }
    try {
        return reader->Read(file, properties);
    } catch (const TException&) {
        return false;
    }
}

TString TextOf(const Metadata& metadata, MetadataKeyId key) {
    return TString::FromUtf8(metadata.firstValueOr<std::string>(key, std::string()));
}

bool FlagOf(const Metadata& metadata, MetadataKeyId key) {
    // The values are a std::set, so begin() is the smallest value, and a key holding {0, 1} reads
    // as false.
    const std::set<std::int64_t>& values = metadata.values<std::int64_t>(key);
    return !values.empty() && *values.begin() != 0;
}

constexpr MetadataKeyId KDeviceFolderKey = makeMetadataKeyId("FoDv");
constexpr MetadataKeyId KProtectedKey = makeMetadataKeyId("FoPr");
constexpr MetadataKeyId KTemplatesKey = makeMetadataKeyId("FoTp");
constexpr MetadataKeyId KPackUniqueIdKey = makeMetadataKeyId("PaId");

} // namespace

kfs::path SFolderPropertiesFile(const kfs::path& folder) {
    return InfoFile(folder, KPropertiesFileName);
}

kfs::path SFolderMetadataFile(const kfs::path& folder) {
    return InfoFile(folder, KMetadataFileName);
}

bool SHasFolderInfoFiles(const kfs::path& folder) {
    return !SFolderPropertiesFile(folder).empty() && !SFolderMetadataFile(folder).empty();
}

bool SIsProjectFolder(const kfs::path& path) {
    // A path with no parent is rejected before the disk is touched. A project is marked either by
    // a KProjectInfoFolderName directory or by a KProjectInfoFileName regular file inside it.
    if (path.empty() || !path.has_parent_path()) {
        return false;
    }
    return IsDirectory(path / KProjectInfoFolderName) || IsRegularFile(path / KProjectInfoFileName);
}

bool SIsBackupFolder(const kfs::path& path) {
    kfs::path parent;
    // Only a directory whose last name is KBackupFolderName and whose parent is itself a project
    // counts.
    return IsFolderNamed(path, KBackupFolderName, parent) && SIsProjectFolder(parent);
}

bool SIsTemplatesFolder(const kfs::path& path) {
    kfs::path parent;
    // Unlike a backup folder, a templates folder may also sit in any folder that holds both info
    // files.
    return IsFolderNamed(path, KTemplatesFolderName, parent) &&
           (SIsProjectFolder(parent) || SHasFolderInfoFiles(parent));
}

bool SReadFolderProperties(const kfs::path& folder, TFolderProperties& properties) {
    // Checked up front so that no disk lookup happens without a reader. properties stays untouched
    // on every failure, because the read goes into a local record that is moved out only on
    // success.
    if (SFolderPropertiesReader() == nullptr) {
        return false;
    }
    const kfs::path file = SFolderPropertiesFile(folder);
    if (file.empty()) {
        return false;
    }
    TFolderProperties read;
    if (!ReadPropertiesFile(file, read)) {
        return false;
    }
    properties = std::move(read);
    return true;
}

std::int32_t SFolderFileType(const kfs::path& folder) {
    TFolderProperties properties;
    const bool read = SReadFolderProperties(folder, properties);
    // When reading fails, null skips the property checks, and only the names on disk decide.
    return FolderFileType(folder, read ? &properties : nullptr);
}

std::int32_t SFolderFileTypeFromProperties(const kfs::path& folder,
                                           const TFolderProperties& properties) {
    return FolderFileType(folder, &properties);
}

TFolderProperties SGetFolderProperties(TFileSystem* fileSystem, const kfs::path& folder) {
    if (SFolderPropertiesReader() == nullptr) {
        return {};
    }
    const kfs::path file = SFolderPropertiesFile(folder);
    if (file.empty()) {
        return {};
    }
    // Stored metadata is used only when the file system knows the properties file and the file's
    // write time divided by kTicksPerSecond equals the stored modification time. Otherwise, or
    // when the folder's metadata holds none of the folder property keys, the file is read again.
    if (fileSystem != nullptr) {
        const TFileLocation stored = fileSystem->FindOrResolveFile(file);
        std::error_code code;
        const kfs::file_time_type time = kfs::last_write_time(file, code);
        if (!stored.mPath.empty() && !code &&
            time / kfs::kTicksPerSecond == stored.mModificationTime) {
            const kestrun::estd::optional<Metadata> metadata =
                fileSystem->GetFileInfoWithMetadata(folder);
            if (metadata && SHasFolderPropertyKeys(*metadata)) {
                return SFolderPropertiesFromMetadata(*metadata);
            }
        }
    }
    TFolderProperties properties;
    if (ReadPropertiesFile(file, properties)) {
        return properties;
    }
    // On failure an empty record comes back, which a caller cannot tell apart from a folder with
    // no properties set.
    return {};
}

TFolderProperties SFolderPropertiesFromMetadata(const Metadata& metadata) {
    TFolderProperties properties;
    properties.mProtected = FlagOf(metadata, KProtectedKey);
    properties.mHiddenInBrowse = FlagOf(metadata, makeMetadataKeyId("FoHC"));
    properties.mTemplates = FlagOf(metadata, KTemplatesKey);
    properties.mBuiltinContent = FlagOf(metadata, makeMetadataKeyId("FoBt"));
    properties.mDeviceIdentifier = TextOf(metadata, makeMetadataKeyId("DvId"));
    // The identifier falls back to the KDeviceFolderKey text when the first key is absent or
    // empty.
    if (properties.mDeviceIdentifier.View().empty()) {
        properties.mDeviceIdentifier = TextOf(metadata, KDeviceFolderKey);
    }
    properties.mDeviceFolderEquivalent = TextOf(metadata, makeMetadataKeyId("FoDE"));
    properties.mDeviceType = TextOf(metadata, makeMetadataKeyId("DvTy"));
    properties.mPackUniqueId = TextOf(metadata, KPackUniqueIdKey);
    properties.mPackDisplayName = TextOf(metadata, makeMetadataKeyId("PaNm"));
    const TString version = TextOf(metadata, makeMetadataKeyId("PaVr"));
    // An absent version key leaves mPackVersion at its default instead of parsing an empty text.
    if (!version.View().empty()) {
        properties.mPackVersion = SParsePackVersion(version);
    }
    properties.mSourceVendor = TextOf(metadata, makeMetadataKeyId("PaVn"));
    return properties;
}

bool SHasFolderPropertyKeys(const Metadata& metadata) {
    // Only these four keys count. Metadata holding only other folder keys, such as those read into
    // mHiddenInBrowse or mBuiltinContent, answers false, so SGetFolderProperties reads the file
    // instead.
    for (const MetadataKeyId key :
         {KDeviceFolderKey, KProtectedKey, KTemplatesKey, KPackUniqueIdKey}) {
        if (metadata.mValues.contains(key)) {
            return true;
        }
    }
    return false;
}
