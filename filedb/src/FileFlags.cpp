#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/FlagStatements.h>

#include <kestrun/database/Transaction.h>

using kestrun::database::Transaction;

std::int32_t TFileDatabase::GetFileFlags(std::int32_t fileId) {
    TNamedStatementUse query(*this, KFileFlagsStmt);
    query->Bind(":fileid", fileId);
    return query.FirstInt(0);
}

void TFileDatabase::SetVisibilityFlags(std::int32_t folderId, std::int32_t visibility) {
    const std::int32_t bits = visibility & KVisibilityMask;
    const char* sql = folderId == 0 ? KSetVisibilityFlagsForAllFilesStmt
                      : bits != 0   ? KSetVisibilityFlagsForFilesStmt
                                    : KSetVisibilityFlagsForFilesUnconditionallyStmt;
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*this, sql);
        update->Bind(":vizflags", static_cast<std::int32_t>(KVisibilityMask))
            ->Bind(":newvizflags", bits);
        if (folderId != 0) {
            update->Bind(":folderid", folderId);
        }
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}
