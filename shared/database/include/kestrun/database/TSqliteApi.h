/*
 * Declares, in the global namespace, the table of SQLite functions the older layer calls: an
 * interface whose members carry the names and signatures of the SQLite C functions, and a final
 * class that forwards them and also derives from TForgetable. Besides statements the table covers
 * online backup, collations, user functions, SQLite's allocator and connection control. The
 * interface's destructor is protected, so no table is deleted through it. CreateSqliteApi hands a
 * table out in a TInterfacePtr, whose reference keeps it alive while callers use it through the
 * interface.
 */
#pragma once
// The SQLite function table of the older database layer: one operation per SQLite function it
// uses, each a plain forward. A counted object; tests substitute a table to record calls and
// inject results.

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>

#include <sqlite3.h>

// The callback aliases repeat SQLite's own shapes: the legacy trace and profile hooks,
// sqlite3_trace_v2, collation compare, the scalar and aggregate parts of a user function, and
// Destructor, through which SQLITE_STATIC and SQLITE_TRANSIENT pass.
class ISqliteApi {
public:
    using TraceCallback = void (*)(void*, const char*);
    using ProfileCallback = void (*)(void*, const char*, sqlite3_uint64);
    using TraceV2Callback = int (*)(unsigned, void*, void*, void*);
    using CollationCompare = int (*)(void*, int, const void*, int, const void*);
    using ExecCallback = int (*)(void*, int, char**, char**);
    using Destructor = void (*)(void*);
    using FunctionCallback = void (*)(sqlite3_context*, int, sqlite3_value**);
    using FinalCallback = void (*)(sqlite3_context*);

    // Starts an online copy from the source connection's named database into the destination's; on
    // failure it returns null and leaves the error on the destination connection.
    virtual sqlite3_backup* sqlite3_backup_init(sqlite3* destination, const char* destinationName,
                                                sqlite3* source, const char* sourceName) = 0;
    // Releases the backup object and returns the first error its steps met; every successful init
    // needs it, whether or not the copy completed.
    virtual int sqlite3_backup_finish(sqlite3_backup* backup) = 0;
    // Copies up to the given number of pages, and a negative count copies all that remain.
    // SQLITE_DONE means complete, while BUSY or LOCKED means the step may be tried again.
    virtual int sqlite3_backup_step(sqlite3_backup* backup, int pages) = 0;
    // Unlike the v2 close, this fails with SQLITE_BUSY and keeps the connection open while a
    // statement or backup on it is unfinished.
    virtual int sqlite3_close(sqlite3* db) = 0;
    virtual const char* sqlite3_libversion() = 0;
    virtual int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) = 0;
    virtual const char* sqlite3_errmsg(sqlite3* db) = 0;
    virtual int sqlite3_errcode(sqlite3* db) = 0;
    // While a table is locked SQLite retries for up to this many milliseconds before answering
    // SQLITE_BUSY; zero or less turns off all busy handling.
    virtual int sqlite3_busy_timeout(sqlite3* db, int milliseconds) = 0;
    virtual void* sqlite3_trace(sqlite3* db, TraceCallback callback, void* context) = 0;
    // The callback receives the statement text and its run time in nanoseconds; both legacy hooks
    // return the context of the hook they replaced.
    virtual void* sqlite3_profile(sqlite3* db, ProfileCallback callback, void* context) = 0;
    virtual int sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceV2Callback callback,
                                 void* context) = 0;
    // The compare function receives the context and both texts with their byte lengths, and
    // returns negative, zero or positive; registering the same name again replaces the earlier
    // collation.
    virtual int sqlite3_create_collation(sqlite3* db, const char* name, int encoding, void* context,
                                         CollationCompare compare) = 0;
    virtual int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                                   const char** tail) = 0;
    virtual sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) = 0;
    // Only rows changed directly by the most recent INSERT, UPDATE or DELETE count, not those
    // changed by triggers, foreign key actions or REPLACE resolution.
    virtual int sqlite3_changes(sqlite3* db) = 0;
    virtual int sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                             char** errmsg) = 0;
    // In WAL mode a commit checkpoints the log once it holds at least this many pages; zero or
    // less turns automatic checkpoints off.
    virtual int sqlite3_wal_autocheckpoint(sqlite3* db, int pages) = 0;
    // Fails when the table or column does not exist, and the type and collation texts it returns
    // belong to SQLite.
    virtual int sqlite3_table_column_metadata(sqlite3* db, const char* dbName,
                                              const char* tableName, const char* columnName,
                                              const char** dataType, const char** collation,
                                              int* notNull, int* primaryKey,
                                              int* autoIncrement) = 0;
    // SQLITE_ROW means a row is ready, SQLITE_DONE means the statement has finished; any other
    // value is an error.
    virtual int sqlite3_step(sqlite3_stmt* stmt) = 0;
    virtual int sqlite3_reset(sqlite3_stmt* stmt) = 0;
    virtual int sqlite3_finalize(sqlite3_stmt* stmt) = 0;
    virtual int sqlite3_column_count(sqlite3_stmt* stmt) = 0;
    virtual int sqlite3_column_int(sqlite3_stmt* stmt, int column) = 0;
    virtual sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column) = 0;
    virtual double sqlite3_column_double(sqlite3_stmt* stmt, int column) = 0;
    virtual const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column) = 0;
    virtual int sqlite3_column_bytes(sqlite3_stmt* stmt, int column) = 0;
    virtual const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column) = 0;
    // The name includes its prefix, and 0 means there is no such parameter; indexes start at 1.
    virtual int sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* name) = 0;
    virtual int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) = 0;
    virtual int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) = 0;
    virtual int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) = 0;
    // A negative byte count reads up to the NUL, and SQLITE_TRANSIENT makes SQLite copy the bytes
    // at once.
    virtual int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                                  Destructor destructor) = 0;
    virtual int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                                  Destructor destructor) = 0;
    // Connection settings made after open; the option's one int argument and its result.
    virtual int sqlite3_db_config(sqlite3* db, int option, int value, int* result) = 0;
    // Answers 1 when the named database is read-only, 0 when it is writable, and -1 when the
    // connection has no database of that name.
    virtual int sqlite3_db_readonly(sqlite3* db, const char* name) = 0;
    // Hands the operation to the file layer of the named database; an operation that layer does
    // not know answers SQLITE_NOTFOUND.
    virtual int sqlite3_file_control(sqlite3* db, const char* name, int operation,
                                     void* argument) = 0;
    // A scalar function passes `function` with null step and final, and an aggregate passes the
    // reverse; the destructor runs on the context when the function is replaced or the connection
    // closes.
    virtual int sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments,
                                           int encoding, void* context, FunctionCallback function,
                                           FunctionCallback step, FinalCallback final,
                                           Destructor destructor) = 0;
    // Inside a function callback, returns the context that was given when the function was
    // registered.
    virtual void* sqlite3_user_data(sqlite3_context* context) = 0;
    virtual sqlite3_int64 sqlite3_value_int64(sqlite3_value* value) = 0;
    virtual void sqlite3_result_int(sqlite3_context* context, int value) = 0;
    virtual const unsigned char* sqlite3_value_text(sqlite3_value* value) = 0;
    // Read this after sqlite3_value_text, since converting to text can change the length.
    virtual int sqlite3_value_bytes(sqlite3_value* value) = 0;
    // SQLITE_TRANSIENT makes SQLite copy the text before the callback returns.
    virtual void sqlite3_result_text(sqlite3_context* context, const char* text, int bytes,
                                     Destructor destructor) = 0;
    // Makes the running statement fail with this message; a negative byte count reads it up to the
    // NUL.
    virtual void sqlite3_result_error(sqlite3_context* context, const char* text, int bytes) = 0;
    // SQLite's allocator, for what SQLite holds on to (the full-text tokenizer's objects).
    virtual int sqlite3_initialize() = 0;
    // Null when allocation fails; memory from this and sqlite3_realloc64 goes back only through
    // sqlite3_free.
    virtual void* sqlite3_malloc64(sqlite3_uint64 bytes) = 0;
    // A null pointer makes it allocate; when it fails, the old block stays valid and unchanged.
    virtual void* sqlite3_realloc64(void* memory, sqlite3_uint64 bytes) = 0;
    // The text is null when memory runs out; otherwise it is released through sqlite3_free.
    virtual char* sqlite3_expanded_sql(sqlite3_stmt* stmt) = 0;
    virtual void sqlite3_free(void* memory) = 0;

protected:
    // Protected and not virtual, so a table cannot be deleted through this interface; the
    // reference to the implementation decides its lifetime.
    ~ISqliteApi() = default;
};

// Forwards every operation to SQLite.
class TSqliteApi final : public TForgetable, public ISqliteApi {
public:
    // Inside these members an unqualified sqlite3_ name finds the member itself, so each forward
    // must call the global function as ::sqlite3_….
    sqlite3_backup* sqlite3_backup_init(sqlite3* destination, const char* destinationName,
                                        sqlite3* source, const char* sourceName) override;
    int sqlite3_backup_finish(sqlite3_backup* backup) override;
    int sqlite3_backup_step(sqlite3_backup* backup, int pages) override;
    int sqlite3_close(sqlite3* db) override;
    const char* sqlite3_libversion() override;
    int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) override;
    const char* sqlite3_errmsg(sqlite3* db) override;
    int sqlite3_errcode(sqlite3* db) override;
    int sqlite3_busy_timeout(sqlite3* db, int milliseconds) override;
    void* sqlite3_trace(sqlite3* db, TraceCallback callback, void* context) override;
    void* sqlite3_profile(sqlite3* db, ProfileCallback callback, void* context) override;
    int sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceV2Callback callback,
                         void* context) override;
    int sqlite3_create_collation(sqlite3* db, const char* name, int encoding, void* context,
                                 CollationCompare compare) override;
    int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                           const char** tail) override;
    sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) override;
    int sqlite3_changes(sqlite3* db) override;
    int sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                     char** errmsg) override;
    int sqlite3_wal_autocheckpoint(sqlite3* db, int pages) override;
    int sqlite3_table_column_metadata(sqlite3* db, const char* dbName, const char* tableName,
                                      const char* columnName, const char** dataType,
                                      const char** collation, int* notNull, int* primaryKey,
                                      int* autoIncrement) override;
    int sqlite3_step(sqlite3_stmt* stmt) override;
    int sqlite3_reset(sqlite3_stmt* stmt) override;
    int sqlite3_finalize(sqlite3_stmt* stmt) override;
    int sqlite3_column_count(sqlite3_stmt* stmt) override;
    int sqlite3_column_int(sqlite3_stmt* stmt, int column) override;
    sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column) override;
    double sqlite3_column_double(sqlite3_stmt* stmt, int column) override;
    const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column) override;
    int sqlite3_column_bytes(sqlite3_stmt* stmt, int column) override;
    const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column) override;
    int sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* name) override;
    int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) override;
    int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) override;
    int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) override;
    int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                          Destructor destructor) override;
    int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                          Destructor destructor) override;
    int sqlite3_db_config(sqlite3* db, int option, int value, int* result) override;
    int sqlite3_db_readonly(sqlite3* db, const char* name) override;
    int sqlite3_file_control(sqlite3* db, const char* name, int operation, void* argument) override;
    int sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments, int encoding,
                                   void* context, FunctionCallback function, FunctionCallback step,
                                   FinalCallback final, Destructor destructor) override;
    void* sqlite3_user_data(sqlite3_context* context) override;
    sqlite3_int64 sqlite3_value_int64(sqlite3_value* value) override;
    void sqlite3_result_int(sqlite3_context* context, int value) override;
    const unsigned char* sqlite3_value_text(sqlite3_value* value) override;
    int sqlite3_value_bytes(sqlite3_value* value) override;
    void sqlite3_result_text(sqlite3_context* context, const char* text, int bytes,
                             Destructor destructor) override;
    void sqlite3_result_error(sqlite3_context* context, const char* text, int bytes) override;
    int sqlite3_initialize() override;
    void* sqlite3_malloc64(sqlite3_uint64 bytes) override;
    void* sqlite3_realloc64(void* memory, sqlite3_uint64 bytes) override;
    char* sqlite3_expanded_sql(sqlite3_stmt* stmt) override;
    void sqlite3_free(void* memory) override;
};

// A new table with one reference.
TInterfacePtr<ISqliteApi> CreateSqliteApi();
