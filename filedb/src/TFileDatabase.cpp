/*
 * Owns the file database on top of TDatabaseControl. The constructor reads the open options and
 * fixes the order of the label and maintenance components. The other methods configure the journal
 * and register SQL functions, schema, temporary tables and statements. A second handle, mShared,
 * wraps the same SQLite connection. BeginTransaction refuses to run without it, RegisterStatements
 * builds the keyword lookup from it, and the lookup is released before it. Rescan marks,
 * corruption reports and logged cleanup and analyze steps complete the class.
 */
#include <filedb/TFileDatabase.h>

#include <filedb/FileDatabaseSchema.h>
#include <filedb/FileDatabaseStatementList.h>
#include <filedb/KestrunTokenizer.h>
#include <filedb/MaintenanceStatements.h>
#include <filedb/SqlFunctions.h>

#include <kestrun/database/DatabaseError.h>
#include <kestrun/database/NDatabaseTexts.h>

#include <core/TStringLogLine.h>
#include <diagnostics/TimeStamps.h>
#include <kestrun/logging/LogFunction.h>

#include <utility>

using kestrun::database::Transaction;
using kestrun::logging::log_default;
using kestrun::logging::log_unconditional_info;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

TLocalizedText
    TFileDatabase::sErrorDestinationFileAlreadyExists("TFileDatabase",
                                                      "sErrorDestinationFileAlreadyExists");

// Each option bit is tested on its own. Update access goes to the base class; the write-ahead-log
// and maintenance flags are kept for ConfigureDatabase and CleanupAndAnalyze.
TFileDatabase::TFileDatabase(std::int32_t options)
    : TDatabaseControl((options & KOpenForUpdate) != 0),
      mWriteAheadLog((options & KWriteAheadLog) != 0), mMaintenance((options & KMaintenance) != 0) {
    // The older layer reaches the SQL functions through this hook.
    InstallSqlFunctionRegistration();
    // Each component takes its place here once it exists, through SetComponent(slot, &member);
    // the hooks then run in slot order, whatever the order of the members.
    SetComponent(TFileDatabaseComponentSlot::ImportExport, &mImportExport);
    SetComponent(TFileDatabaseComponentSlot::SoundsLabel, &mSoundsLabel);
    SetComponent(TFileDatabaseComponentSlot::DevicesLabel, &mDevicesLabel);
    SetComponent(TFileDatabaseComponentSlot::ByFileTypeLabel, &mByFileTypeLabel);
    SetComponent(TFileDatabaseComponentSlot::DeviceEnvironmentLabel, &mO4VLabel);
    SetComponent(TFileDatabaseComponentSlot::DeviceEnvironmentCommon, &mO4VCommon);
    SetComponent(TFileDatabaseComponentSlot::Metadata, &mMetadata);
    SetComponent(TFileDatabaseComponentSlot::Cleanup, &mCleanup);
    SetComponent(TFileDatabaseComponentSlot::OptimizerStats, &mOptimizerStats);
    SetComponent(TFileDatabaseComponentSlot::PackLabel, &mPackLabel);
    SetComponent(TFileDatabaseComponentSlot::Crate, &mCrate);
    SetComponent(TFileDatabaseComponentSlot::MatchFiles, &mMatchFiles);
    SetComponent(TFileDatabaseComponentSlot::SoundAnalysis, &mSoundAnalysis);
    SetComponent(TFileDatabaseComponentSlot::PluginsScan, &mPluginsScan);
    SetComponent(TFileDatabaseComponentSlot::TemplatesLabel, &mTemplatesLabel);
    SetComponent(TFileDatabaseComponentSlot::DrumsLabel, &mDrumsLabel);
    SetComponent(TFileDatabaseComponentSlot::PluginsLabel, &mPluginsLabel);
    SetComponent(TFileDatabaseComponentSlot::FetchUserFolder, &mFetchUserFolder);
    SetComponent(TFileDatabaseComponentSlot::ColorsLabel, &mColorsLabel);
}

TFileDatabase::~TFileDatabase() {
    // The lookup is cleared before the shared handle, the same order as in ReleaseSharedDatabase.
    mKeywordByFileId = nullptr;
    mShared.reset();
}

// Rebuilds the whole component list on every call. The slot is overwritten, so a second call for a
// slot replaces its component. The list is then refilled in slot index order, skipping empty
// slots.
void TFileDatabase::SetComponent(TFileDatabaseComponentSlot slot, IDatabaseComponent* component) {
    mComponentSlots[static_cast<std::size_t>(slot)] = component;
    ClearComponents();
    for (IDatabaseComponent* present : mComponentSlots) {
        if (present != nullptr) {
            AddComponent(present);
        }
    }
}

// Every schema version change is declined and marks the database for a rescan, whatever the two
// versions are.
bool TFileDatabase::TranslateVersion(int, int) {
    mRescanNeeded = true;
    return false;
}

int TFileDatabase::GetSchemaVersion() {
    return KFileDatabaseSchemaVersion;
}

void TFileDatabase::ConfigureDatabase() {
    IDatabase* database = GetDatabase();
    // In-memory databases, and those opened without the write-ahead-log option, keep their journal
    // mode.
    if (database->IsInMemory() || !mWriteAheadLog) {
        return;
    }
    database->SetJournalMode(IDatabase::KJournalWal);
    // Opened for update, the checkpoints wait for the end of the session (or the maintenance).
    database->SetSuppressAutoCheckpoint(IsUpgradeAllowed());
}

void TFileDatabase::RegisterSqlFunctions() {
    IDatabase* database = GetDatabase();
    database->CreateFunction(TString(KFileKindFunctionName), FileKindFunction());
    RegisterKestrunTokenizer(*database);
    database->RegisterSqlFunctions();
}

void TFileDatabase::CreateSchema() {
    Execute(KCreateFileDatabaseSchema);
}

void TFileDatabase::CreateTemporaryTables() {
    Execute(KCreateRootsView);
    Execute(KCreateUnavailablePlaces);
    Execute(KCreateUserKeywords);
}

void TFileDatabase::RegisterStatements() {
    for (const TNamedStatement& statement : FileDatabaseStatements()) {
        RegisterStatement(statement);
    }
    // Each check is prepared and its compiled statement dropped at once; only the preparation is
    // wanted.
    for (const char* check : KFullTextTableColumnChecks) {
        TPtr<TDbStatement> compiled;
        GetStatementRegistry().Prepare(compiled, check);
    }
    std::error_code error;
    // The keyword lookup is built from mShared, which AttachSharedDatabase sets. An error code
    // becomes an exception before the member is replaced.
    kestrun::velm_library::KeywordByFileIdFunction function =
        kestrun::velm_library::makeKeywordByFileIdFunction(mShared, error);
    ThrowOnDatabaseError(error);
    mKeywordByFileId = std::move(function);
}

void TFileDatabase::AttachSharedDatabase() {
    std::error_code error;
    // Passes the raw handle of the current database; corruption reports from the wrapper go to
    // OnCorruptDatabase.
    auto shared = std::make_shared<kestrun::database::Database>(
        GetDatabase()->GetHandle(), error, 1,
        [this](std::error_code reported) { OnCorruptDatabase(reported); }, "");
    ThrowOnDatabaseError(error);
    // Assigned only after the error check, so a failure keeps the earlier value.
    mShared = std::move(shared);
}

void TFileDatabase::OnOpened() {
    if (mCheckpointAfterOpen) {
        // The flag is cleared before the checkpoint runs, so the checkpoint runs at most once per
        // setting, even if Execute throws.
        mCheckpointAfterOpen = false;
        Execute(KPassiveWalCheckpointSql);
    }
}

void TFileDatabase::OnContentLost() {
    // This only flags the rescan; OnCreate or OnOpenForUpdate writes the mark.
    mRescanNeeded = true;
    mRescanMarkPending = true;
}

void TFileDatabase::OnCreate() {
    WritePendingRescanMark();
}

void TFileDatabase::OnOpenForUpdate() {
    WritePendingRescanMark();
}

void TFileDatabase::WritePendingRescanMark() {
    // Inside the open's transaction: the mark stands or falls with the file's set-up.
    if (mRescanMarkPending) {
        Execute(KSetRescanMarkSql);
        mRescanMarkPending = false;
    }
}

void TFileDatabase::ReleaseSharedDatabase() {
    // The lookup holds statements of the shared handle.
    mKeywordByFileId = nullptr;
    mShared.reset();
}

void TFileDatabase::BeginTransaction(Transaction& out, bool exclusive) {
    // Without the shared handle the call fails with a misuse error.
    if (!mShared) {
        ThrowOnDatabaseError(kestrun::database::make_error_code(SQLITE_MISUSE));
    }
    std::error_code error;
    mShared->beginTransaction(out, exclusive, error);
    ThrowOnDatabaseError(error);
}

void TFileDatabase::OnCorruptDatabase(std::error_code reported) {
    MarkDatabaseCorrupted();
    // A not-a-database report gets one error code and every other report gets the other; after
    // marking the database, the method always throws.
    const int code = reported == kestrun::database::make_error_code(SQLITE_NOTADB) ? 23 : 11;
    throw IDatabase::TDatabaseException(code, NDatabaseTexts::sErrorDatabaseCorrupt.GetText());
}

bool TFileDatabase::IsDatabaseMarkedCorrupted() const {
    IDatabase* database = GetDatabase();
    // No database at all counts as corrupted.
    return database == nullptr || database->IsMarkedCorrupted();
}

void TFileDatabase::ThrowOnDatabaseError(const std::error_code& error) {
    if (error) {
        throw TException(NDatabaseTexts::sErrorDatabaseError, TString::FromUtf8(error.message()));
    }
}

void TFileDatabase::RunLoggedCleanup(const char* sql, const char* timePrefix,
                                     const char* failurePrefix) {
    // Does nothing unless the database is open. Runs one statement in an exclusive transaction. A
    // failing statement is logged with failurePrefix, the transaction is still committed, and the
    // time line is logged either way.
    if (!IsOpened()) {
        return;
    }
    Transaction guard;
    BeginTransaction(guard, true);
    const TMilliSecondsStamp start;
    try {
        TPtr<TDbStatement> statement(FindStatement(sql));
        statement->Execute();
        SReleaseStatement(statement);
    } catch (const TException& exception) {
        LogLine line = log_default(LogLevel::error);
        line << failurePrefix << exception.GetText();
    }
    CommitTransactionOrThrow(guard);
    LogLine line = log_unconditional_info();
    line << timePrefix << start.Elapsed() << " ms";
}

void TFileDatabase::CleanupMetadata() {
    RunLoggedCleanup(KDeleteUnreferencedMetadataValuesStmt,
                     "Database: Cleanup metadata: ", "Database: Cleanup of database failed: ");
}

void TFileDatabase::CleanupSearchAggregation() {
    RunLoggedCleanup(
        KSqlDeleteUnreferencedSearchAggregationValuesStmt,
        "Database: Cleanup search aggregation: ", "Database: Cleanup of database failed: ");
}

void TFileDatabase::DeleteOrphanedDevices() {
    if (!IsOpened()) {
        return;
    }
    Execute(KDeleteOrphanedFileDevicesSql);
    Execute(KDeleteOrphanedDevicesSql);
}

void TFileDatabase::CleanupValuesAndDevices() {
    CleanupMetadata();
    CleanupSearchAggregation();
    DeleteOrphanedDevices();
}

void TFileDatabase::CleanupAndAnalyze() {
    // Runs only for an open database opened with the maintenance option. Cleanup comes before
    // Analyze, and the passive checkpoint comes last.
    if (!mMaintenance || !IsOpened()) {
        return;
    }
    CleanupValuesAndDevices();
    Analyze();
    Execute(KPassiveWalCheckpointSql);
}
