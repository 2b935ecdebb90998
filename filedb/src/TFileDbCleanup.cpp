/*
 * Garbage-collects the file database in two phases. MarkUnusedFiles runs the mark statement, then
 * clears the mark again under each core-content root folder that still resolves to a path.
 * DeleteSomeUnusedFiles later removes a batch of marked rows, along with the metadata, ancestor
 * pairs and device links they leave orphaned. MarkUnusedFiles and
 * RemoveInheritedBuiltinContentFolders both start by stripping one metadata key from the slice and
 * builtin folders through ClearInheritedBuiltinContentMarks, inside their own write transaction.
 */
#include <filedb/TFileDbCleanup.h>

#include "NamedStatementUse.h"

#include <filedb/FileDatabaseSchema.h>
#include <filedb/GarbageCollectionStatements.h>
#include <filedb/LabelQuery.h>
#include <filedb/TFileDatabase.h>

#include <appenv/AppEnvHolder.h>
#include <core/TStringLogLine.h>
#include <diagnostics/TimeStamps.h>
#include <kestrun/database/Transaction.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/velm_library/LibraryLabels.h>
#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <quarnix/NJson.h>
#include <quarnix/UsageData.h>

#include <array>
#include <sqlite3.h>

using kestrun::database::Transaction;
using kestrun::logging::log_unconditional_info;
using kestrun::logging::LogLine;

// Expands to a TNamedStatement that pairs the constant's identifier, stringized by #name, with its
// SQL text, so the registered name always matches the constant it came from.
#define KESTRUN_NAMED_STATEMENT(name)                                                              \
    TNamedStatement {                                                                              \
#name, name                                                                                \
    }

namespace {

// Every statement this file opens through TNamedStatementUse is listed here; the SQL passed to
// Execute or to the registry's Prepare is not. The array size must equal the entry count, or
// trailing entries would be default-constructed.
const std::array<TNamedStatement, 9> KCleanupStatements{{
    KESTRUN_NAMED_STATEMENT(KResetUnusedFilesMarkStmt),
    KESTRUN_NAMED_STATEMENT(KMarkUnusedFilesStmt),
    KESTRUN_NAMED_STATEMENT(KFindCoreContentRootFolderIdsQuery),
    KESTRUN_NAMED_STATEMENT(KResetUnusedFilesMarkForFolderStmt),
    KESTRUN_NAMED_STATEMENT(KDeleteSomeUnusedFilesStmt),
    KESTRUN_NAMED_STATEMENT(KDeleteOrphanedMetadataStmt),
    KESTRUN_NAMED_STATEMENT(KDeleteOrphanedAncestorPairsStmt),
    KESTRUN_NAMED_STATEMENT(KAllInheritedBuiltinContentFoldersQuery),
    KESTRUN_NAMED_STATEMENT(KLoadVariousStatisticCountsQuery),
}};

void Run(TFileDatabase& database, const char* sql) {
    TNamedStatementUse statement(database, sql);
    statement->Execute();
}

// Reads column 0 of each remaining row as an id, in row order; a query with no rows gives an empty
// vector.
std::vector<std::int32_t> Ids(TNamedStatementUse& query) {
    std::vector<std::int32_t> ids;
    while (query->Step()) {
        std::int32_t id = 0;
        query->GetColumn(0, id);
        ids.push_back(id);
    }
    return ids;
}

} // namespace

void TFileDbCleanup::RegisterStatements() {
    SRegisterNamedStatements(*mDatabase, KCleanupStatements);
}

// The clear, the core-content lookup, the reset, the mark and the per-folder resets all share one
// write transaction and commit together; the elapsed time measured from the stamp also covers the
// commit.
void TFileDbCleanup::MarkUnusedFiles() {
    const TMilliSecondsStamp start;
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    ClearInheritedBuiltinContentMarks();
    std::vector<std::int32_t> coreContent;
    {
        TNamedStatementUse query(*mDatabase, KFindCoreContentRootFolderIdsQuery);
        query->Bind(":corelibpackid", KCoreLibraryProductId());
        coreContent = Ids(query);
    }
    // The per-folder resets run after the global reset and mark, so they have the last word for
    // each core-content root that still has a path.
    Run(*mDatabase, KResetUnusedFilesMarkStmt);
    Run(*mDatabase, KMarkUnusedFilesStmt);
    for (const std::int32_t id : coreContent) {
        const TFileLocation location = mDatabase->PathFromFileId(id, true);
        if (location.mPath.empty()) {
            // Missing on disk: collected with the rest.
            continue;
        }
        {
            LogLine line = log_unconditional_info();
            line << "DatabaseGC: Protect core content folder at " << location.mPath.string()
                 << " from being garbage-collected";
        }
        TNamedStatementUse reset(*mDatabase, KResetUnusedFilesMarkForFolderStmt);
        reset->Bind(":rootfileid", id);
        reset->Execute();
    }
    CommitTransactionOrThrow(guard);

    // The usage event carries the elapsed milliseconds as a 64-bit integer under "time", next to
    // the "mark" value of "sweep-unused-files".
    const std::uint32_t elapsed = start.Elapsed();
    NJson::TDocument event;
    event.SetObject();
    NJson::AddStringMember(event, "sweep-unused-files", "mark", event.GetAllocator());
    event.AddMember("time", static_cast<std::int64_t>(elapsed), event.GetAllocator());
    WriteUsageDataEvent("gc-db", event);
    LogLine line = log_unconditional_info();
    line << "DatabaseGC: Marking unused files. Time: " << elapsed;
}

// Passes maximum to the sweep as :maxnumber and returns the change count read right after that
// statement, before the orphan deletes run, so only swept rows are counted.
std::int32_t TFileDbCleanup::DeleteSomeUnusedFiles(std::int32_t maximum) {
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    std::int32_t deleted = 0;
    {
        TNamedStatementUse sweep(*mDatabase, KDeleteSomeUnusedFilesStmt);
        sweep->Bind(":maxnumber", maximum);
        sweep->Execute();
        deleted = mDatabase->GetDatabase()->GetChanges();
    }
    // The orphan cleanups follow the sweep in the same transaction, so they commit together with
    // it.
    Run(*mDatabase, KDeleteOrphanedMetadataStmt);
    Run(*mDatabase, KDeleteOrphanedAncestorPairsStmt);
    // The device links of deleted rows would otherwise keep their devices for ever.
    mDatabase->Execute(KDeleteOrphanedFileDevicesSql);
    CommitTransactionOrThrow(guard);
    // A nonzero autocommit flag means no transaction is still open on the connection after this
    // commit, so the checkpoint never runs inside an outer transaction.
    if (::sqlite3_get_autocommit(mDatabase->GetDatabase()->GetHandle()) != 0) {
        // Opened for update nothing else checkpoints the write-ahead log during a session.
        mDatabase->Execute(KPassiveWalCheckpointSql);
    }
    return deleted;
}

// Clearing runs inside this transaction before the folder query, so the query reads the metadata
// after the key was removed. Each listed root is logged by id and its tree deleted; all deletions
// commit together.
void TFileDbCleanup::RemoveInheritedBuiltinContentFolders() {
    const TMilliSecondsStamp start;
    Transaction guard;
    mDatabase->BeginTransaction(guard, true);
    ClearInheritedBuiltinContentMarks();
    for (const std::int32_t id : AllInheritedBuiltinContentFolders()) {
        {
            LogLine line = log_unconditional_info();
            line << "DatabaseGC: Remove root folder " << id;
        }
        mDatabase->DeleteFileTree(id);
    }
    CommitTransactionOrThrow(guard);
    LogLine line = log_unconditional_info();
    line << "DatabaseGC: Cleanup of inherited, unusable builtin content: " << start.Elapsed()
         << "ms";
}

// Reads one row whose ten columns map in order to the fields, column 0 to unmarkedFiles through
// column 9 to fileDevices; with no row the counts stay default-constructed.
TDatabaseStatisticCounts TFileDbCleanup::LoadStatisticCounts() {
    TDatabaseStatisticCounts counts;
    TNamedStatementUse query(*mDatabase, KLoadVariousStatisticCountsQuery);
    if (query->Step()) {
        std::int32_t* fields[] = {&counts.unmarkedFiles, &counts.markedFiles,    &counts.ancestors,
                                  &counts.metadata,      &counts.metadataValues, &counts.places,
                                  &counts.featureValues, &counts.keywords,       &counts.devices,
                                  &counts.fileDevices};
        for (int column = 0; column < 10; ++column) {
            query->GetColumn(column, *fields[column]);
        }
    }
    return counts;
}

std::vector<std::int32_t> TFileDbCleanup::AllInheritedBuiltinContentFolders() {
    TNamedStatementUse query(*mDatabase, KAllInheritedBuiltinContentFoldersQuery);
    return Ids(query);
}

// Collects the slice folder for the core library product, when mSliceFolder is set and yields a
// path, plus every builtin folder of the app environment, when one exists. Folders without a
// database id (below 1) are skipped; each other folder loses all values of the key. It opens no
// transaction and relies on the caller's.
void TFileDbCleanup::ClearInheritedBuiltinContentMarks() {
    std::vector<kestrun::filesystem::path> folders;
    if (mSliceFolder) {
        if (std::optional<kestrun::filesystem::path> folder =
                mSliceFolder(KCoreLibraryProductId())) {
            folders.push_back(std::move(*folder));
        }
    }
    if (TAppEnvPtr environment = GetAppEnv()) {
        for (kestrun::filesystem::path& folder : environment->GetBuiltinFolders()) {
            folders.push_back(std::move(folder));
        }
    }
    for (const kestrun::filesystem::path& folder : folders) {
        const std::int32_t id = mDatabase->FileIdFromPath(folder);
        if (id < 1) {
            continue;
        }
        kestrun::velm_library::MetadataChanges changes;
        changes.deleteAllForKey(kestrun::velm_library::makeMetadataKeyId("FoIC"));
        mDatabase->ApplyMetadataChanges(id, changes);
    }
}

// Prepares its SQL straight from the statement registry rather than through TNamedStatementUse,
// binds the core library product id, runs once and hands the statement back with
// SReleaseStatement, with no transaction of its own.
void TFileDbCleanup::MarkInheritedBuiltinContent() {
    TPtr<TDbStatement> statement;
    mDatabase->GetStatementRegistry().Prepare(statement, KMarkInheritedBuiltinContentSql);
    statement->Bind(":corelibpackid", KCoreLibraryProductId());
    statement->Execute();
    SReleaseStatement(statement);
}
