/*
 * Writes file rows into the file database. It inserts or updates a row with columns derived from
 * scan metadata, creates missing folder chains, and registers resources, packs and plug-ins
 * through identity strategies. AddOrUpdateResource is the central entry point: a strategy finds
 * any existing row, EnsureFolderChain supplies the parent, and InsertFile writes the row.
 * InsertFile also writes the row's ancestor link, search aggregation, metadata and file-device
 * rows. Visibility given in flags is narrowed by any visibility mask derived from the metadata.
 * Readers at the end load a row back as a TFileRecord or as user data, and the writers call one
 * another while a transaction is already open.
 */
#include <filedb/ResourceIdentityStrategies.h>
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"
#include "PathFileType.h"
#include "TypeShortName.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/FileRowStatements.h>
#include <filedb/FlagStatements.h>
#include <filedb/MetadataStatements.h>
#include <filedb/RowReaders.h>
#include <filedb/TDerivedFileColumns.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/velm_library/FileTypeOrderings.h>
#include <kestrun/velm_library/FolderKinds.h>
#include <kestrun/velm_library/KeywordPath.h>

#include <quarnix/FileTypes.h>
#include <quarnix/FourCC.h>

#include <string>
#include <system_error>

using kestrun::database::Transaction;
using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;
using kestrun::velm_library::MetadataChanges;
namespace kfs = kestrun::filesystem;

namespace {

// Every file-kind bit but other documents, device folders, folders and plug-ins.
constexpr std::int32_t KVirtualFolderFileMask = 0x7cfe;
// The metadata version of the plug-in rows.
constexpr std::int32_t KPluginMetadataVersion = 8;

// A missing record and a negative reader version both give -1, which UpdateFileRow treats as "keep
// the stored scanner version".
std::int32_t ScannerVersionOf(const TFileDatabase::TScanMetadata& metadata) {
    return metadata && metadata->mReaderVersion >= 0 ? metadata->mReaderVersion : -1;
}

std::string Utf8(const TString& text) {
    return text.ToStdString();
}

} // namespace

// Directories get a folder type chosen from the path. Anything else, including a path whose status
// query fails (the error code is ignored), is typed by AFileTypes::FileTypeOfPath.
AFileTypes::TFileType SFileTypeOfPath(const kfs::path& path) {
    std::error_code code;
    if (kfs::is_directory(kfs::status(path, code))) {
        return SFolderFileType(path);
    }
    return AFileTypes::FileTypeOfPath(path);
}

std::int32_t TFileDatabase::InsertFile(std::int32_t existingId, std::int32_t parentId,
                                       const TString& name, std::int64_t modificationDate,
                                       std::int64_t size, TFileTypeId fileType,
                                       TFlagsArgument flags, const TScanMetadata& metadata) {
    // Converts the file-type id to its four-character code and forwards it to the integer
    // overload.
    return InsertFile(existingId, parentId, name, modificationDate, size,
                      AFileTypes::FourCCOfFileType(fileType.id), flags, metadata);
}

// An existingId above 0 updates that row; otherwise a new row is inserted under parentId. Both
// paths then write the metadata, if any, and rebuild the file's device rows. The returned value is
// the row id.
std::int32_t TFileDatabase::InsertFile(std::int32_t existingId, std::int32_t parentId,
                                       const TString& name, std::int64_t modificationDate,
                                       std::int64_t size, std::int32_t fileType,
                                       TFlagsArgument flags, const TScanMetadata& metadata) {
    const TDerivedFileColumns derived = DeriveFileColumnsFromMetadata(metadata);
    const char* shortName = STypeShortName(fileType);
    std::int32_t id = existingId;
    if (existingId > 0) {
        // On update, a derived mask is intersected with the flags and marked as given, so it can
        // only clear bits. Without a mask, the caller's flags pass through, whether given or not.
        const TFlagsArgument passed =
            derived.visibilityMask ? TFlagsArgument{*derived.visibilityMask & flags.flags, true}
                                   : flags;
        UpdateFileRow(existingId, fileType, modificationDate, size, passed,
                      ScannerVersionOf(metadata), derived.deviceType, derived.deviceArchitecture,
                      derived.deviceId, derived.subtype);
        UpdateSearchAggregation(existingId, name, shortName, metadata);
    } else {
        // On insert, flags that were not given default to the passed bits plus every visibility
        // bit, and a derived mask may then clear some of them. For example, given=false with no
        // mask stores flags | KVisibilityMask.
        std::int32_t stored = flags.given ? flags.flags : flags.flags | KVisibilityMask;
        if (derived.visibilityMask) {
            stored &= *derived.visibilityMask;
        }
        // A new row stores 0 rather than -1 when no scanner version is known.
        const std::int32_t scannerVersion =
            ScannerVersionOf(metadata) >= 0 ? ScannerVersionOf(metadata) : 0;
        {
            TNamedStatementUse insert(*this, KInsertFileStmt);
            // The outdated bit is always removed from a new row's flags before they are bound.
            insert->Bind(":parentid", parentId)
                ->Bind(":filetype", fileType)
                ->Bind(":filekind", fileKindForFileType(static_cast<std::uint32_t>(fileType)))
                ->Bind(":moddate", modificationDate)
                ->Bind(":filesize", size)
                ->Bind(":name", name)
                ->Bind(":flags", stored & ~KOutdated)
                ->Bind(":scannerversion", scannerVersion)
                ->Bind(":devicetype", derived.deviceType)
                ->Bind(":device_arch", derived.deviceArchitecture)
                ->Bind(":deviceid", derived.deviceId)
                ->Bind(":subtype", derived.subtype);
            insert->Execute();
        }
        // The id comes from the connection's last inserted row id, so this must follow the insert
        // before any other insert runs.
        id = static_cast<std::int32_t>(GetDatabase()->GetLastInsertRowId());
        // Only rows with a parent get an ancestor relation; a row inserted with parentId 0 gets
        // none.
        if (parentId > 0) {
            TNamedStatementUse ancestors(*this, KInsertAncestorRelationStmt);
            ancestors->Bind(":fileid", id)->Bind(":parentid", parentId);
            ancestors->Execute();
        }
        WriteSearchAggregation(id, name, shortName, metadata);
    }
    if (metadata) {
        WriteMetadata(id, *metadata);
    }
    RefreshFileDevices(id);
    return id;
}

void TFileDatabase::UpdateFileRow(std::int32_t fileId, std::int32_t fileType,
                                  std::int64_t modificationDate, std::int64_t size,
                                  TFlagsArgument flags, std::int32_t scannerVersion,
                                  std::int32_t deviceType, std::int32_t deviceArchitecture,
                                  const TString& deviceId, std::int32_t subtype) {
    {
        // A negative scannerVersion selects the statement that leaves the stored scanner version
        // alone, and :scannerversion is then left unbound.
        TNamedStatementUse update(
            *this, scannerVersion >= 0 ? KUpdateFileStmt : KUpdateFileWithoutScannerVersionStmt);
        update->Bind(":filetype", fileType)
            ->Bind(":subtype", subtype)
            ->Bind(":filekind", fileKindForFileType(static_cast<std::uint32_t>(fileType)))
            ->Bind(":moddate", modificationDate)
            ->Bind(":filesize", size)
            ->Bind(":devicetype", deviceType)
            ->Bind(":device_arch", deviceArchitecture)
            ->Bind(":deviceid", deviceId)
            ->Bind(":fileid", fileId);
        if (scannerVersion >= 0) {
            update->Bind(":scannerversion", scannerVersion);
        }
        update->Execute();
    }
    // Flags that were not given leave the row's visibility as stored.
    if (!flags.given) {
        return;
    }
    // With zero visibility, this row's id is passed as the folder to SetVisibilityFlags, which
    // runs its own transaction. Non-zero bits replace only this row's visibility bits.
    if ((flags.flags & KVisibilityMask) == 0) {
        // A hidden row takes its whole subtree along.
        SetVisibilityFlags(fileId, flags.flags);
        return;
    }
    TNamedStatementUse visibility(*this, KSetVisibilityFlagsForFileStmt);
    visibility->Bind(":vizflags", static_cast<std::int32_t>(KVisibilityMask))
        ->Bind(":newvizflags", flags.flags & KVisibilityMask)
        ->Bind(":fileid", fileId);
    visibility->Execute();
}

// Walks identity.mFolders down from the root row, creating each missing child with its parent's
// flags. It returns the id of the last folder and whether any row was created. With no folders, it
// returns the root id and false.
std::pair<std::int32_t, bool> TFileDatabase::EnsureFolderChain(const TResourceIdentity& identity,
                                                               const TScanMetadata& metadata) {
    std::int32_t current = FindOrCreateRootFileId(identity);
    bool created = false;
    if (identity.mFolders.empty()) {
        return {current, false};
    }
    // Intermediate rows are keyword rows for keyword identities and folder rows otherwise. The
    // last row normally takes the identity's code. A non-keyword file identity gets a folder type
    // there instead, because AddOrUpdateResource inserts its leaf separately. For example, a file
    // identity with folders [a, b] creates both a and b as folders.
    const std::int32_t innerType =
        identity.mCode == KKeywordTypeCode ? KKeywordTypeCode : KFolderTypeCode;
    const std::int32_t lastType = identity.mCode != KKeywordTypeCode && !identity.mIsFolder
                                      ? KFolderTypeCode
                                      : identity.mCode;
    const std::size_t last = identity.mFolders.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        const TString& folder = identity.mFolders[i];
        std::int32_t child = FindChildFileId(current, folder);
        if (child < 1) {
            // New children take the current parent's flags, marked as given, so InsertFile adds no
            // default visibility bits.
            const TFlagsArgument inherited{GetFileFlags(current), true};
            if (i < last) {
                // Intermediate folders get zero date and size and no metadata. Only the last
                // folder receives the identity's modification time and the metadata.
                child = InsertFile(0, current, folder, 0, 0, innerType, inherited, std::nullopt);
            } else {
                child = InsertFile(0, current, folder, identity.mModificationTime, 0, lastType,
                                   inherited, metadata);
            }
            created = true;
        }
        current = child;
    }
    return {current, created};
}

std::int32_t TFileDatabase::AddOrUpdateResource(const TResourceIdentity& identity,
                                                const TScanMetadata& metadata,
                                                IResourceIdentityStrategy& strategy) {
    // A relative path gives an identity without a root, and a blank keyword one without a name:
    // neither names a row that could be found again.
    if (identity.mRoot.View().empty() || (!identity.mIsFolder && identity.mLeaf.View().empty())) {
        // Such identities return 0 without touching the database.
        return 0;
    }
    Transaction guard;
    BeginTransaction(guard, true);
    std::int32_t id = 0;
    // For a file, the strategy looks up any existing row before the folder chain is built; a
    // result of 0 or less makes InsertFile insert a new row. The leaf inherits its parent's flags.
    if (!identity.mIsFolder) {
        const std::int32_t existing = strategy.Find(identity);
        const std::int32_t parentId = EnsureFolderChain(identity, std::nullopt).first;
        id = InsertFile(existing, parentId, identity.mLeaf, identity.mModificationTime,
                        identity.mSize, identity.mCode,
                        TFlagsArgument{GetFileFlags(parentId), true}, metadata);
    } else {
        // For a folder, the chain's last row is the resource itself. Search aggregation is written
        // fresh when the chain created rows and updated otherwise.
        const auto chain = EnsureFolderChain(identity, metadata);
        id = chain.first;
        if (metadata) {
            WriteMetadata(id, *metadata);
        }
        RefreshFileDevices(id);
        const TString name = identity.Name();
        const char* shortName = STypeShortName(identity.mCode);
        if (chain.second) {
            WriteSearchAggregation(id, name, shortName, metadata);
        } else {
            UpdateSearchAggregation(id, name, shortName, metadata);
        }
    }
    CommitTransactionOrThrow(guard);
    return id;
}

std::int32_t TFileDatabase::AddOrUpdateResource(const TResourceIdentity& identity,
                                                const TScanMetadata& metadata) {
    // Without a caller-supplied strategy, existing rows are found by file name.
    TFileNameResourceIdentityStrategy strategy(*this);
    return AddOrUpdateResource(identity, metadata, strategy);
}

// A type from the metadata wins when its four-character code maps to a known type; otherwise the
// type comes from the path.
std::int32_t TFileDatabase::AddOrUpdateFile(const kfs::path& path, const TScanMetadata& metadata) {
    AFileTypes::TFileType fileType = 0;
    if (metadata) {
        fileType = AFileTypes::FileTypeFromFourCC(metadata->mFileType);
    }
    if (fileType == 0) {
        fileType = SFileTypeOfPath(path);
    }
    return AddOrUpdateResource(TResourceIdentity::FromPath(path, fileType), metadata);
}

// Rewrites an existing row in place without opening a transaction. The four-character type from
// the metadata is used when it maps to a known type, otherwise the location's type.
void TFileDatabase::UpdateFile(std::int32_t fileId, const TFileLocation& location,
                               const TScanMetadata& metadata) {
    std::int32_t fileType = 0;
    if (metadata && AFileTypes::FileTypeFromFourCC(metadata->mFileType) != 0) {
        fileType = metadata->mFileType;
    } else {
        fileType = AFileTypes::FourCCOfFileType(location.mFileType);
    }
    const TDerivedFileColumns derived = DeriveFileColumnsFromMetadata(metadata);
    // Without a derived mask, the flags are passed as not given, so visibility stays as stored.
    // With a mask, the row's current flags are narrowed by it.
    const TFlagsArgument flags =
        derived.visibilityMask
            ? TFlagsArgument{*derived.visibilityMask & GetFileFlags(fileId), true}
            : TFlagsArgument{0, false};
    UpdateFileRow(fileId, fileType, location.mModificationTime, location.mSize, flags,
                  ScannerVersionOf(metadata), derived.deviceType, derived.deviceArchitecture,
                  derived.deviceId, derived.subtype);
    if (metadata) {
        WriteMetadata(fileId, *metadata);
    }
    UpdateSearchAggregation(fileId, kfs::StringFromPath(location.mPath.filename()),
                            STypeShortName(fileType), metadata);
    RefreshFileDevices(fileId);
}

void TFileDatabase::UpdateFileWithMetadata(const kfs::path& path, const TString& editSource,
                                           std::int64_t editDate, const TString& cloudSongId,
                                           const TString& cloudHashId, bool syncFlag,
                                           const std::vector<TReferencePair>& references) {
    // Within one transaction, registers the path, stores the cloud manager columns, then replaces
    // the file's metadata changes. syncFlag becomes the KCloudSync bit or 0.
    Transaction guard;
    BeginTransaction(guard, true);
    const std::int32_t id =
        AddOrUpdateResource(TResourceIdentity::FromPath(path, SFileTypeOfPath(path)), std::nullopt);
    {
        TNamedStatementUse update(*this, KUpdateCloudManagerDataStmt);
        update->Bind(":editsource", editSource)
            ->Bind(":editdate", editDate)
            ->Bind(":syncflag", syncFlag ? static_cast<std::int32_t>(KCloudSync) : 0)
            ->Bind(":fileid", id);
        update->Execute();
    }
    MetadataChanges changes;
    // The change set starts with deleteAll, so the song and hash keys and the reference values
    // added below make up its content.
    changes.deleteAll();
    constexpr auto songKey = makeMetadataKeyId("CcSI");
    constexpr auto hashKey = makeMetadataKeyId("CcHI");
    changes.deleteAllForKey(songKey);
    changes.addValue(songKey, Utf8(cloudSongId));
    changes.deleteAllForKey(hashKey);
    changes.addValue(hashKey, Utf8(cloudHashId));
    // Each referenced path is registered as its own resource and stored by row id. When
    // AddOrUpdateResource returns 0 for it, 0 is the stored value.
    for (const TReferencePair& reference : references) {
        const std::int32_t referenced = AddOrUpdateResource(
            TResourceIdentity::FromPath(reference.first, SFileTypeOfPath(reference.first)),
            std::nullopt);
        changes.addValue(reference.second, static_cast<std::int64_t>(referenced));
    }
    ApplyMetadataChanges(id, changes);
    CommitTransactionOrThrow(guard);
}

// Sizes, name, id and version are always stored, with the name under two keys. The URLs,
// annotation and vendor are stored only when non-empty. The pack strategy, keyed by file type,
// finds any existing row.
std::int32_t TFileDatabase::AddOrUpdatePack(const TPackInfo& pack) {
    Metadata metadata;
    metadata.setValue(makeMetadataKeyId("PaDS"), pack.mDownloadSize);
    metadata.setValue(makeMetadataKeyId("PaIS"), pack.mInstallationSize);
    const TString downloadUrl = pack.mDownloadUrl.Text();
    if (!downloadUrl.View().empty()) {
        metadata.setValue(makeMetadataKeyId("PaDU"), Utf8(downloadUrl));
    }
    const TString pageUrl = pack.mPageUrl.Text();
    if (!pageUrl.View().empty()) {
        metadata.setValue(makeMetadataKeyId("PaPU"), Utf8(pageUrl));
    }
    if (!pack.mAnnotation.View().empty()) {
        metadata.setValue(makeMetadataKeyId("Anno"), Utf8(pack.mAnnotation));
    }
    if (!pack.mVendor.View().empty()) {
        metadata.setValue(makeMetadataKeyId("PaVn"), Utf8(pack.mVendor));
    }
    const std::string name = Utf8(pack.mName);
    metadata.setValue(makeMetadataKeyId("PaSr"), name);
    metadata.setValue(makeMetadataKeyId("PaNm"), name);
    metadata.setValue(makeMetadataKeyId("PaId"), Utf8(pack.mUniqueId));
    metadata.setValue(makeMetadataKeyId("PaVr"), Utf8(pack.mVersion));
    TPackResourceIdentityStrategy strategy(*this, pack.mFileType);
    return AddOrUpdateResource(TResourceIdentity::ForPack(pack.mName, pack.mFileType),
                               std::move(metadata), strategy);
}

std::int32_t TFileDatabase::AddOrUpdatePlugin(const TPluginDescription& plugin) {
    Metadata metadata;
    // Setting the reader version means ScannerVersionOf gives KPluginMetadataVersion, so the
    // plug-in row's scanner version is written.
    metadata.mReaderVersion = KPluginMetadataVersion;
    metadata.setValue(makeMetadataKeyId("DvId"), Utf8(plugin.mDeviceIdentifier));
    metadata.setValue(makeMetadataKeyId("DvTy"), Utf8(DeviceKindNameOfDeviceId(plugin)));
    metadata.setValue(makeMetadataKeyId("DvVP"), Utf8(plugin.mScope));
    // A vendor adds a keyword path joining the creator keyword and the vendor name.
    if (!plugin.mVendor.View().empty()) {
        metadata.setValue(makeMetadataKeyId("Keyw"),
                          Utf8(NKeywordPath::Join({KCreatorKeyword(), plugin.mVendor})));
    }
    TPluginResourceIdentityStrategy strategy(*this, plugin.mDeviceIdentifier);
    return AddOrUpdateResource(TResourceIdentity::ForPlugin(plugin), std::move(metadata), strategy);
}

// Deletes this file's device rows, then copies device ids and device references out of its
// metadata. The three statements run in this order inside one transaction.
void TFileDatabase::RefreshFileDevices(std::int32_t fileId) {
    Transaction guard;
    BeginTransaction(guard, true);
    for (const char* sql :
         {KDeleteAllFileDevicesForFileStmt, KCopyDeviceIdsFromMetadataIntoDevicesForFileIdStmt,
          KCopyFileDeviceReferencesFromMetadataIntoFileDevicesForFileIdStmt}) {
        TNamedStatementUse statement(*this, sql);
        statement->Bind(":fileid", fileId);
        statement->Execute();
    }
    CommitTransactionOrThrow(guard);
}

// Reads metadata and type from sourceId, but writes the search aggregation and subtype to
// targetId, so one row can take another's derived values. Both reads happen before the transaction
// opens.
void TFileDatabase::RecomputeSubtype(std::int32_t targetId, std::int32_t sourceId,
                                     const TString& name) {
    const TScanMetadata metadata = GetMetadataValuesForFile(sourceId, false);
    const std::int32_t fileType = GetFileType(sourceId);
    Transaction guard;
    BeginTransaction(guard, true);
    WriteSearchAggregation(targetId, name, STypeShortName(fileType), metadata);
    {
        TNamedStatementUse update(*this, KUpdateSubtypeStmt);
        update->Bind(":subtype", DeriveFileColumnsFromMetadata(metadata).subtype)
            ->Bind(":fileid", targetId);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

bool TFileDatabase::GetFileNameById(std::int32_t fileId, TString& name) {
    TNamedStatementUse query(*this, KSqlGetFileNameByIdQuery);
    query->Bind(":fileid", fileId);
    return query.FirstText(name);
}

// When the id has no name row, only an empty transaction is opened and committed.
void TFileDatabase::RefreshSubtypeAndDevices(std::int32_t fileId) {
    Transaction guard;
    BeginTransaction(guard, true);
    TString name;
    const bool found = GetFileNameById(fileId, name);
    if (found) {
        RecomputeSubtype(fileId, fileId, name);
        RefreshFileDevices(fileId);
    }
    CommitTransactionOrThrow(guard);
}

// Returns -1 when no row exists, matching the "unknown" value of ScannerVersionOf.
std::int32_t TFileDatabase::GetScannerVersion(std::int32_t fileId) {
    TNamedStatementUse query(*this, KSqlGetScannerVersionForFileQuery);
    query->Bind(":fileid", fileId);
    return query.FirstInt(-1);
}

// Returns KNoTypeCode when no row exists.
std::int32_t TFileDatabase::GetFileType(std::int32_t fileId) {
    TNamedStatementUse query(*this, KSqlGetFileTypeForFileQuery);
    query->Bind(":fileid", fileId);
    return query.FirstInt(KNoTypeCode);
}

// Returns an empty record when the path has no row, when the row cannot be read as an identity, or
// when the identity maps to no path.
TFileRecord TFileDatabase::LoadFileRecord(const kfs::path& path) {
    const std::int32_t id = FileIdFromPath(path);
    if (id <= 0) {
        return {};
    }
    TResourceIdentity identity;
    {
        TNamedStatementUse query(*this, KGetFileQuery);
        query->Bind(":fileid", id);
        if (!query->Step() || !ReadIdentityRow(query.Statement(), identity)) {
            return {};
        }
    }
    TFileRecord record;
    record.mLocation = TResourceIdentity::ToFileLocation(identity, true);
    if (record.mLocation.mPath.empty()) {
        return {};
    }
    record.mFileId = id;
    record.mMetadata = GetMetadataValuesForFile(id, false);
    const std::int32_t scannerVersion = GetScannerVersion(id);
    // Metadata stays absent only when there are neither metadata values nor a stored scanner
    // version. Otherwise a record is created if needed and given both the stored scanner version
    // and the type code.
    if (!record.mMetadata && scannerVersion < 0) {
        return record;
    }
    if (!record.mMetadata) {
        record.mMetadata.emplace();
    }
    record.mMetadata->mReaderVersion = scannerVersion;
    // The type code, as everywhere else a metadata record carries a type.
    record.mMetadata->mFileType = identity.mCode;
    return record;
}

// Returns nullopt when the path has no row or when its user-data row cannot be read.
std::optional<TFileUserData> TFileDatabase::GetUserData(const kfs::path& path) {
    const std::int32_t id = FileIdFromPath(path);
    if (id <= 0) {
        return std::nullopt;
    }
    TFileUserData data;
    {
        TNamedStatementUse query(*this, KSqlGetUserDataQuery);
        query->Bind(":fileid", id);
        if (!SReadFileUserDataRow(query.Statement(), data)) {
            return std::nullopt;
        }
    }
    data.mPath = path;
    // The metadata read with true as the second argument is diffed against an empty Metadata, and
    // the result is kept as the user metadata.
    if (const TScanMetadata metadata = GetMetadataValuesForFile(id, true)) {
        data.mUserMetadata = kestrun::velm_library::diffMetadata(*metadata, Metadata());
    }
    return data;
}

void TFileDatabase::MarkFilesForVirtualFolderReconsideration(std::int32_t rootId) {
    // A rootId above 0 limits the mark to that tree; otherwise every file matching the mask is
    // marked.
    TNamedStatementUse update(*this, rootId > 0
                                         ? KMarkFilesForVirtualFolderReconsiderationInTreeStmt
                                         : KMarkFilesForVirtualFolderReconsiderationStmt);
    update->Bind(":filemask", KVirtualFolderFileMask);
    if (rootId > 0) {
        update->Bind(":rootid", rootId);
    }
    update->Execute();
}

void TFileDatabase::ResetVirtualFolderReconsiderationFlag(std::int32_t fileId) {
    TNamedStatementUse update(*this, KResetVirtualFolderReconsiderationFlagStmt);
    update->Bind(":fileid", fileId);
    update->Execute();
}
