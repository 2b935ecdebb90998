#include <filedb/TImportExportDbComponent.h>

#include "NamedStatementUse.h"

#include <filedb/LabelQuery.h>
#include <filedb/TFileDatabase.h>

#include <array>

namespace {

const std::array<TNamedStatement, 2> KImportExportStatements{{
    {"KSetPendingReimportFlagForFolderStmt", KSetPendingReimportFlagForFolderStmt},
    {"KSetPendingExportFlagForColoredFileStmt", KSetPendingExportFlagForColoredFileStmt},
}};

void RunForId(TFileDatabase& database, const char* sql, std::int32_t fileId) {
    if (fileId < 1) {
        return;
    }
    TNamedStatementUse update(database, sql);
    update->Bind(":fileid", fileId);
    update->Execute();
}

} // namespace

void TImportExportDbComponent::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KImportExportStatements);
}

void TImportExportDbComponent::SetPendingReimportFlag(std::int32_t folderId) {
    RunForId(*mDatabase, KSetPendingReimportFlagForFolderStmt, folderId);
}

void TImportExportDbComponent::SetPendingExportFlagForColoredFile(std::int32_t fileId) {
    RunForId(*mDatabase, KSetPendingExportFlagForColoredFileStmt, fileId);
}
