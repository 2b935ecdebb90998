// The read operations that serve the library rescan, and the lookups by name, path and id.

#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"

#include <filedb/FileDatabaseSchema.h>
#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/RescanStatements.h>
#include <filedb/RowReaders.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun/velm_library/MetadataReaders.h>

#include <appenv/AppEnvHolder.h>
#include <core/TStringLogLine.h>
#include <diagnostics/DebugOptions.h>
#include <kestrun/logging/LogFunction.h>
#include <quarnix/FileTypes.h>
#include <quarnix/FourCC.h>

using kestrun::database::Transaction;
using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;
namespace kfs = kestrun::filesystem;

namespace {

// The search rows of this metadata version are current.
constexpr std::int32_t KCurrentSearchMetadataVersion = 11;

// Converts a stored four-character type code into the file type that the metadata readers are
// keyed by.
std::int32_t FileTypeOfCode(std::int32_t typeCode) {
    return AFileTypes::FileTypeFromFourCC(typeCode);
}

// The columns from the type code on, which both rescan queries share in this order: type code,
// date, size, metadata version, scanner version, feature version, folder-properties date,
// flags, colours.
void ReadRescanColumns(TDbStatement& row, int first, TFileRescanData& data) {
    std::int32_t typeCode = 0;
    std::int32_t metadataVersion = 0;
    std::int32_t flags = 0;
    std::int32_t colors = 0;
    row.GetColumn(first, typeCode);
    row.GetColumn(first + 1, data.mModDate);
    row.GetColumn(first + 2, data.mFileSize);
    row.GetColumn(first + 3, metadataVersion);
    row.GetColumn(first + 4, data.mScannerVersion);
    row.GetColumn(first + 5, data.mFeatureVersion);
    row.GetColumn(first + 6, data.mFolderPropertiesDate);
    row.GetColumn(first + 7, flags);
    row.GetColumn(first + 8, colors);
    data.mFileType = FileTypeOfCode(typeCode);
    // True only when the stored version equals 11; any other value gives false.
    data.mMetadataVersion11 = metadataVersion == KCurrentSearchMetadataVersion;
    data.mFlags = flags;
    // Bit 0 of the stored colours is cleared before the value reaches the caller.
    data.mColors = colors & ~1;
}

} // namespace

// Once mRescanNeeded is set, this answers true for the life of the object. Otherwise the version
// check runs at most once and its answer is cached; mRescanCheckComputed is set before the check
// runs.
bool TFileDatabase::IsRescanNeeded() {
    TakeOverRescanMark();
    // The library's rows were lost with a file put aside or an upgrade that found no way.
    if (mRescanNeeded) {
        return true;
    }
    // A true answer or an already finished check returns the cached value.
    if (mRescanCheckAnswer || mRescanCheckComputed) {
        return mRescanCheckAnswer;
    }
    mRescanCheckComputed = true;
    // Preferences that were there at start-up mean the library was scanned by this version
    // before; then only the debug option asks for the check.
    const TAppEnvPtr environment = GetAppEnv();
    // Without an environment, or when no preferences existed at start-up, the check runs.
    bool look = true;
    if (environment && environment->HadExistingPreferences()) {
        look = AreDebugOptionsLoaded() && FindLoadedDebugOption("_CheckForRescanOnStart").found;
    }
    if (look) {
        mRescanCheckAnswer = HasOutdatedScannerVersions();
    }
    return mRescanCheckAnswer;
}

// Runs at most once per object. A matching mark sets mRescanNeeded even when the mark cannot be
// cleared, so this process still rescans.
void TFileDatabase::TakeOverRescanMark() {
    if (mRescanMarkTakenOver) {
        return;
    }
    mRescanMarkTakenOver = true;
    if (QueryNumber(KReadRescanMarkSql) != KRescanMark) {
        return;
    }
    mRescanNeeded = true;
    // The rescan is this process's to start now; a reader leaves the file as it is.
    if (!IsUpgradeAllowed()) {
        return;
    }
    // A failure to clear is logged rather than thrown, and the mark stays in the file.
    try {
        Transaction guard = BeginTransaction();
        Execute(KClearRescanMarkSql);
        CommitTransactionOrThrow(guard);
    } catch (const TException& exception) {
        // Another process that asks is told too.
        LogLine line = log_default(LogLevel::warn);
        line << "Database: The rescan mark could not be cleared: " << exception.GetText();
    }
}

// Stops at the first type whose current reader version differs from the stored one, and skips
// types whose reader version is 0. Example: stored 3 with current 4 gives true, while current 0
// passes that row over.
bool TFileDatabase::HasOutdatedScannerVersions() {
    TNamedStatementUse query(*this, KSqlFileTypeScannerVersionsQuery);
    while (query->Step()) {
        std::int32_t typeCode = 0;
        std::int32_t storedVersion = 0;
        query->GetColumn(0, typeCode);
        query->GetColumn(1, storedVersion);
        const std::int32_t current = SMetadataReaderVersionForFileType(FileTypeOfCode(typeCode));
        if (current != 0 && current != storedVersion) {
            return true;
        }
    }
    return false;
}

// Only a first-column value of exactly 1 counts; with no row the fallback 0 gives false.
bool TFileDatabase::HasOutdatedFiles(std::int32_t fileId) {
    TNamedStatementUse query(*this, KHasOutdatedFilesQuery);
    query->Bind(":fileid", fileId);
    return query.FirstInt(0) == 1;
}

// Each row has 12 columns: file id, place id and name, followed by the nine shared rescan columns
// from index 3.
std::vector<TFileRescanData> TFileDatabase::GetFilesInFolderForRescan(std::int32_t parentId) {
    TNamedStatementUse query(*this, KSqlFilesInFolderForRescanQuery);
    query->Bind(":parentid", parentId);
    std::vector<TFileRescanData> files;
    while (query->Step()) {
        query->RequireColumns(12);
        TFileRescanData& data = files.emplace_back();
        query->GetColumn(0, data.mFileId);
        query->GetColumn(1, data.mPlaceId);
        query->GetColumn(2, data.mName);
        ReadRescanColumns(*query.operator->(), 3, data);
    }
    return files;
}

// With no row, default data is returned, mFileId included. With a row, the 11 columns are name and
// place id followed by the shared columns from index 2, and mFileId is taken from the argument.
TFileRescanData TFileDatabase::GetFileDataForRescanning(std::int32_t fileId) {
    TNamedStatementUse query(*this, KSqlFileDataForRescanningQuery);
    query->Bind(":fileid", fileId);
    TFileRescanData data;
    if (!query->Step()) {
        return data;
    }
    query->RequireColumns(11);
    data.mFileId = fileId;
    query->GetColumn(0, data.mName);
    query->GetColumn(1, data.mPlaceId);
    ReadRescanColumns(*query.operator->(), 2, data);
    query->Reset();
    return data;
}

std::vector<std::int32_t> TFileDatabase::GetFilesWithBrokenPatchRef() {
    TNamedStatementUse query(*this, KSqlFilesWithBrokenPatchRefQuery);
    // The file type is bound as its four-character code.
    query->Bind(":kdvfiletypeid", SFourCC("kdv-"));
    return SQueryToFileIdVector(query.Statement());
}

std::vector<std::int32_t> TFileDatabase::GetDescendantXmpFiles(std::int32_t rootId) {
    TNamedStatementUse query(*this, KSqlDescendantXmpFilesQuery);
    query->Bind(":rootid", rootId);
    return SQueryToFileIdVector(query.Statement());
}

// Every id is passed to PurgeFileTree within one write transaction.
void TFileDatabase::DeleteMetadataReferences(const std::vector<std::int32_t>& fileIds) {
    Transaction guard;
    BeginTransaction(guard, true);
    for (const std::int32_t fileId : fileIds) {
        PurgeFileTree(fileId);
    }
    CommitTransactionOrThrow(guard);
}

// Ids of 0 or below are skipped, and the rest share one transaction.
void TFileDatabase::CopyDeviceReferencesForFiles(const std::vector<std::int32_t>& fileIds) {
    Transaction guard;
    BeginTransaction(guard, true);
    for (const std::int32_t fileId : fileIds) {
        if (fileId > 0) {
            RefreshSubtypeAndDevices(fileId);
        }
    }
    CommitTransactionOrThrow(guard);
}

// An ancestor below 1 searches below the library roots with no ancestor binding; otherwise the
// search covers only the tree below the given file.
std::vector<kfs::path> TFileDatabase::FindFilesByFileName(const TString& pattern,
                                                          std::int32_t ancestorId) {
    const bool belowRoots = ancestorId < 1;
    TNamedStatementUse query(*this, belowRoots ? KFindFilesByFileNameQuery
                                               : KFindFilesByFileNameInFolderQuery);
    if (!belowRoots) {
        query->Bind(":ancestorid", ancestorId);
    }
    query->Bind(":name", pattern);
    std::vector<kfs::path> paths;
    while (query->Step()) {
        // Six columns, the layout ReadIdentityRow reads; rows that do not resolve to an identity
        // are skipped.
        query->RequireColumns(6);
        TResourceIdentity identity;
        if (!ReadIdentityRow(query.Statement(), identity)) {
            continue;
        }
        // Rows whose file is gone from disk are left out.
        TFileLocation location = TResourceIdentity::ToFileLocation(identity, true);
        if (!location.mPath.empty()) {
            paths.push_back(std::move(location.mPath));
        }
    }
    return paths;
}

// An unknown path gives id 0, for which PathFromFileId returns an empty location.
TFileLocation TFileDatabase::FindOrResolveFile(const kfs::path& path) {
    // The root, each folder and then the leaf, one indexed lookup each.
    return PathFromFileId(FindFileId(TResourceIdentity::FromPath(path, 0)), true);
}

// For a row of plugin type, the device virtual path is added; when there is no device row, the
// path stays a default-constructed text. The first query is released before the second one is
// taken.
FileDataRecord TFileDatabase::GetFileData(std::int32_t fileId) {
    FileDataRecord record;
    bool read = false;
    {
        TNamedStatementUse query(*this, KSqlGetFileDataQuery);
        query->Bind(":fileid", fileId);
        read = SReadFileDataRow(query.Statement(), record);
    }
    if (read && record.mFileType == KPluginTypeCode) {
        TNamedStatementUse query(*this, KGetDeviceVirtualPathQuery);
        query->Bind(":fileid", fileId);
        TString devicePath;
        query.FirstText(devicePath);
        record.mDevicePath = std::move(devicePath);
    }
    return record;
}

// The query is bound with the parent of `fileId`, so samples are looked up in the file's folder;
// an unknown file binds 0.
std::vector<FileDataRecord>
TFileDatabase::GetSampleDataForFileId(std::int32_t fileId,
                                      kestrun::velm_library::MetadataKeyId key) {
    bool isRoot = false;
    const std::int32_t parentId = GetParentId(fileId, isRoot);
    // A key the table does not know is bound as '----', which no metadata row carries.
    const kestrun::velm_library::MetadataKeyId keyId =
        kestrun::velm_library::metadataKeyTable().keyForId(key).mId;
    TNamedStatementUse query(*this, KGetMetadataSampleDataForFileId);
    query->Bind(":fileid", parentId)->Bind(":samplekeyid", static_cast<std::int64_t>(keyId));
    return SQueryToFileDataVector(query.Statement());
}

std::vector<FileDataRecord> TFileDatabase::GetSamplesWithAncestor(std::int32_t ancestorId) {
    TNamedStatementUse query(*this, KGetSamplesWithAncestor);
    query->Bind(":ancestor_id", ancestorId);
    return SQueryToFileDataVector(query.Statement());
}
