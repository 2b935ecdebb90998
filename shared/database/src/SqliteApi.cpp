/*
 * Implements ISqliteApi by forwarding every call unchanged to the SQLite C library, so database
 * code can be given another ISqliteApi in place of the real library. defaultSqliteApi hands out
 * one shared instance for the whole program. The only method with its own behaviour is
 * sqlite3_is_interrupted, which depends on the SQLite headers it is built against.
 */
#include <kestrun/database/SqliteApi.h>

namespace kestrun::database {

std::shared_ptr<ISqliteApi> SqliteApi::create() { return std::make_shared<SqliteApi>(); }

// The function-local static is created once, on first use, with thread-safe initialization, and
// each call returns a new reference to the same object.
std::shared_ptr<ISqliteApi> defaultSqliteApi() {
    static const std::shared_ptr<ISqliteApi> instance = SqliteApi::create();
    return instance;
}

// SQLite usually sets the handle even when opening fails, and that handle still has to be closed.
int SqliteApi::sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    return ::sqlite3_open_v2(filename, db, flags, vfs);
}

// The v2 close defers the real close until all statements of the connection are finalized.
int SqliteApi::sqlite3_close_v2(sqlite3* db) {
    return ::sqlite3_close_v2(db);
}

const char* SqliteApi::sqlite3_errmsg(sqlite3* db) {
    return ::sqlite3_errmsg(db);
}

int SqliteApi::sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceCallback callback, void* context) {
    return ::sqlite3_trace_v2(db, mask, callback, context);
}

// A negative byte count makes SQLite read the SQL up to its first NUL; tail, when given, receives
// where the first statement ends.
int SqliteApi::sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) {
    return ::sqlite3_prepare_v2(db, sql, bytes, stmt, tail);
}

sqlite3_int64 SqliteApi::sqlite3_last_insert_rowid(sqlite3* db) {
    return ::sqlite3_last_insert_rowid(db);
}

// An error message returned through errmsg is allocated by SQLite and must be released with
// sqlite3_free.
int SqliteApi::sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context, char** errmsg) {
    return ::sqlite3_exec(db, sql, callback, context, errmsg);
}

int SqliteApi::sqlite3_step(sqlite3_stmt* stmt) {
    return ::sqlite3_step(stmt);
}

int SqliteApi::sqlite3_reset(sqlite3_stmt* stmt) {
    return ::sqlite3_reset(stmt);
}

int SqliteApi::sqlite3_finalize(sqlite3_stmt* stmt) {
    return ::sqlite3_finalize(stmt);
}

int SqliteApi::sqlite3_column_count(sqlite3_stmt* stmt) {
    return ::sqlite3_column_count(stmt);
}

int SqliteApi::sqlite3_column_int(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_int(stmt, column);
}

sqlite3_int64 SqliteApi::sqlite3_column_int64(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_int64(stmt, column);
}

double SqliteApi::sqlite3_column_double(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_double(stmt, column);
}

const unsigned char* SqliteApi::sqlite3_column_text(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_text(stmt, column);
}

int SqliteApi::sqlite3_column_bytes(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_bytes(stmt, column);
}

const void* SqliteApi::sqlite3_column_blob(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_blob(stmt, column);
}

int SqliteApi::sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* name) {
    return ::sqlite3_bind_parameter_index(stmt, name);
}

int SqliteApi::sqlite3_bind_null(sqlite3_stmt* stmt, int index) {
    return ::sqlite3_bind_null(stmt, index);
}

int SqliteApi::sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) {
    return ::sqlite3_bind_int(stmt, index, value);
}

int SqliteApi::sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) {
    return ::sqlite3_bind_double(stmt, index, value);
}

int SqliteApi::sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) {
    return ::sqlite3_bind_int64(stmt, index, value);
}

int SqliteApi::sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes, Destructor destructor) {
    return ::sqlite3_bind_text(stmt, index, text, bytes, destructor);
}

int SqliteApi::sqlite3_bind_text16(sqlite3_stmt* stmt, int index, const void* text, int bytes, Destructor destructor) {
    return ::sqlite3_bind_text16(stmt, index, text, bytes, destructor);
}

int SqliteApi::sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes, Destructor destructor) {
    return ::sqlite3_bind_blob(stmt, index, data, bytes, destructor);
}

// Turning extended result codes on makes later calls return the detailed codes instead of only the
// primary ones.
int SqliteApi::sqlite3_extended_result_codes(sqlite3* db, int onoff) {
    return ::sqlite3_extended_result_codes(db, onoff);
}

void SqliteApi::sqlite3_free(void* memory) {
    ::sqlite3_free(memory);
}

const char* SqliteApi::sqlite3_sql(sqlite3_stmt* stmt) {
    return ::sqlite3_sql(stmt);
}

// Unlike sqlite3_sql, the returned text is allocated and must be released with sqlite3_free; it
// can be null.
char* SqliteApi::sqlite3_expanded_sql(sqlite3_stmt* stmt) {
    return ::sqlite3_expanded_sql(stmt);
}

void SqliteApi::sqlite3_interrupt(sqlite3* db) {
    ::sqlite3_interrupt(db);
}

// When built against SQLite headers that lack sqlite3_is_interrupted, this always reports that no
// interruption is pending.
int SqliteApi::sqlite3_is_interrupted(sqlite3* db) {
#if SQLITE_VERSION_NUMBER >= 3041000
    return ::sqlite3_is_interrupted(db);
#else
    static_cast<void>(db);
    return 0;
#endif
}

const char* SqliteApi::sqlite3_db_filename(sqlite3* db, const char* name) {
    return ::sqlite3_db_filename(db, name);
}

} // namespace kestrun::database
