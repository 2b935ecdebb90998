#pragma once
// The implementation of IDatabase.

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/TList.h>

#include <core/TForgetable.h>

#include <memory>
#include <vector>

class TDatabase final : public TForgetable, public IDatabase {
public:
    explicit TDatabase(TInterfacePtr<ISqliteApi> api);
    ~TDatabase() override;
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    // "PRAGMA [schema.]synchronous = OFF|NORMAL|FULL"; the debug option "_DatabaseSyncType"
    // replaces the mode when its first value is exactly one of the three names.
    static std::string BuildSynchronousPragma(const std::string& schema, int mode);

    void SetSynchronousMode(int mode) override;
    void SetJournalMode(int mode) override;
    void SetSuppressAutoCheckpoint(bool suppress) override;
    bool IsInMemory() const override { return mInMemory; }
    void SetInMemory() override;
    kestrun::filesystem::path GetFilePath() const override { return mFilePath; }
    void SetFilePath(const kestrun::filesystem::path& path) override;
    bool IsReadOnly() const override { return mReadOnly; }
    void SetReadOnly(bool readOnly) override { mReadOnly = readOnly; }
    void AttachHandle(sqlite3* connection) override;
    void Open() override;
    void Close() override;
    bool IsOpen() const override { return mConnection != nullptr; }
    sqlite3* GetHandle() const override { return mConnection; }
    void BackupTo(const kestrun::filesystem::path& target, int pagesPerStep) override;
    void SetTraceSql(bool trace) override { mTraceSql = trace; }
    void SetBusyTimeout(int milliseconds) override { mBusyTimeout = milliseconds; }
    bool RemoveDatabaseFiles() override;
    const char* GetErrorMessage() override;
    int GetErrorCode() override;
    void CreateFunction(const TString& name, const TDbIntFunction* function) override;
    void RegisterTokenizer(const TString& name, const void* module) override;
    void RegisterSqlFunctions() override;
    void Execute(const char* sql) override;
    void Execute(const TString& sql) override;
    TPtr<TDbStatement> Prepare(const char* sql) override;
    TPtr<TDbStatement> Prepare(const TString& sql) override;
    void UnregisterStatement(TDbStatement* statement) override;
    int64_t GetLastInsertRowId() override;
    int GetChanges() override;
    TPtr<NDbSchema::TSchema> ReadSchema() override;
    void MarkCorrupted() override;
    bool IsMarkedCorrupted() const override { return mMarkedCorrupted; }
    void SetLeaveFileAsFound(bool leave) override;
    bool IsOpenedReadOnly() override;
    bool ReadFileHeader(unsigned char* buffer, int bytes) override;
    bool IsFileReplaced() override;

    const TString& GetLogName() const { return mLogName; }

    // The schema model's type of a declared column type.
    static NDbSchema::TType ParseColumnType(const TString& declaredType);
    // SQLite's own tables and indices: "sqlite_" in any case.
    static bool IsInternalName(const TString& name);
    // A shadow table of one of the full-text tables named so far.
    static bool IsFtsShadowTable(const TString& name, const std::vector<TString>& virtualTables);

private:
    void ApplySynchronousMode();
    void ApplyJournalMode();
    void ApplyCheckpointOnClose();
    void PrepareTransactionStatements();
    void FinalizeAllStatements();
    void ReleaseTransactionStatements();
    // Closes the connection when this object owns it, and forgets it in any case.
    void CloseConnection(bool close);

    // The schema reader's parts. Names reach SQLite only as bound values.
    NDbSchema::TTable ReadTable(const TString& name, const TString& sql);
    NDbSchema::TTable ReadVirtualTable(const TString& name, const TString& sql);
    NDbSchema::TIndex ReadIndex(const TString& name, const TString& sql);
    // The statement over one pragma table with `name` bound; empty when it does not compile.
    TPtr<TDbStatement> PrepareWithName(const char* sql, const TString& name);

    static int TraceStatement(unsigned type, void* context, void* statement, void* sql);
    static void CallIntFunction(sqlite3_context* context, int count, sqlite3_value** values);

    kestrun::filesystem::path mFilePath;
    bool mInMemory = false;
    bool mReadOnly = false;
    bool mOwnsConnection = true;
    sqlite3* mConnection = nullptr;
    TList<TDbStatement> mOpenStatements;
    TPtr<TDbStatement> mBeginExclusive;
    TPtr<TDbStatement> mBegin;
    TPtr<TDbStatement> mCommit;
    TPtr<TDbStatement> mRollback;
    int32_t mSynchronousMode = KSynchronousFull;
    int32_t mJournalMode = KJournalPersist;
    bool mAutoCheckpoints = true;
    bool mLeaveFileAsFound = false;
    bool mTraceSql = false;
    TString mLogName;
    int32_t mBusyTimeout = 3600000;
    bool mMarkedCorrupted = false;
    TInterfacePtr<ISqliteApi> mApi;
};
