/*
 * Forwards each call unchanged to the global SQLite C function of the same name and returns its
 * result. CreateSqliteApi hands out a new instance behind the ISqliteApi interface, so callers see
 * only that interface.
 */
#include <kestrun/database/TSqliteApi.h>

TInterfacePtr<ISqliteApi> CreateSqliteApi() {
    // The object is owned by the returned TInterfacePtr.
    return TInterfacePtr<ISqliteApi>(new TSqliteApi());
}

// A backup runs as init, then step repeated until SQLITE_DONE, then finish, which frees the backup
// object. Init returns null on failure and leaves the error on the destination connection.
sqlite3_backup* TSqliteApi::sqlite3_backup_init(sqlite3* destination, const char* destinationName,
                                                sqlite3* source, const char* sourceName) {
    // The leading "::" selects the global SQLite function; without it the call would resolve to
    // this member and recurse without end.
    return ::sqlite3_backup_init(destination, destinationName, source, sourceName);
}

int TSqliteApi::sqlite3_backup_finish(sqlite3_backup* backup) {
    return ::sqlite3_backup_finish(backup);
}

// A negative page count copies all remaining pages in one step.
int TSqliteApi::sqlite3_backup_step(sqlite3_backup* backup, int pages) {
    return ::sqlite3_backup_step(backup, pages);
}

// Close returns SQLITE_BUSY while statements or backups on the connection are still unfinished.
int TSqliteApi::sqlite3_close(sqlite3* db) {
    return ::sqlite3_close(db);
}

const char* TSqliteApi::sqlite3_libversion() {
    return ::sqlite3_libversion();
}

// A connection handle is usually returned even when opening fails, and it still has to be closed.
int TSqliteApi::sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    return ::sqlite3_open_v2(filename, db, flags, vfs);
}

// The message text belongs to SQLite and can change with the next call on the same connection.
const char* TSqliteApi::sqlite3_errmsg(sqlite3* db) {
    return ::sqlite3_errmsg(db);
}

int TSqliteApi::sqlite3_errcode(sqlite3* db) {
    return ::sqlite3_errcode(db);
}

// Zero or a negative timeout turns the busy handler off.
int TSqliteApi::sqlite3_busy_timeout(sqlite3* db, int milliseconds) {
    return ::sqlite3_busy_timeout(db, milliseconds);
}

void* TSqliteApi::sqlite3_trace(sqlite3* db, TraceCallback callback, void* context) {
    return ::sqlite3_trace(db, callback, context);
}

void* TSqliteApi::sqlite3_profile(sqlite3* db, ProfileCallback callback, void* context) {
    return ::sqlite3_profile(db, callback, context);
}

int TSqliteApi::sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceV2Callback callback,
                                 void* context) {
    return ::sqlite3_trace_v2(db, mask, callback, context);
}

int TSqliteApi::sqlite3_create_collation(sqlite3* db, const char* name, int encoding, void* context,
                                         CollationCompare compare) {
    return ::sqlite3_create_collation(db, name, encoding, context, compare);
}

// A negative byte count reads the SQL up to its NUL; tail receives the first byte after the first
// statement.
int TSqliteApi::sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                                   const char** tail) {
    return ::sqlite3_prepare_v2(db, sql, bytes, stmt, tail);
}

sqlite3_int64 TSqliteApi::sqlite3_last_insert_rowid(sqlite3* db) {
    return ::sqlite3_last_insert_rowid(db);
}

// Counts the rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
int TSqliteApi::sqlite3_changes(sqlite3* db) {
    return ::sqlite3_changes(db);
}

// A message returned through errmsg is allocated by SQLite and is released with sqlite3_free.
int TSqliteApi::sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                             char** errmsg) {
    return ::sqlite3_exec(db, sql, callback, context, errmsg);
}

// Zero or a negative page count turns automatic checkpoints off.
int TSqliteApi::sqlite3_wal_autocheckpoint(sqlite3* db, int pages) {
    return ::sqlite3_wal_autocheckpoint(db, pages);
}

int TSqliteApi::sqlite3_table_column_metadata(sqlite3* db, const char* dbName,
                                              const char* tableName, const char* columnName,
                                              const char** dataType, const char** collation,
                                              int* notNull, int* primaryKey, int* autoIncrement) {
    return ::sqlite3_table_column_metadata(db, dbName, tableName, columnName, dataType, collation,
                                           notNull, primaryKey, autoIncrement);
}

// Gives SQLITE_ROW for each result row and SQLITE_DONE once the statement has finished.
int TSqliteApi::sqlite3_step(sqlite3_stmt* stmt) {
    return ::sqlite3_step(stmt);
}

int TSqliteApi::sqlite3_reset(sqlite3_stmt* stmt) {
    return ::sqlite3_reset(stmt);
}

int TSqliteApi::sqlite3_finalize(sqlite3_stmt* stmt) {
    return ::sqlite3_finalize(stmt);
}

int TSqliteApi::sqlite3_column_count(sqlite3_stmt* stmt) {
    return ::sqlite3_column_count(stmt);
}

// Column indexes start at 0, while parameter indexes for the bind calls start at 1.
int TSqliteApi::sqlite3_column_int(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_int(stmt, column);
}

sqlite3_int64 TSqliteApi::sqlite3_column_int64(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_int64(stmt, column);
}

double TSqliteApi::sqlite3_column_double(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_double(stmt, column);
}

const unsigned char* TSqliteApi::sqlite3_column_text(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_text(stmt, column);
}

// The count fits the form last fetched, so it is read after column_text or column_blob.
int TSqliteApi::sqlite3_column_bytes(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_bytes(stmt, column);
}

const void* TSqliteApi::sqlite3_column_blob(sqlite3_stmt* stmt, int column) {
    return ::sqlite3_column_blob(stmt, column);
}

// Returns 0 when no parameter has that name.
int TSqliteApi::sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* name) {
    return ::sqlite3_bind_parameter_index(stmt, name);
}

int TSqliteApi::sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) {
    return ::sqlite3_bind_int(stmt, index, value);
}

int TSqliteApi::sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) {
    return ::sqlite3_bind_double(stmt, index, value);
}

int TSqliteApi::sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) {
    return ::sqlite3_bind_int64(stmt, index, value);
}

// A negative byte count means up to the NUL; the destructor tells SQLite whether it must copy the
// text or may keep the pointer.
int TSqliteApi::sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                                  Destructor destructor) {
    return ::sqlite3_bind_text(stmt, index, text, bytes, destructor);
}

int TSqliteApi::sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                                  Destructor destructor) {
    return ::sqlite3_bind_blob(stmt, index, data, bytes, destructor);
}

// The C function takes variable arguments; this wrapper fixes them to one int and one int pointer,
// the form used by the on/off options.
int TSqliteApi::sqlite3_db_config(sqlite3* db, int option, int value, int* result) {
    return ::sqlite3_db_config(db, option, value, result);
}

int TSqliteApi::sqlite3_db_readonly(sqlite3* db, const char* name) {
    return ::sqlite3_db_readonly(db, name);
}

int TSqliteApi::sqlite3_file_control(sqlite3* db, const char* name, int operation, void* argument) {
    return ::sqlite3_file_control(db, name, operation, argument);
}

int TSqliteApi::sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments,
                                           int encoding, void* context, FunctionCallback function,
                                           FunctionCallback step, FinalCallback final,
                                           Destructor destructor) {
    return ::sqlite3_create_function_v2(db, name, arguments, encoding, context, function, step,
                                        final, destructor);
}

// Gives back the context pointer that was registered with create_function_v2.
void* TSqliteApi::sqlite3_user_data(sqlite3_context* context) {
    return ::sqlite3_user_data(context);
}

sqlite3_int64 TSqliteApi::sqlite3_value_int64(sqlite3_value* value) {
    return ::sqlite3_value_int64(value);
}

void TSqliteApi::sqlite3_result_int(sqlite3_context* context, int value) {
    ::sqlite3_result_int(context, value);
}

const unsigned char* TSqliteApi::sqlite3_value_text(sqlite3_value* value) {
    return ::sqlite3_value_text(value);
}

int TSqliteApi::sqlite3_value_bytes(sqlite3_value* value) {
    return ::sqlite3_value_bytes(value);
}

void TSqliteApi::sqlite3_result_text(sqlite3_context* context, const char* text, int bytes,
                                     Destructor destructor) {
    ::sqlite3_result_text(context, text, bytes, destructor);
}

// A negative byte count takes the message up to its NUL.
void TSqliteApi::sqlite3_result_error(sqlite3_context* context, const char* text, int bytes) {
    ::sqlite3_result_error(context, text, bytes);
}

int TSqliteApi::sqlite3_initialize() {
    return ::sqlite3_initialize();
}

// Memory from this call and from realloc64 is returned through sqlite3_free.
void* TSqliteApi::sqlite3_malloc64(sqlite3_uint64 bytes) {
    return ::sqlite3_malloc64(bytes);
}

void* TSqliteApi::sqlite3_realloc64(void* memory, sqlite3_uint64 bytes) {
    return ::sqlite3_realloc64(memory, bytes);
}

// The expanded text is allocated by SQLite, freed with sqlite3_free, and null when memory runs
// out.
char* TSqliteApi::sqlite3_expanded_sql(sqlite3_stmt* stmt) {
    return ::sqlite3_expanded_sql(stmt);
}

void TSqliteApi::sqlite3_free(void* memory) {
    ::sqlite3_free(memory);
}
