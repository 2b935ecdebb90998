/*
 * Reads and writes the color, pending-export and pending-reimport state of files, and gathers
 * export data for a file, a folder's children or a place. Single-id writes either run in the
 * caller's transaction (RunForId) or in one of their own (RunInTransaction); id lists share one
 * transaction (RunForEachId). Queries go through QueryForId or QueryAll, which hand the open
 * statement to a RowReaders function and return what it builds.
 */
#include <filedb/TImportExportDbComponent.h>

#include "NamedStatementUse.h"

#include <filedb/ExportFlagStatements.h>
#include <filedb/LabelQuery.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/velm_library/ColorUtils.h>

#include <array>

using kestrun::database::Transaction;

namespace {

// Each entry pairs a name, written out here instead of stringized, with the constant of that name.
// KSetPendingExportFlagForAllColoredFilesSql runs through Execute and is not listed.
const std::array<TNamedStatement, 23> KImportExportStatements{{
    {"KFileWithColorExistsQuery", KFileWithColorExistsQuery},
    {"KGetAllFoldersNeedingReimportQuery", KGetAllFoldersNeedingReimportQuery},
    {"KGetAllNonExportedItemsQuery", KGetAllNonExportedItemsQuery},
    {"KDescendantFilesWithColorsQuery", KDescendantFilesWithColorsQuery},
    {"KGetNonFolderChildrenWithColorsQuery", KGetNonFolderChildrenWithColorsQuery},
    {"KGetUserKeywordAssignedItemsForPlaceQuery", KGetUserKeywordAssignedItemsForPlaceQuery},
    {"KGetNonFolderChildrenWithUserKeywordsQuery", KGetNonFolderChildrenWithUserKeywordsQuery},
    {"KGetExportDataForFolderQuery", KGetExportDataForFolderQuery},
    {"KGetExportDataForPlaceQuery", KGetExportDataForPlaceQuery},
    {"KGetExportableMetadataQuery", KGetExportableMetadataQuery},
    {"KGetFileExportDataQuery", KGetFileExportDataQuery},
    {"KResetColorForItemAndDescendantsStmt", KResetColorForItemAndDescendantsStmt},
    {"KResetColorForItemAndNonFolderChildrenStmt", KResetColorForItemAndNonFolderChildrenStmt},
    {"KResetPendingExportFlagStmt", KResetPendingExportFlagStmt},
    {"KResetPendingReimportFlagStmt", KResetPendingReimportFlagStmt},
    {"KSetAllColorsAndPendingExportStmt", KSetAllColorsAndPendingExportStmt},
    {"KSetAllColorsStmt", KSetAllColorsStmt},
    {"KSetColorAndPendingExportStmt", KSetColorAndPendingExportStmt},
    {"KSetColorStmt", KSetColorStmt},
    {"KSetPendingExportFlagForColoredFileStmt", KSetPendingExportFlagForColoredFileStmt},
    {"KSetPendingReimportFlagForFolderStmt", KSetPendingReimportFlagForFolderStmt},
    {"KUnsetColorAndPendingExportStmt", KUnsetColorAndPendingExportStmt},
    {"KUnsetColorStmt", KUnsetColorStmt},
}};

// Binds one id under the given parameter name and executes once, in whatever transaction the
// caller holds.
void RunForId(TFileDatabase& database, const char* sql, const char* parameter,
              std::int32_t fileId) {
    TNamedStatementUse update(database, sql);
    update->Bind(parameter, fileId);
    update->Execute();
}

// One transaction around one update of the id.
void RunInTransaction(TFileDatabase& database, const char* sql, const char* parameter,
                      std::int32_t fileId) {
    Transaction guard;
    database.BeginTransaction(guard, true);
    RunForId(database, sql, parameter, fileId);
    CommitTransactionOrThrow(guard);
}

// One transaction around the update of every id, in order.
void RunForEachId(TFileDatabase& database, const char* sql,
                  const std::vector<std::int32_t>& fileIds) {
    // An empty list still opens and commits an empty transaction.
    Transaction guard;
    database.BeginTransaction(guard, true);
    for (const std::int32_t fileId : fileIds) {
        RunForId(database, sql, ":fileid", fileId);
    }
    CommitTransactionOrThrow(guard);
}

// The return type is whatever the reader yields for a statement, so one template serves readers of
// any result type. For ids below 1 it returns a value-initialized result, an empty vector for the
// readers used here, without querying. The statement use stays open until the reader returns, so
// the reader can step its rows.
template <class Reader>
auto QueryForId(TFileDatabase& database, const char* sql, const char* parameter, std::int32_t id,
                Reader reader) -> decltype(reader(TPtr<TDbStatement>())) {
    if (id < 1) {
        return {};
    }
    TNamedStatementUse query(database, sql);
    query->Bind(parameter, id);
    return reader(query.Statement());
}

// Like QueryForId, without a parameter and without the id guard.
template <class Reader>
auto QueryAll(TFileDatabase& database, const char* sql, Reader reader)
    -> decltype(reader(TPtr<TDbStatement>())) {
    TNamedStatementUse query(database, sql);
    return reader(query.Statement());
}

} // namespace

void TImportExportDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KImportExportStatements);
}

// markPendingExport picks between the two statements. Both bind :colors and :fileid, chained on
// the value each Bind returns.
void TImportExportDbComponent::SetColors(std::int32_t fileId, std::int32_t colors,
                                         bool markPendingExport) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*mDatabase, markPendingExport ? KSetAllColorsAndPendingExportStmt
                                                                : KSetAllColorsStmt);
        update->Bind(":colors", colors)->Bind(":fileid", fileId);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

// set picks the set or unset statement. Both bind the mask ColorUtils derives from colorIndex, not
// the index itself.
void TImportExportDbComponent::SetColor(std::int32_t fileId, std::int32_t colorIndex, bool set) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*mDatabase, set ? KSetColorAndPendingExportStmt
                                                  : KUnsetColorAndPendingExportStmt);
        update->Bind(":colormask", ColorUtils::ColorMaskOfIndex(colorIndex))
            ->Bind(":fileid", fileId);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

// All ids are reset in list order within one transaction, so they commit together.
void TImportExportDbComponent::ResetPendingExportFlag(const std::vector<std::int32_t>& fileIds) {
    RunForEachId(*mDatabase, KResetPendingExportFlagStmt, fileIds);
}

void TImportExportDbComponent::ResetPendingReimportFlag(const std::vector<std::int32_t>& fileIds) {
    RunForEachId(*mDatabase, KResetPendingReimportFlagStmt, fileIds);
}

// Binds the id as :folderid here and as :rootid below, each in a transaction of its own.
void TImportExportDbComponent::ResetColorForItemAndNonFolderChildren(std::int32_t folderId) {
    RunInTransaction(*mDatabase, KResetColorForItemAndNonFolderChildrenStmt, ":folderid", folderId);
}

void TImportExportDbComponent::ResetColorForItemAndDescendants(std::int32_t rootId) {
    RunInTransaction(*mDatabase, KResetColorForItemAndDescendantsStmt, ":rootid", rootId);
}

// Ids of 0 or below are ignored; the update runs in the caller's transaction.
void TImportExportDbComponent::SetPendingReimportFlag(std::int32_t folderId) {
    if (folderId > 0) {
        RunForId(*mDatabase, KSetPendingReimportFlagForFolderStmt, ":fileid", folderId);
    }
}

void TImportExportDbComponent::SetPendingExportFlagForColoredFile(std::int32_t fileId) {
    if (fileId > 0) {
        RunForId(*mDatabase, KSetPendingExportFlagForColoredFileStmt, ":fileid", fileId);
    }
}

// Runs the SQL directly on the database, with no named statement and no transaction of its own.
void TImportExportDbComponent::SetPendingExportFlagForAllColoredFiles() {
    mDatabase->Execute(KSetPendingExportFlagForAllColoredFilesSql);
}

// True when the first integer the query returns is nonzero.
bool TImportExportDbComponent::FileWithColorExists(std::int32_t colorIndex) {
    TNamedStatementUse query(*mDatabase, KFileWithColorExistsQuery);
    query->Bind(":colormask", ColorUtils::ColorMaskOfIndex(colorIndex));
    return query.FirstInt(0) != 0;
}

// Returns nullopt for ids below 1 or when no export row exists. RequireColumns(7) is checked
// before the row is converted. The braces end that statement before the metadata query opens, and
// that query then fills exportable metadata into the same result.
std::optional<TFileExportData> TImportExportDbComponent::GetFileExportData(std::int32_t fileId) {
    if (fileId < 1) {
        return std::nullopt;
    }
    std::optional<TFileExportData> data;
    {
        TNamedStatementUse query(*mDatabase, KGetFileExportDataQuery);
        query->Bind(":fileid", fileId);
        if (!query->Step()) {
            return std::nullopt;
        }
        query->RequireColumns(7);
        data = SQueryToFileExportData(query.Statement());
    }
    TNamedStatementUse metadata(*mDatabase, KGetExportableMetadataQuery);
    metadata->Bind(":fileid", fileId);
    SQueryToExportableMetadata(*data, metadata.Statement());
    return data;
}

std::vector<TFileExportData>
TImportExportDbComponent::GetExportDataForFolder(std::int32_t parentId) {
    // SQueryToFileExportDataVector builds the result from the rows; parent ids below 1 give an
    // empty vector.
    return QueryForId(*mDatabase, KGetExportDataForFolderQuery, ":parentid", parentId,
                      SQueryToFileExportDataVector);
}

std::vector<TFileExportData> TImportExportDbComponent::GetExportDataForPlace(std::int32_t placeId) {
    return QueryForId(*mDatabase, KGetExportDataForPlaceQuery, ":placeid", placeId,
                      SQueryToFileExportDataVector);
}

std::vector<TFileExportData> TImportExportDbComponent::GetAllNonExportedItems() {
    return QueryAll(*mDatabase, KGetAllNonExportedItemsQuery, SQueryToFileExportDataVector);
}

std::vector<std::int32_t> TImportExportDbComponent::GetAllFoldersNeedingReimport() {
    // No parameter; SQueryToFileIdVector turns the rows into file ids.
    return QueryAll(*mDatabase, KGetAllFoldersNeedingReimportQuery, SQueryToFileIdVector);
}

std::vector<std::int32_t>
TImportExportDbComponent::GetNonFolderChildrenWithColors(std::int32_t parentId) {
    // Each id query below returns an empty vector for ids below 1 without touching the database.
    return QueryForId(*mDatabase, KGetNonFolderChildrenWithColorsQuery, ":parentid", parentId,
                      SQueryToFileIdVector);
}

std::vector<std::int32_t>
TImportExportDbComponent::GetDescendantFilesWithColors(std::int32_t placeId) {
    return QueryForId(*mDatabase, KDescendantFilesWithColorsQuery, ":placeid", placeId,
                      SQueryToFileIdVector);
}

std::vector<std::int32_t>
TImportExportDbComponent::GetNonFolderChildrenWithUserKeywords(std::int32_t parentId) {
    return QueryForId(*mDatabase, KGetNonFolderChildrenWithUserKeywordsQuery, ":parentid", parentId,
                      SQueryToFileIdVector);
}

std::vector<std::int32_t>
TImportExportDbComponent::GetUserKeywordAssignedItemsForPlace(std::int32_t placeId) {
    return QueryForId(*mDatabase, KGetUserKeywordAssignedItemsForPlaceQuery, ":placeid", placeId,
                      SQueryToFileIdVector);
}
