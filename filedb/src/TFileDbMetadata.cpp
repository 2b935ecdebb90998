/*
 * Edits keyword metadata, colors, scanner versions and pending-export flags, and looks up device
 * file ids, through named statements registered from KMetadataStatements. Keyword edits are built
 * as a MetadataChanges set and applied with ApplyMetadataChanges inside a write transaction. The
 * bulk resets and RemoveAllKeywords open their own transactions, while the per-keyword helpers run
 * in whatever transaction the caller holds. GetDeviceFileId picks one of two queries from the
 * device's plugin format.
 */
#include <filedb/TFileDbMetadata.h>

#include "NamedStatementUse.h"

#include <filedb/KeywordTreeStatements.h>
#include <filedb/LabelQuery.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <quarnix/FourCC.h>

#include <array>

using kestrun::database::Transaction;
using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::MetadataChanges;

#define KESTRUN_NAMED_STATEMENT(name)                                                              \
    TNamedStatement {                                                                              \
#name, name                                                                                \
    }

namespace {

// Every statement this file opens through TNamedStatementUse appears here; the size must equal the
// entry count.
const std::array<TNamedStatement, 13> KMetadataStatements{{
    KESTRUN_NAMED_STATEMENT(KDeviceFileIdFromCoreLibraryQuery),
    KESTRUN_NAMED_STATEMENT(KPluginFileIdQuery),
    KESTRUN_NAMED_STATEMENT(KRemoveAllKeywordMappingsStmt),
    KESTRUN_NAMED_STATEMENT(KResetScannerVersionForAllPluginsStmt),
    KESTRUN_NAMED_STATEMENT(KRemoveAllKeywordMetadataStmt),
    KESTRUN_NAMED_STATEMENT(KUserKeywordsByFileIdQuery),
    KESTRUN_NAMED_STATEMENT(KMetadataKeysForKeywTreeQuery),
    KESTRUN_NAMED_STATEMENT(KKeywordTreeQuery),
    KESTRUN_NAMED_STATEMENT(KRemoveUserKeywFileMappingsStmt),
    KESTRUN_NAMED_STATEMENT(KRemoveUserKeywMetadataMappingsStmt),
    KESTRUN_NAMED_STATEMENT(KResetAllColorsStmt),
    KESTRUN_NAMED_STATEMENT(KSetPendingExportFlagStmt),
    KESTRUN_NAMED_STATEMENT(KSetPendingExportFlagByKeywordStmt),
}};

// Device folders ("dfld"), file type 73 of the file-type table.
constexpr std::int32_t KDeviceFolderFourCC = SFourCC("dfld");

// Binds keywordId as :keywid and executes once, with no transaction of its own.
void RunForKeyword(TFileDatabase& database, const char* sql, std::int32_t keywordId) {
    TNamedStatementUse statement(database, sql);
    statement->Bind(":keywid", keywordId);
    statement->Execute();
}

// Wraps one parameterless statement in its own write transaction; the inner braces end the
// statement use before the commit.
void RunInTransaction(TFileDatabase& database, const char* sql) {
    Transaction guard;
    database.BeginTransaction(guard, true);
    {
        TNamedStatementUse statement(database, sql);
        statement->Execute();
    }
    CommitTransactionOrThrow(guard);
}

} // namespace

void TFileDbMetadata::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KMetadataStatements);
}

// The change set is built before the transaction opens. removal either deletes every value of the
// chosen key or deletes each named path; then each keyword is added, with empty paths skipped on
// both sides. For example, user keywords with removal {"a", ""} and keywords {"b"} delete "a",
// skip the empty entry and add "b".
void TFileDbMetadata::SetKeywordMetadata(std::int32_t fileId, const std::set<TString>& keywords,
                                         const TKeywordRemoval& removal, bool markPendingExport,
                                         bool systemKeywords) {
    const auto key = systemKeywords ? makeMetadataKeyId("Keyw") : makeMetadataKeyId("UKey");
    MetadataChanges changes;
    if (std::holds_alternative<TAllKeywordValues>(removal)) {
        changes.deleteAllForKey(key);
    } else {
        for (const TString& path : std::get<std::set<TString>>(removal)) {
            if (!path.View().empty()) {
                changes.deleteValue<std::string>(key, path.ToStdString());
            }
        }
    }
    for (const TString& path : keywords) {
        if (!path.View().empty()) {
            changes.addValue<std::string>(key, path.ToStdString());
        }
    }
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    // The pending-export flag is set only for user keywords and only when asked, in the same
    // transaction as the metadata change, so both commit together.
    if (markPendingExport && !systemKeywords) {
        TNamedStatementUse mark(*mDatabase, KSetPendingExportFlagStmt);
        mark->Bind(":fileid", fileId);
        mark->Execute();
    }
    mDatabase->ApplyMetadataChanges(fileId, changes);
    CommitTransactionOrThrow(guard);
}

// Returns an empty map without querying for ids below 1. Each row appends its path to its file's
// list, so a file found in three rows gets three paths, in row order.
std::unordered_map<std::int32_t, std::vector<TString>>
TFileDbMetadata::GetUserKeywordsByFileId(std::int32_t keywordId) {
    std::unordered_map<std::int32_t, std::vector<TString>> result;
    if (keywordId < 1) {
        return result;
    }
    TNamedStatementUse query(*mDatabase, KUserKeywordsByFileIdQuery);
    query->Bind(":keywid", keywordId);
    while (query->Step()) {
        std::int32_t fileId = 0;
        TString path;
        query->GetColumn(0, fileId);
        query->GetColumn(1, path);
        result[fileId].push_back(std::move(path));
    }
    return result;
}

// Same id guard as above; collects column 0 of each row as a path, in row order.
std::vector<TString> TFileDbMetadata::GetKeywordPaths(std::int32_t keywordId) {
    std::vector<TString> paths;
    if (keywordId < 1) {
        return paths;
    }
    TNamedStatementUse query(*mDatabase, KKeywordTreeQuery);
    query->Bind(":keywid", keywordId);
    while (query->Step()) {
        TString path;
        query->GetColumn(0, path);
        paths.push_back(std::move(path));
    }
    return paths;
}

// Has no id guard, so any id, including 0 or a negative one, is bound and queried.
std::vector<std::int32_t> TFileDbMetadata::GetMetadataKeysForKeywordTree(std::int32_t keywordId) {
    std::vector<std::int32_t> keys;
    TNamedStatementUse query(*mDatabase, KMetadataKeysForKeywTreeQuery);
    query->Bind(":keywid", keywordId);
    while (query->Step()) {
        std::int32_t key = 0;
        query->GetColumn(0, key);
        keys.push_back(key);
    }
    return keys;
}

void TFileDbMetadata::SetPendingExportFlagByKeyword(std::int32_t keywordId) {
    RunForKeyword(*mDatabase, KSetPendingExportFlagByKeywordStmt, keywordId);
}

void TFileDbMetadata::RemoveUserKeywordFileMappings(std::int32_t keywordId) {
    RunForKeyword(*mDatabase, KRemoveUserKeywFileMappingsStmt, keywordId);
}

void TFileDbMetadata::RemoveUserKeywordMetadataMappings(std::int32_t keywordId) {
    RunForKeyword(*mDatabase, KRemoveUserKeywMetadataMappingsStmt, keywordId);
}

void TFileDbMetadata::ResetAllColors() {
    RunInTransaction(*mDatabase, KResetAllColorsStmt);
}

void TFileDbMetadata::ResetScannerVersionForAllPlugins() {
    RunInTransaction(*mDatabase, KResetScannerVersionForAllPluginsStmt);
}

// Removes keyword mappings, then keyword metadata, then runs the keyword and ancestor cleanups,
// all in one write transaction so the four steps commit together.
void TFileDbMetadata::RemoveAllKeywords() {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    {
        TNamedStatementUse mappings(*mDatabase, KRemoveAllKeywordMappingsStmt);
        mappings->Execute();
    }
    {
        TNamedStatementUse metadata(*mDatabase, KRemoveAllKeywordMetadataStmt);
        metadata->Execute();
    }
    mDatabase->CleanupKeywords(kestrun::filesystem::path());
    mDatabase->CleanupAncestors();
    CommitTransactionOrThrow(guard);
}

// Formats 1 and 2 select the core-library query; 4, 8, 16 and 32 select the plugin query. Any
// other format returns 0 without touching the database. The device id is normalized before it is
// bound.
std::int32_t TFileDbMetadata::GetDeviceFileId(const std::string& deviceId) {
    const std::int32_t format = kestrun::velm_library::devicePluginFormat(deviceId);
    const char* sql = nullptr;
    switch (format) {
    case 1:
    case 2:
        sql = KDeviceFileIdFromCoreLibraryQuery;
        break;
    case 4:
    case 8:
    case 16:
    case 32:
        sql = KPluginFileIdQuery;
        break;
    default:
        return 0;
    }
    const std::string canonical = kestrun::velm_library::normalizeDeviceId(deviceId);
    TNamedStatementUse query(*mDatabase, sql);
    query->Bind(":deviceid", canonical);
    // The pointer comparison works because sql holds one of the two constants; only the
    // core-library query takes :filetype.
    if (sql == KDeviceFileIdFromCoreLibraryQuery) {
        query->Bind(":filetype", KDeviceFolderFourCC);
    }
    return query.FirstInt(0);
}
