#pragma once
// The file database: one SQLite connection to the library's database file (or to an in-memory
// database), opened, created, upgraded and recreated by the database control. This class adds what
// is particular to the file: its schema and version, the connection settings, the SQL functions
// and the tokenizer, the temporary tables and views, its own named statements, a second handle of
// the newer database layer on the same connection (transactions run through it), the answer to a
// damaged file, the components and the exit maintenance.
//
// Writers that change several rows begin an exclusive transaction on a local guard and end with
// CommitTransactionOrThrow; a writer called inside another's transaction joins it. One thread at a
// time uses an object.

#include <filedb/FileDatabaseComponentSlots.h>

#include <kestrun/database/Database.h>
#include <kestrun/database/IDatabaseComponent.h>
#include <kestrun/database/TDatabaseControl.h>
#include <kestrun/velm_library/KeywordTreeQueries.h>

#include <array>
#include <cstdint>
#include <memory>
#include <system_error>

class TFileDatabase : public TDatabaseControl {
public:
    // Bits of the construction options.
    static constexpr std::int32_t KOpenForUpdate = 1;
    static constexpr std::int32_t KWriteAheadLog = 2;
    static constexpr std::int32_t KMaintenance = 4;

    // Builds the object closed; nothing touches a file.
    explicit TFileDatabase(std::int32_t options);
    // Drops the keyword lookup and the shared handle before the control's members.
    ~TFileDatabase() override;

    // The failed-upgrade notice: remembers that the library must be rescanned and answers false,
    // so that the file is recreated.
    bool TranslateVersion(int from, int to) override;
    int GetSchemaVersion() override;
    void ConfigureDatabase() override;
    void RegisterSqlFunctions() override;
    void CreateSchema() override;
    void CreateTemporaryTables() override;
    void RegisterStatements() override;
    void AttachSharedDatabase() override;
    // Runs the checkpoint that a migration asked for, once the open has committed.
    void OnOpened() override;
    void ReleaseSharedDatabase() override;
    using TDatabaseControl::BeginTransaction;
    void BeginTransaction(kestrun::database::Transaction& out, bool exclusive) override;

    // The shared handle's corruption callback: marks the connection corrupted and throws
    // IDatabase::TDatabaseException with code 23 for a file that is not a database, else 11.
    [[noreturn]] void OnCorruptDatabase(std::error_code reported);

    // Empty while closed.
    std::shared_ptr<kestrun::database::Database> GetSharedDatabase() const { return mShared; }
    // Empty while closed.
    const kestrun::velm_library::KeywordByFileIdFunction& GetKeywordByFileIdFunction() const {
        return mKeywordByFileId;
    }
    // True without a connection or when the connection is marked corrupted.
    bool IsDatabaseMarkedCorrupted() const;
    // Set for the life of the object once an upgrade found no way to migrate.
    bool IsRescanMarkedNeeded() const { return mRescanNeeded; }
    // A migration rewrote the file inside the open's transaction: once the open has committed, a
    // passive checkpoint moves the write-ahead log into the file.
    void RequestCheckpointAfterOpen() { mCheckpointAfterOpen = true; }

    // Table clean-ups, each in an exclusive transaction; a statement's failure is logged and what
    // was done is committed. Nothing while closed.
    void CleanupMetadata();
    void CleanupSearchAggregation();
    // Deletes the device links of rows that are gone, then every device no file links to.
    void DeleteOrphanedDevices();
    // The three clean-ups above. Nothing while closed.
    void CleanupValuesAndDevices();
    // The exit maintenance: with the maintenance option, CleanupValuesAndDevices, "ANALYZE" and a
    // passive checkpoint of the write-ahead log; else nothing.
    void CleanupAndAnalyze();

    // Throws TException "sErrorDatabaseError" with the error's message when `error` is set.
    static void ThrowOnDatabaseError(const std::error_code& error);

protected:
    // Puts a component into its place; the hooks then run for it in slot order. Call before an
    // open. A component takes its place in the constructor once it exists.
    void SetComponent(TFileDatabaseComponentSlot slot, IDatabaseComponent* component);

private:
    void RunLoggedCleanup(const char* sql, const char* timePrefix);

    std::array<IDatabaseComponent*, KFileDatabaseComponentCount> mComponentSlots{};
    bool mRescanNeeded = false;
    bool mCheckpointAfterOpen = false;
    bool mWriteAheadLog;
    bool mMaintenance;
    std::shared_ptr<kestrun::database::Database> mShared;
    kestrun::velm_library::KeywordByFileIdFunction mKeywordByFileId;
};
