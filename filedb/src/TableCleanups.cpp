/*
 * Maintenance routines of TFileDatabase that delete unreferenced ancestor entries, keywords and
 * search aggregation rows, logging how long they take or why they failed.
 */
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"

#include <filedb/MaintenanceStatements.h>
#include <filedb/UserKeywordsFile.h>

#include <core/TStringLogLine.h>
#include <diagnostics/TimeStamps.h>
#include <kestrun/database/Transaction.h>
#include <kestrun/logging/LogFunction.h>

#include <exception>

using kestrun::database::Transaction;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

void TFileDatabase::CleanupAncestors() {
    RunLoggedCleanup(KDeleteUnreferencedAncestorEntriesStmt,
                     "Database: Cleanup ancestors: ", "Database: Cleanup of ancestors failed: ");
}

// Returns false without doing any work when the database is not open. It loads the protected paths
// from the user keywords file, stores them, then deletes dangling and unreferenced keywords in one
// transaction. Any TException or std::exception is logged and not rethrown. The result is what
// StoreUserKeywords reported, or false if it never ran.
bool TFileDatabase::CleanupKeywords(const kestrun::filesystem::path& userKeywordsFile) {
    if (!IsOpened()) {
        return false;
    }
    bool created = false;
    try {
        const TMilliSecondsStamp start;
        const std::vector<TString> protectedPaths = LoadUserKeywordsFile(userKeywordsFile);
        Transaction guard;
        BeginTransaction(guard, true);
        created = StoreUserKeywords(protectedPaths);
        {
            TNamedStatementUse dangling(*this, KDeleteDanglingKeywords);
            dangling->Execute();
        }
        {
            TNamedStatementUse unreferenced(*this, KDeleteUnreferencedKeywordsStmt);
            unreferenced->Execute();
        }
        CommitTransactionOrThrow(guard);
        LogLine line = kestrun::logging::log_unconditional_info();
        line << "Database: Cleanup keywords: " << start.Elapsed() << " ms";
    } catch (const TException& exception) {
        LogLine line = kestrun::logging::log_default(LogLevel::error);
        line << "Database: Cleanup of unused keywords failed: " << exception.GetText();
    } catch (const std::exception& exception) {
        LogLine line = kestrun::logging::log_default(LogLevel::error);
        line << "Database: Cleanup of unused keywords failed: " << exception.what();
    }
    return created;
}

// Keywords are cleaned before ancestors, and the result is the flag returned by CleanupKeywords.
bool TFileDatabase::DeleteUnreferencedAncestorsAndKeywords(
    const kestrun::filesystem::path& userKeywordsFile) {
    const bool created = CleanupKeywords(userKeywordsFile);
    CleanupAncestors();
    return created;
}

// Runs with no open check and no transaction, and exceptions are not caught here, so they reach
// the caller.
void TFileDatabase::CleanupUnusedSearchAggregation() {
    TNamedStatementUse cleanup(*this, KSqlCleanupUnusedSearchAggregationStmt);
    cleanup->Execute();
}
