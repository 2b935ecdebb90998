#pragma once
// The older database layer's connection: one SQLite connection with its settings, the list of its
// open statements, backup, corruption marking and the hooks that add SQL functions and the
// full-text tokenizer. Errors are TException and IDatabase::TDatabaseException; log lines begin
// with "Database: ". One object with its statements is used by one thread at a time.

#include <core/TException.h>
#include <core/TInterfacePtr.h>
#include <core/TPtr.h>
#include <core/TString.h>
#include <kestrun/database/NDbSchema.h>
#include <kestrun/database/TDbStatement.h>
#include <kestrun/database/TSqliteApi.h>
#include <kestrun/filesystem/Path.h>

#include <sqlite3.h>

#include <cstdint>

// A one-argument integer SQL function for IDatabase::CreateFunction. The caller owns it and keeps
// it valid until the connection closes. The first member belongs to the caller and is not read.
struct TDbIntFunction {
    void* reserved = nullptr;
    int32_t (*function)(void* context, int64_t value) = nullptr;
    void* context = nullptr;
};

class IDatabase {
public:
    // Carries the layer's error code (see GetErrorCode); 11 and 23 mean a corrupted database.
    class TDatabaseException : public TException {
    public:
        // The text is sErrorDatabaseError with the message as its first argument.
        TDatabaseException(int code, const TString& message);

        int GetCode() const { return mCode; }
        bool IsCorruption() const { return IsCorruptionCode(mCode); }

    private:
        int32_t mCode;
    };

    // Synchronous modes.
    static constexpr int KSynchronousOff = 0;
    static constexpr int KSynchronousNormal = 1;
    static constexpr int KSynchronousFull = 2;
    // Journal modes.
    static constexpr int KJournalPersist = 0;
    static constexpr int KJournalDelete = 1;
    static constexpr int KJournalWal = 2;
    static constexpr int KJournalOff = 3;

    static bool IsCorruptionCode(int code) { return code == 11 || code == 23; }

    // Applied at once when open and changed, else at the next open.
    virtual void SetSynchronousMode(int mode) = 0;
    virtual void SetJournalMode(int mode) = 0;
    // True: no automatic WAL checkpoints (threshold 0); false: every 1000 pages.
    virtual void SetSuppressAutoCheckpoint(bool suppress) = 0;
    virtual bool IsInMemory() const = 0;
    // Clears the file path.
    virtual void SetInMemory() = 0;
    virtual kestrun::filesystem::path GetFilePath() const = 0;
    // Clears the in-memory mode. Only absolute paths open.
    virtual void SetFilePath(const kestrun::filesystem::path& path) = 0;
    virtual bool IsReadOnly() const = 0;
    // Takes effect at the next open.
    virtual void SetReadOnly(bool readOnly) = 0;
    // Adopts an open connection that this object will never close.
    virtual void AttachHandle(sqlite3* connection) = 0;
    virtual void Open() = 0;
    // Finalizes every open statement; closes the connection only when this object opened it.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual sqlite3* GetHandle() const = 0;
    // A copy of the database in WAL mode at `target`, which is replaced only when the copy is
    // complete.
    virtual void BackupTo(const kestrun::filesystem::path& target, int pagesPerStep) = 0;
    // Both take effect at the next open.
    virtual void SetTraceSql(bool trace) = 0;
    virtual void SetBusyTimeout(int milliseconds) = 0;
    // Removes the corruption marker and puts the database files aside; false on a failure.
    virtual bool RemoveDatabaseFiles() = 0;
    virtual const char* GetErrorMessage() = 0;
    virtual int GetErrorCode() = 0;
    virtual void CreateFunction(const TString& name, const TDbIntFunction* function) = 0;
    // Registers a full-text tokenizer module under `name`.
    virtual void RegisterTokenizer(const TString& name, const void* module) = 0;
    // Hands the connection to the registration the file database installed.
    virtual void RegisterSqlFunctions() = 0;
    virtual void Execute(const char* sql) = 0;
    virtual void Execute(const TString& sql) = 0;
    // Empty (after an error line) when SQLite refuses the text.
    virtual TPtr<TDbStatement> Prepare(const char* sql) = 0;
    virtual TPtr<TDbStatement> Prepare(const TString& sql) = 0;
    // A statement of another database ends the program with a fatal error.
    virtual void UnregisterStatement(TDbStatement* statement) = 0;
    virtual int64_t GetLastInsertRowId() = 0;
    virtual int GetChanges() = 0;
    // The tables and indices of the open database in catalogue order, SQLite's own and the
    // shadow tables of full-text tables left out; empty when there is no connection.
    virtual TPtr<NDbSchema::TSchema> ReadSchema() = 0;
    // Writes the corruption marker beside the file; Execute and statement steps then do nothing.
    virtual void MarkCorrupted() = 0;
    virtual bool IsMarkedCorrupted() const = 0;
    // While set, the file stays as it was found, so that a file judged unusable is kept aside
    // byte for byte: opening changes no journal mode and closing runs no checkpoint. Clearing it
    // on an open connection applies the journal mode.
    virtual void SetLeaveFileAsFound(bool leave) = 0;
    // Whether SQLite treats the open file as read-only: opened so, not writable by this process,
    // or with a header that asks for a newer writer. Known once the file has been read.
    virtual bool IsOpenedReadOnly() = 0;
    // The first `bytes` bytes of the open file, read through SQLite's own handle of it; false
    // when there is none or the read fails.
    virtual bool ReadFileHeader(unsigned char* buffer, int bytes) = 0;
    // Whether the open file is no longer the file at its path: another process renamed or
    // deleted it since it was opened. SQLite compares the two; false without a file.
    virtual bool IsFileReplaced() = 0;

protected:
    ~IDatabase() = default;
};

// A closed database over a new SQLite function table; set the path or the in-memory mode next.
TInterfacePtr<IDatabase> CreateDatabase();
// The same over an existing function table.
TInterfacePtr<IDatabase> CreateDatabaseWithApi(const TInterfacePtr<ISqliteApi>& api);

// The sleep between backup steps, replaceable so that tests need not wait. Returns the one it
// replaces; null restores the real sleep.
using TDatabaseSleepFunction = void (*)(int32_t milliseconds);
TDatabaseSleepFunction SetDatabaseSleepFunction(TDatabaseSleepFunction sleep);
