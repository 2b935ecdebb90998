#pragma once
// The six kinds of library folder (file types 71 to 76) and how a folder's kind and properties
// are found: from its properties when they can be read, else from its name and the information
// files and folders in and beside it. No operation here fails: what cannot be read answers a
// negative, the empty path or the default record.

#include <kestrun/velm_library/FolderProperties.h>
#include <kestrun/velm_library/Metadata.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/PathString.h>

#include <cstdint>

class TFileSystem;

inline constexpr std::int32_t KFolderFileType = 71;
inline constexpr std::int32_t KProjectFolderFileType = 72;
inline constexpr std::int32_t KDeviceFolderFileType = 73;
inline constexpr std::int32_t KPackFolderFileType = 74;
inline constexpr std::int32_t KBackupFolderFileType = 75;
inline constexpr std::int32_t KTemplatesFolderFileType = 76;

// The names of the library's files and folders. The project information folder and the preset
// information name belong to the filesystem library, which hides them.
using kestrun::filesystem::KPresetInfoName;
using kestrun::filesystem::KProjectInfoFolderName;
inline const kestrun::filesystem::path KPropertiesFileName{"Properties.cfg"};
inline const kestrun::filesystem::path KFolderInfoFolderName{"Kestrun Folder Info"};
inline const kestrun::filesystem::path KMetadataFileName{"Metadata.cfg"};
inline const kestrun::filesystem::path KProjectInfoFileName{"Kestrun Project Info.cfg"};
inline const kestrun::filesystem::path KBackupFolderName{"Backup"};
inline const kestrun::filesystem::path KTemplatesFolderName{"Templates"};
inline const kestrun::filesystem::path KLegacyPackDataFolderName{"Legacy Pack Data"};
inline const kestrun::filesystem::path KPreviewsFolderName{"Previews"};
inline const kestrun::filesystem::path KDefaultPluginConfigFileName{"Default.kppc"};
inline const kestrun::filesystem::path KDefaultsFolderName{"Defaults"};
inline const kestrun::filesystem::path KLessonsFolderName{"Lessons"};
inline const kestrun::filesystem::path KTuningsFolderName{"Tunings"};
inline const kestrun::filesystem::path KVirtualFoldersFileName{"VirtualFolders.cfg"};
inline const kestrun::filesystem::path KCacheFileName{"Cache.cfg"};
inline const kestrun::filesystem::path KFeaturesFileName{"Features.json"};

// The same names as texts, for code that compares or builds TStrings; built from the paths above,
// which every file that includes this one defines first, so they are made before these.
inline const TString KProjectInfoFolderNameText =
    kestrun::filesystem::StringFromPath(KProjectInfoFolderName);
inline const TString KFolderInfoFolderNameText =
    kestrun::filesystem::StringFromPath(KFolderInfoFolderName);
inline const TString KLegacyPackDataFolderNameText =
    kestrun::filesystem::StringFromPath(KLegacyPackDataFolderName);
inline const TString KPreviewsFolderNameText =
    kestrun::filesystem::StringFromPath(KPreviewsFolderName);
inline const TString KPropertiesFileNameText =
    kestrun::filesystem::StringFromPath(KPropertiesFileName);
inline const TString KPresetInfoNameText = kestrun::filesystem::StringFromPath(KPresetInfoName);
inline const TString KMetadataFileNameText = kestrun::filesystem::StringFromPath(KMetadataFileName);
inline const TString KVirtualFoldersFileNameText =
    kestrun::filesystem::StringFromPath(KVirtualFoldersFileName);
inline const TString KLessonsFolderNameText =
    kestrun::filesystem::StringFromPath(KLessonsFolderName);
inline const TString KDefaultsFolderNameText =
    kestrun::filesystem::StringFromPath(KDefaultsFolderName);
inline const TString KBackupFolderNameText = kestrun::filesystem::StringFromPath(KBackupFolderName);
inline const TString KTemplatesFolderNameText =
    kestrun::filesystem::StringFromPath(KTemplatesFolderName);
inline const TString KDefaultPluginConfigFileNameText =
    kestrun::filesystem::StringFromPath(KDefaultPluginConfigFileName);

// folder/"Kestrun Folder Info"/"Properties.cfg" (or "Metadata.cfg") when that is a regular file,
// else the empty path.
kestrun::filesystem::path SFolderPropertiesFile(const kestrun::filesystem::path& folder);
kestrun::filesystem::path SFolderMetadataFile(const kestrun::filesystem::path& folder);
bool SHasFolderInfoFiles(const kestrun::filesystem::path& folder);

// Holds a "Kestrun Project Info" folder or a "Kestrun Project Info.cfg" file.
bool SIsProjectFolder(const kestrun::filesystem::path& path);
// A folder named exactly "Backup" (letter case counts) inside a project folder.
bool SIsBackupFolder(const kestrun::filesystem::path& path);
// A folder named exactly "Templates" inside a project folder or a folder with both information
// files.
bool SIsTemplatesFolder(const kestrun::filesystem::path& path);

// Reads the folder's properties file through the registered reader into `properties`; false,
// leaving `properties` alone, when there is no reader or file, or the read fails or throws.
bool SReadFolderProperties(const kestrun::filesystem::path& folder, TFolderProperties& properties);
// The folder's kind, 71 to 76.
std::int32_t SFolderFileType(const kestrun::filesystem::path& folder);
std::int32_t SFolderFileTypeFromProperties(const kestrun::filesystem::path& folder,
                                           const TFolderProperties& properties);

// The properties the database holds for the folder while its properties file keeps the stored
// time, else those read from the file, else the default record. A null facade skips the
// database.
TFolderProperties SGetFolderProperties(TFileSystem* fileSystem,
                                       const kestrun::filesystem::path& folder);
TFolderProperties SFolderPropertiesFromMetadata(const kestrun::velm_library::Metadata& metadata);
// Holds "device-folder", "is-protected-folder", "is-templates-folder" or "pack-unique-id".
bool SHasFolderPropertyKeys(const kestrun::velm_library::Metadata& metadata);
