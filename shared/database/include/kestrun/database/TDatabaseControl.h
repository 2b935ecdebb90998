#pragma once
// The base of an application database kept in one SQLite file (or in memory). It owns the
// connection of the older layer, the registry of its named statements and a list of components,
// and each time the database opens it decides whether the file is used as it is, upgraded from an
// older version or put aside and created anew. The whole open runs inside one exclusive
// transaction. A subclass supplies the schema, its version, the SQL functions, the statements and
// the transactions.
//
// A file is recreated only when it is damaged or not a database, when its version or platform
// says so, when its upgrade fails, or when its statements no longer compile. Busy, locked,
// permission, disk-full and I/O failures, and read-only where this process may not write the file
// or its folder, reach the caller with the file as it was, and a recreated file is first kept
// aside as "<file>.corrupt", byte for byte as it was found: nothing writes to a file before it is
// judged. A file that marked itself damaged in an earlier session
// must pass SQLite's quick check at the next open for update.
//
// Several processes may open one file at once. What the open saw of the file before it held it is
// checked once it holds it: when another process created the file meanwhile, or put it aside, the
// open starts again on the file now at the path and judges it like any existing file, so that no
// file is created twice and none is put aside for another's judgement.

#include <core/TException.h>
#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>
#include <core/TString.h>
#include <kestrun/database/IDatabase.h>
#include <kestrun/database/IDatabaseComponent.h>
#include <kestrun/database/NDbSchema.h>
#include <kestrun/database/NamedStatementRegistry.h>
#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <functional>
#include <vector>

struct DebugOptionLookup;

// What the owner runs when the file holds an older version. The invoker answers true when it has
// brought the file to the current version (writing that version into the version table itself);
// the target is the invoker's own and is not read by the control. All null is the empty callback,
// which never upgrades anything.
struct TDatabaseUpgradeCallback {
    void (*target)() = nullptr;
    bool (*invoker)(void* context, int32_t foundVersion, int32_t currentVersion) = nullptr;
    void* context = nullptr;
};

class TDatabaseControl : public TForgetable {
public:
    // Outcomes of the version check.
    static constexpr int KVersionCurrent = 0;
    static constexpr int KVersionOlder = 1;
    static constexpr int KVersionNewer = 2;
    static constexpr int KVersionOtherPlatform = 3;
    static constexpr int KVersionUnknown = 4;
    // The platform this system writes into the version table.
    static constexpr int KPlatform = 1;

    // With upgrade permission a missing file is created, an older one upgraded and a bad one
    // recreated; without it all three are errors.
    explicit TDatabaseControl(bool upgradeAllowed);
    // Releases the statements before the connection.
    ~TDatabaseControl() override;
    TDatabaseControl(const TDatabaseControl&) = delete;
    TDatabaseControl& operator=(const TDatabaseControl&) = delete;

    // Closes first when opened.
    void Forget() override;

    // Offered to the owner's upgrade callback for an upgrade it has no migration for; false makes
    // the upgrade fail, so the file is recreated.
    virtual bool TranslateVersion(int from, int to);
    virtual int GetSchemaVersion() = 0;
    virtual void ConfigureDatabase() {}
    virtual void RegisterSqlFunctions() {}
    virtual void CreateSchema() {}
    virtual void CreateTemporaryTables() {}
    virtual void RegisterStatements() {}
    virtual void OnOpen() {}
    virtual void OnOpenForUpdate() {}
    virtual void OnCreate() {}
    // Put a second connection object over the open connection, and drop it before it closes.
    virtual void AttachSharedDatabase() {}
    virtual void ReleaseSharedDatabase() {}
    virtual void OnOpened() {}
    // What the file found held, if anything, is not in the new file that follows: it was put
    // aside, damaged or unusable, or it held no page because a creation failed.
    virtual void OnContentLost() {}
    // Begins a transaction into `out`; throws TException when it cannot. A subclass that
    // overrides it brings the overload below back with a using-declaration.
    virtual void BeginTransaction(kestrun::database::Transaction& out, bool exclusive) = 0;

    // Opens or creates the database; an empty path opens an in-memory database. Throws
    // TException; the caller sets the opened flag once it returned (OpenFile, OpenInMemory).
    void Open(const kestrun::filesystem::path& file, const TDatabaseUpgradeCallback& upgrade);
    void OpenFile(const kestrun::filesystem::path& file, const TDatabaseUpgradeCallback& upgrade);
    void OpenInMemory();
    // Drops the connection; the statements stay registered and components hear nothing.
    void Close();
    bool IsOpened() const { return mOpened; }
    void SetOpened(bool opened) { mOpened = opened; }
    bool IsUpgradeAllowed() const { return mUpgradeAllowed; }

    // Null while there is no connection object.
    IDatabase* GetDatabase() const { return mDatabase.Get(); }
    // Takes effect at once when there is a connection object.
    void SetTraceSql(bool trace);
    void Execute(const char* sql);
    void Analyze();
    void MarkDatabaseCorrupted();
    // An exclusive transaction.
    kestrun::database::Transaction BeginTransaction();

    // Not owned: the subclass holds its components and keeps them alive as long as itself.
    void AddComponent(IDatabaseComponent* component) { mComponents.push_back(component); }
    // Empties the list, so that an owner can enter its components again in another order.
    void ClearComponents() { mComponents.clear(); }
    const std::vector<IDatabaseComponent*>& GetComponents() const { return mComponents; }

    // The version check against the given expectations; an expected platform of 0 accepts any.
    // The stored values go to the out-parameters (each may be null), which start at 0.
    int GetVersionStatus(int expectedVersion, int expectedPlatform, int* foundVersion,
                         int* foundPlatform);
    void SetVersion(int version);
    // Runs the SQL text of each table, then of each index, skipping empty texts. Only for
    // built-in schemas: the text is executed as it is.
    void ExecuteSchema(const NDbSchema::TSchema& schema);

    // Whether an exception of opening, upgrading or checking the existing file allows recreating
    // it: never for failures of the machine (busy, locked, disk full, I/O, memory, read-only where
    // this process may not write the file or its folder) rather than of the file.
    bool IsFileFailure(const TException& exception);

    void RegisterStatement(const TNamedStatement& statement) { mStatements.Register(statement); }
    TDbStatement* FindStatement(const char* sql) const { return mStatements.Find(sql); }
    void ClearStatements() { mStatements.Clear(); }
    NamedStatementRegistry& GetStatementRegistry() { return mStatements; }
    const NamedStatementRegistry& GetStatementRegistry() const { return mStatements; }

protected:
    // The connection object of the next open; a test builds it over another function table.
    virtual TInterfacePtr<IDatabase> NewDatabaseObject();
    // The connection object the control works on; the statements of an earlier one are the
    // caller's to clear first.
    void SetDatabase(TInterfacePtr<IDatabase> database) { mDatabase = std::move(database); }

    // The steps of the open sequence.
    void CreateDatabaseObject(const kestrun::filesystem::path& file);
    void CreateNew();
    // CreateNew without the version table.
    void CreateNewContent();
    void OpenExisting();
    void RegisterAllStatements();
    void NotifyOpened();
    void NotifyCreated();
    void CreateSchemaWithPageSize();
    void CreateVersionTable(int version);
    bool HasVersionTable();
    // The first column of the first row of a named statement, 0 without a row.
    int32_t QueryNumber(const char* sql);
    void Upgrade(int foundVersion, const TDatabaseUpgradeCallback& upgrade);
    // Puts the file aside and creates it anew inside a new transaction held by `guard`.
    void Recreate(kestrun::database::Transaction& guard);
    void CloseForRecreate();

private:
    // Thrown by the first judgement that finds damage which a failure of the machine may have
    // caused; the whole open then runs again on a new connection.
    struct TDamageToConfirm {};
    // Thrown when another process created the file or put it aside while this open held it; the
    // whole open then runs again on the file now at the path.
    struct TFileChanged {
        const char* what;
    };
    // How the open found the file before it held it.
    enum class TFoundAs {
        existing,
        missing, // or put aside and replaced by a new empty file
        empty,   // no page: what a failed creation leaves
    };
    // Runs the open again for as long as the file must be judged again.
    void OpenAsFound(const kestrun::filesystem::path& file,
                     const TDatabaseUpgradeCallback& upgrade);
    void OpenJudged(const kestrun::filesystem::path& file, bool exists,
                    const TDatabaseUpgradeCallback& upgrade);
    void ThrowIfFileReplaced();
    // Under the open's exclusive transaction, for a file found missing or empty: its catalogue is
    // no longer empty when another process created it meanwhile.
    void ThrowIfCreatedMeanwhile();
    // Returns only while the damage is being confirmed.
    void ConfirmDamage(const TString& reason);
    // SQLite reports a read that failed with an I/O error as this code.
    static bool MayBeAFailedRead(int code);
    // Opens an existing file and judges it; a damaged or foreign one is put aside and a new empty
    // file opened instead, an empty one is used as it is.
    TFoundAs OpenFileRecovering();
    void OpenAndReadCatalogue();
    enum class TFoundFile { usable, empty, damaged };
    // Damaged covers foreign files too; failures of the machine reach the caller.
    TFoundFile JudgeFoundFile();
    // A file of 0 bytes with no page committed in its log: what a failed creation leaves.
    bool HoldsNoPage();
    // After "out of memory" while the catalogue was read: whether it comes back on a new
    // connection, which only a damaged catalogue does. Leaves the connection closed when not.
    bool FailsAgainOnAFreshConnection();
    // SQLite's quick check of the whole file: some damage (a page header that hides its cells,
    // cells out of order) reads without an error and would lose the writes of every session
    // without ever marking the file. A marked file that passes loses its marker.
    bool PassesQuickCheck();
    // Empty when the quick check passes, else what it found or why it could not run.
    TString QuickCheckProblem();
    // Logs the reopening and puts the closed file aside; throws when it cannot.
    void PutFileAside();
    void CloseConnection();
    void SetUpOpenedDatabase(TFoundAs found, const TDatabaseUpgradeCallback& upgrade);
    // These answer false when they recreated the file, with `guard` on the new one.
    bool CheckVersionAndOpen(const TDatabaseUpgradeCallback& upgrade,
                             kestrun::database::Transaction& guard);
    bool HandleVersionOutcome(int outcome, int foundVersion,
                              const TDatabaseUpgradeCallback& upgrade,
                              kestrun::database::Transaction& guard);
    // Runs one step of judging an existing file; with upgrade permission, a failure that is not
    // the machine's recreates the file.
    bool KeepsFileThrough(const std::function<void()>& step, kestrun::database::Transaction& guard);
    int ReadVersionOutcome(int expectedVersion, int expectedPlatform, int* foundVersion,
                           int* foundPlatform);
    // The layer's code of the failure: the exception's own, else the connection's last one.
    int FailureCode(const TException& exception);
    bool IsMachineFailure(int code);
    // The file's own header asks for a newer writer, so SQLite opens it read-only.
    bool IsReadOnlyByItsOwnHeader();
    // Logs why the file judged at the open cannot be used, then recreates it.
    void RecreateDamaged(const TException& exception, kestrun::database::Transaction& guard);

    TInterfacePtr<IDatabase> mDatabase;
    bool mOpened = false;
    bool mUpgradeAllowed;
    // The open runs for the second time, after damage was found on the first connection.
    bool mConfirmingDamage = false;
    bool mTraceSql = false;
    int32_t mBusyTimeout = 3600000;
    NamedStatementRegistry mStatements;
    std::vector<IDatabaseComponent*> mComponents;
};

// Commits an active guard and throws, when the commit fails (also when an inner level rolled
// back), IDatabase::TDatabaseException with the commit's own code and the error's message; an
// inactive guard does nothing.
void CommitTransactionOrThrow(kestrun::database::Transaction& guard);

// Whether the SQL of the database of that name is traced: the debug option "_LogFileDatabaseSQL"
// is present and either has no value or lists the name among its comma-separated names (exactly,
// blanks included). The option is looked up once per process.
bool ShouldLogFileDatabaseSql(const TString& name);
// The same decision for a given lookup of the option.
bool ShouldLogFileDatabaseSql(const TString& name, const DebugOptionLookup& option);
