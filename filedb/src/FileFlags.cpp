/*
 * Maintains the per-file flag columns of the file database: visibility bits, unused and outdated
 * marks, use counts and modification dates. It also renames device identifiers wherever they are
 * stored. Each method binds parameters into a named statement and executes it. Most writers wrap
 * their statements in a Transaction opened by BeginTransaction and finished by
 * CommitTransactionOrThrow, so a failed commit surfaces as an exception. A local one-off statement
 * wrapper runs SQL that is not registered as a named statement, and it is used for device lookups
 * and merges.
 */
#include <filedb/TFileDatabase.h>

#include "NamedStatementUse.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/FlagStatements.h>

#include <filedb/MetadataStatements.h>
#include <filedb/PlaceStatements.h>

#include <kestrun/database/NDatabaseTexts.h>
#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/DeviceId.h>

#include <core/TException.h>

#include <string>
#include <vector>

using kestrun::database::Transaction;
namespace kfs = kestrun::filesystem;

// When the query returns no row the result is 0, so a file without a row reads as having no flags
// set.
std::int32_t TFileDatabase::GetFileFlags(std::int32_t fileId) {
    TNamedStatementUse query(*this, KFileFlagsStmt);
    query->Bind(":fileid", fileId);
    return query.FirstInt(0);
}

void TFileDatabase::SetVisibilityFlags(std::int32_t folderId, std::int32_t visibility) {
    // Only the visibility bits of the argument are used; every other flag bit is dropped.
    const std::int32_t bits = visibility & KVisibilityMask;
    // A folderId of 0 targets every file. Otherwise, non-zero bits select the conditional
    // per-folder statement, and zero bits (hiding) select the unconditional one.
    const char* sql = folderId == 0 ? KSetVisibilityFlagsForAllFilesStmt
                      : bits != 0   ? KSetVisibilityFlagsForFilesStmt
                                    : KSetVisibilityFlagsForFilesUnconditionallyStmt;
    // The statement sits in an inner block so that its use ends before CommitTransactionOrThrow
    // runs.
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*this, sql);
        update->Bind(":vizflags", static_cast<std::int32_t>(KVisibilityMask))
            ->Bind(":newvizflags", bits);
        // The all-files statement has no folder parameter, so :folderid is bound only when a
        // folder is given.
        if (folderId != 0) {
            update->Bind(":folderid", folderId);
        }
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

// Clears the visibility bits by binding 0 as the new value. Unlike the other setters here, it
// opens no transaction of its own.
void TFileDatabase::SetVisibilityFlagsForFolderInfoRecursively() {
    TNamedStatementUse update(*this, KSetVisibilityFlagsForKestrunFolderInfoRecursively);
    update->Bind(":vizflags", static_cast<std::int32_t>(KVisibilityMask))
        ->Bind(":newvizflags", std::int32_t{0});
    update->Execute();
}

void TFileDatabase::SetVisibilityForUnbrowsableFolders() {
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*this, KSetVisibilityForUnbrowsableFoldersStmt);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

// Resets all device folders and device presets with the full mask, then applies the requested bits
// to each listed device id. Finally, when productId is set, it binds 0 as the new visibility for
// that product's device folders and presets. Because the product step runs last, a listed device
// belonging to that product still ends with its visibility bits cleared. Everything happens in one
// transaction.
void TFileDatabase::SetDeviceFolderVisibility(const std::vector<std::string>& deviceIds,
                                              std::int32_t visibility,
                                              std::optional<std::int32_t> productId) {
    const auto mask = static_cast<std::int32_t>(KVisibilityMask);
    const std::int32_t bits = visibility & KVisibilityMask;
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse reset(*this, KResetAllDeviceFolderVisibilityFlagsStmt);
        reset->Bind(":vizflags", mask);
        reset->Execute();
    }
    {
        TNamedStatementUse reset(*this, KResetVisibilityForPresetsOfDevicesByProductIdStmt);
        reset->Bind(":vizflags", mask);
        reset->Execute();
    }
    // Each id is normalized before binding, so stored and passed forms compare alike. An empty
    // list skips this step and leaves only the resets.
    for (const std::string& deviceId : deviceIds) {
        TNamedStatementUse update(*this, KSetDeviceFolderVisibilityFlagsForFilesStmt);
        update->Bind(":vizflags", mask)
            ->Bind(":newvizflags", bits)
            ->Bind(":deviceid", kestrun::velm_library::normalizeDeviceId(deviceId));
        update->Execute();
    }
    if (productId) {
        {
            TNamedStatementUse hide(*this, KSetVisibilityForDeviceFoldersByProductIdStmt);
            hide->Bind(":productid", *productId)->Bind(":newvizflags", std::int32_t{0});
            hide->Execute();
        }
        TNamedStatementUse hide(*this, KSetVisibilityForPresetsOfDevicesByProductIdStmt);
        hide->Bind(":vizflags", std::int32_t{0})->Bind(":productid", *productId);
        hide->Execute();
    }
    CommitTransactionOrThrow(guard);
}

void TFileDatabase::ResetUnusedMarkForTree(std::int32_t fileId) {
    TNamedStatementUse update(*this, KResetUnusedFilesMarkForTreeStmt);
    update->Bind(":fileid", fileId);
    update->Execute();
}

void TFileDatabase::MarkUnusedFilesAsOutdated(std::int32_t fileId) {
    TNamedStatementUse update(*this, KMarkUnusedFilesAsOutdatedStmt);
    update->Bind(":fileid", fileId);
    update->Execute();
}

// When the old folder has a row (id > 0), clears the unused mark on its tree and then moves it to
// newPath, both inside one transaction. An unknown path only opens and commits an empty
// transaction.
void TFileDatabase::ResetUnusedFilesMarkForTree(const kfs::path& oldFolderPath,
                                                const kfs::path& newPath) {
    Transaction guard;
    BeginTransaction(guard, true);
    const std::int32_t id = FileIdFromPath(oldFolderPath);
    if (id > 0) {
        ResetUnusedMarkForTree(id);
        MoveFile(id, newPath);
    }
    CommitTransactionOrThrow(guard);
}

void TFileDatabase::SetUseCount(std::int32_t fileId, std::int32_t count) {
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*this, KSetUseCountQuery);
        update->Bind(":newusecount", count)->Bind(":fileid", fileId);
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}

// Binds KMaxUseCount as the :limit of the increment, then reads the count back inside the same
// transaction so the returned value includes this increment. A file with no row returns
// KMaxUseCount.
std::int32_t TFileDatabase::IncreaseUseCount(std::int32_t fileId) {
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*this, KIncreaseUseCountQuery);
        update->Bind(":fileid", fileId)->Bind(":limit", KMaxUseCount);
        update->Execute();
    }
    std::int32_t count = KMaxUseCount;
    {
        TNamedStatementUse query(*this, KUseCountQuery);
        query->Bind(":fileid", fileId);
        count = query.FirstInt(KMaxUseCount);
    }
    CommitTransactionOrThrow(guard);
    return count;
}

// Returns 0 when the query yields no row.
std::int32_t TFileDatabase::GetMaxUseCount() {
    TNamedStatementUse query(*this, KMaxUseCountQuery);
    return query.FirstInt(0);
}

void TFileDatabase::SetModDate(std::int32_t fileId, std::int64_t date) {
    // Ids below 1 name no row, so such a call does nothing.
    if (fileId < 1) {
        return;
    }
    TNamedStatementUse update(*this, KSetModDateStmt);
    update->Bind(":moddate", date)->Bind(":fileid", fileId);
    update->Execute();
}

namespace {

// A statement that is not registered, prepared for one use.
class TOneOffStatement {
public:
    // Throws TException carrying the database's error message when preparation fails, so a
    // constructed object always holds a statement.
    TOneOffStatement(TDatabaseControl& database, const char* sql)
        : mStatement(database.GetDatabase()->Prepare(sql)) {
        if (!mStatement) {
            throw TException(NDatabaseTexts::sErrorDatabaseError,
                             TString::FromUtf8(database.GetDatabase()->GetErrorMessage()));
        }
    }
    // The statement is released when the object leaves scope. Copying is deleted so that only one
    // object ever releases it.
    ~TOneOffStatement() { SReleaseStatement(mStatement); }
    TOneOffStatement(const TOneOffStatement&) = delete;
    TOneOffStatement& operator=(const TOneOffStatement&) = delete;
    TDbStatement* operator->() const { return mStatement.Get(); }

private:
    TPtr<TDbStatement> mStatement;
};

// Returns the device row id, or 0 when no device has this identifier.
std::int32_t FindDevice(TDatabaseControl& database, const std::string& identifier) {
    TOneOffStatement query(database, KFindDeviceSql);
    query->Bind(":identifier", identifier);
    std::int32_t id = 0;
    if (query->Step()) {
        query->GetColumn(0, id);
    }
    return id;
}

} // namespace

// Renames the device id in three places, in this order, within one transaction: the file rows, the
// device table and the metadata value that stores the id text.
void TFileDatabase::ReplaceDeviceId(const TString& oldId, const TString& newId) {
    const std::string oldText = oldId.ToStdString();
    const std::string newText = newId.ToStdString();
    Transaction guard;
    BeginTransaction(guard, true);
    {
        TNamedStatementUse update(*this, KUpdateDeviceIdInFilesStmt);
        update->Bind(":newdeviceid", newText)->Bind(":olddeviceid", oldText);
        update->Execute();
    }
    const std::int32_t oldDevice = FindDevice(*this, oldText);
    // knownDevice is forced to 0 when both ids are equal. Without this, the merge path would move
    // the device's references onto itself and then delete its own row.
    const std::int32_t knownDevice = oldText == newText ? 0 : FindDevice(*this, newText);
    if (oldDevice > 0 && knownDevice > 0) {
        // The identifier is unique among the devices: renaming the old row would fail.
        for (const char* sql :
             {KMoveFileDevicesToDeviceSql, KDeleteFileDevicesOfDeviceSql, KDeleteDeviceSql}) {
            TOneOffStatement statement(*this, sql);
            statement->Bind(":olddevicesid", oldDevice);
            // Only the move statement takes the target row. The two deletes take just the old row
            // id, and they run after the move so that the references survive.
            if (sql == KMoveFileDevicesToDeviceSql) {
                statement->Bind(":newdevicesid", knownDevice);
            }
            statement->Execute();
        }
    } else {
        TNamedStatementUse update(*this, KUpdateDeviceIdInDevicesStmt);
        update->Bind(":newdeviceid", newText)->Bind(":olddeviceid", oldText);
        update->Execute();
    }
    // The metadata value table holds the id as text. When the old text is found, every metadata
    // reference to it is repointed to the value for the new text, which FindOrInsertMetadataValue
    // creates if needed.
    std::int32_t oldValue = 0;
    {
        TNamedStatementUse find(*this, KFindMetadataValueQuery);
        find->Bind(":value", oldText);
        oldValue = find.FirstInt(0);
    }
    if (oldValue > 0) {
        const std::int32_t newValue = FindOrInsertMetadataValue(newText);
        TNamedStatementUse update(*this, KUpdateDeviceIdValueIdInMetadataStmt);
        update->Bind(":oldvalueid", static_cast<std::int64_t>(oldValue))
            ->Bind(":newvalueid", static_cast<std::int64_t>(newValue));
        update->Execute();
    }
    CommitTransactionOrThrow(guard);
}
