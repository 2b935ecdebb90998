// The facade's folder-properties interface: reads a folder's properties and turns them into the
// change set that stores them on the folder's row.

#include <browser/LFileSystem.h>

#include <filedb/VersionText.h>

#include <kestrun/velm_library/BuiltinDeviceTable.h>
#include <kestrun/velm_library/FolderKinds.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun/velm_library/MetadataReaders.h>

#include <core/TException.h>
#include <quarnix/FileTypes.h>

#include <string>

namespace kfs = kestrun::filesystem;
using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::MetadataChanges;
using kestrun::velm_library::MetadataKeyId;

namespace {

// The key's values are replaced by the one value.
template <typename T>
void SetKey(MetadataChanges& changes, MetadataKeyId key, T value) {
    // Deleting first makes the key end with exactly this one value in the change set, so a key
    // that held two texts is left with only the new one.
    changes.deleteAllForKey(key);
    changes.addValue(key, std::move(value));
}

void SetText(MetadataChanges& changes, MetadataKeyId key, const TString& text) {
    SetKey(changes, key, text.ToStdString());
}

// Set to the text when there is one, else cleared.
void SetOrClearText(MetadataChanges& changes, MetadataKeyId key, const TString& text) {
    if (text.View().empty()) {
        changes.deleteAllForKey(key);
    } else {
        SetText(changes, key, text);
    }
}

// A true flag is stored as the integer 1; false removes the key rather than storing 0.
void SetOrClearFlag(MetadataChanges& changes, MetadataKeyId key, bool flag) {
    if (flag) {
        SetKey<std::int64_t>(changes, key, 1);
    } else {
        changes.deleteAllForKey(key);
    }
}

} // namespace

// Hands the facade itself to the property lookup together with the folder.
TFolderProperties LFileSystem::GetFolderProperties(const kfs::path& folder) {
    return SGetFolderProperties(this, folder);
}

bool LFileSystem::ReadFolderProperties(const kfs::path& folder, TFolderProperties& properties) {
    return SReadFolderProperties(folder, properties);
}

// Without a metadata reader for the folder type, an empty change set is still added, so the folder
// gets or keeps its row.
void LFileSystem::UpdateFolderMetadata(const kfs::path& folder) {
    try {
        MetadataChanges changes;
        if (TMetadataReader* reader = SMetadataReaderForFileType(KFolderFileType)) {
            changes = reader->ReadMetadata(folder);
        }
        AsFileSystemUpdate2()->AddOrUpdateFile(folder, changes);
    } catch (const TException&) {
        // The folder keeps its row as it was.
    }
}

MetadataChanges
LFileSystem::MetadataChangesForFolderProperties(const kfs::path& folder,
                                                const TFolderProperties& properties) {
    // The device fields are written only when non-empty and never cleared here, while the flags
    // and pack fields below are cleared when unset.
    MetadataChanges changes;
    if (!properties.mDeviceIdentifier.View().empty()) {
        // The device identifier goes to both FoDv and DvId.
        SetText(changes, makeMetadataKeyId("FoDv"), properties.mDeviceIdentifier);
        SetText(changes, makeMetadataKeyId("DvId"), properties.mDeviceIdentifier);
        const BuiltinDeviceEntry* entry =
            BuiltinDeviceTable::EntryForDeviceId(properties.mDeviceIdentifier.ToStdString());
        if (entry != nullptr) {
            // Aliases are appended, not replaced, so each non-empty alias of the built-in entry
            // becomes one DvAN value; an identifier without an entry adds none.
            for (const TString& name : entry->typeAliases) {
                if (!name.View().empty()) {
                    changes.addValue(makeMetadataKeyId("DvAN"), name.ToStdString());
                }
            }
        }
    }
    if (!properties.mDeviceFolderEquivalent.View().empty()) {
        SetText(changes, makeMetadataKeyId("FoDE"), properties.mDeviceFolderEquivalent);
    }
    if (!properties.mDeviceType.View().empty()) {
        SetText(changes, makeMetadataKeyId("DvTy"), properties.mDeviceType);
    }
    SetOrClearFlag(changes, makeMetadataKeyId("FoPr"), properties.mProtected);
    SetOrClearFlag(changes, makeMetadataKeyId("FoTp"), properties.mTemplates);
    SetOrClearText(changes, makeMetadataKeyId("PaId"), properties.mPackUniqueId);
    const TPackVersion& version = properties.mPackVersion;
    // A set version becomes text built from major, minor and patch; an unset one clears PaVr.
    if (version.IsSet()) {
        SetText(changes, makeMetadataKeyId("PaVr"),
                SVersionToText(version.major, version.minor, version.patch));
    } else {
        changes.deleteAllForKey(makeMetadataKeyId("PaVr"));
    }
    SetOrClearText(changes, makeMetadataKeyId("PaNm"), properties.mPackDisplayName);
    SetOrClearFlag(changes, makeMetadataKeyId("FoHC"), properties.mHiddenInBrowse);
    SetOrClearFlag(changes, makeMetadataKeyId("FoBt"), properties.mBuiltinContent);
    SetOrClearText(changes, makeMetadataKeyId("PaVn"), properties.mSourceVendor);
    // The type is derived from the folder and its properties and stored as its four-character
    // code.
    changes.mFileType =
        AFileTypes::FourCCOfFileType(SFolderFileTypeFromProperties(folder, properties));
    return changes;
}
