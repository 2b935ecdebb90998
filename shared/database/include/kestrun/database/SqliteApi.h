/*
 * Declares the SQLite function table of kestrun::database: an abstract interface whose members
 * carry the names and signatures of the SQLite C functions they stand for, and a final class that
 * forwards each call. Callers hold a table as a shared_ptr to the interface, either one of their
 * own from create() or the process-wide one from defaultSqliteApi(). They then pass connection and
 * statement handles through it, so a substituted table sees the calls made through it.
 */
#pragma once
// The function table through which the database library calls SQLite: one operation per SQLite
// function, each a plain forward. Tests substitute a table to record calls and inject results.

#include <sqlite3.h>

#include <memory>

namespace kestrun::database {

// The aliases repeat the pointer types SQLite itself takes, so SQLITE_STATIC and SQLITE_TRANSIENT
// pass as a Destructor, and a real sqlite3_trace_v2 or sqlite3_exec callback fits TraceCallback or
// ExecCallback.
class ISqliteApi {
public:
    using TraceCallback = int (*)(unsigned, void*, void*, void*);
    using ExecCallback = int (*)(void*, int, char**, char**);
    using Destructor = void (*)(void*);

    // Public and virtual, so a shared_ptr<ISqliteApi> can own and delete any table, substituted
    // ones included.
    virtual ~ISqliteApi() = default;

    // On failure SQLite may still hand back a connection in *db, and that connection must be
    // closed to be released.
    virtual int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) = 0;
    // The v2 close succeeds even while statements are unfinalized; the connection then lingers
    // until the last of them is finalized.
    virtual int sqlite3_close_v2(sqlite3* db) = 0;
    // The UTF-8 text lasts only until the next call on the same connection.
    virtual const char* sqlite3_errmsg(sqlite3* db) = 0;
    virtual int sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceCallback callback,
                                 void* context) = 0;
    // A negative byte count reads the SQL up to its NUL. Only the first statement is compiled and
    // *tail points past it; an empty or comment-only text yields a null statement together with
    // success.
    virtual int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                                   const char** tail) = 0;
    virtual sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) = 0;
    // A message written to *errmsg must be released through sqlite3_free.
    virtual int sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                             char** errmsg) = 0;
    virtual int sqlite3_step(sqlite3_stmt* stmt) = 0;
    // Returns the error of the last step again when that step failed, so a reset after a failed
    // step does not mean the failure is gone.
    virtual int sqlite3_reset(sqlite3_stmt* stmt) = 0;
    virtual int sqlite3_finalize(sqlite3_stmt* stmt) = 0;
    // Column indexes start at 0.
    virtual int sqlite3_column_count(sqlite3_stmt* stmt) = 0;
    virtual int sqlite3_column_int(sqlite3_stmt* stmt, int column) = 0;
    virtual sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column) = 0;
    virtual double sqlite3_column_double(sqlite3_stmt* stmt, int column) = 0;
    // Call sqlite3_column_bytes after this, because converting a value to text can change its
    // length; the pointer lasts until the next step, reset or finalize of the statement.
    virtual const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column) = 0;
    virtual int sqlite3_column_bytes(sqlite3_stmt* stmt, int column) = 0;
    virtual const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column) = 0;
    // Parameter indexes start at 1. The name includes its prefix character, and 0 means the
    // statement has no such parameter.
    virtual int sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* name) = 0;
    virtual int sqlite3_bind_null(sqlite3_stmt* stmt, int index) = 0;
    virtual int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) = 0;
    virtual int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) = 0;
    virtual int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) = 0;
    // A negative byte count reads up to the NUL. SQLITE_TRANSIENT makes SQLite copy the text at
    // once, while SQLITE_STATIC requires the caller to keep it alive until it is rebound or the
    // statement is finalized.
    virtual int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                                  Destructor destructor) = 0;
    // The byte count here is in bytes, not UTF-16 units.
    virtual int sqlite3_bind_text16(sqlite3_stmt* stmt, int index, const void* text, int bytes,
                                    Destructor destructor) = 0;
    virtual int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                                  Destructor destructor) = 0;
    // Nonzero makes results on the connection carry extended codes rather than only the primary
    // ones.
    virtual int sqlite3_extended_result_codes(sqlite3* db, int onoff) = 0;
    virtual void sqlite3_free(void* memory) = 0;
    virtual const char* sqlite3_sql(sqlite3_stmt* stmt) = 0;
    // The text comes from SQLite's allocator and goes back through sqlite3_free; it is null when
    // memory runs out.
    virtual char* sqlite3_expanded_sql(sqlite3_stmt* stmt) = 0;
    // SQLite allows this call from another thread while the connection works; running statements
    // then fail with SQLITE_INTERRUPT.
    virtual void sqlite3_interrupt(sqlite3* db) = 0;
    // Before SQLite 3.41 the library cannot tell; the answer is then 0.
    virtual int sqlite3_is_interrupted(sqlite3* db) = 0;
    virtual const char* sqlite3_db_filename(sqlite3* db, const char* name) = 0;
};

// Forwards every operation to SQLite.
class SqliteApi final : public ISqliteApi {
public:
    static std::shared_ptr<ISqliteApi> create();

    // Inside these members an unqualified sqlite3_ name finds the member itself, so a forward must
    // name the global function as ::sqlite3_….
    int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) override;
    int sqlite3_close_v2(sqlite3* db) override;
    const char* sqlite3_errmsg(sqlite3* db) override;
    int sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceCallback callback,
                         void* context) override;
    int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                           const char** tail) override;
    sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) override;
    int sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                     char** errmsg) override;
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
    int sqlite3_bind_null(sqlite3_stmt* stmt, int index) override;
    int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) override;
    int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) override;
    int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) override;
    int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                          Destructor destructor) override;
    int sqlite3_bind_text16(sqlite3_stmt* stmt, int index, const void* text, int bytes,
                            Destructor destructor) override;
    int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                          Destructor destructor) override;
    int sqlite3_extended_result_codes(sqlite3* db, int onoff) override;
    void sqlite3_free(void* memory) override;
    const char* sqlite3_sql(sqlite3_stmt* stmt) override;
    char* sqlite3_expanded_sql(sqlite3_stmt* stmt) override;
    void sqlite3_interrupt(sqlite3* db) override;
    int sqlite3_is_interrupted(sqlite3* db) override;
    const char* sqlite3_db_filename(sqlite3* db, const char* name) override;
};

// The process-wide table, made on first use.
std::shared_ptr<ISqliteApi> defaultSqliteApi();

} // namespace kestrun::database
