/*
 * Keeps one row of flags per prepared statement: sqlite3_prepare_v2 sizes it from SQLite's
 * parameter count, every bind call sets one flag, sqlite3_step checks the row and reports unset
 * parameters, and sqlite3_finalize drops it. Only statements prepared through this table are
 * tracked; any other statement passes unchecked. sqlite3_reset leaves the flags untouched,
 * matching SQLite, where a reset keeps the earlier bindings. Every other method only calls the
 * same method of the real table and returns its result.
 */
#pragma once
// A function table of the older database layer that fails the running test when a statement is
// stepped while one of its parameters has never been bound since it was prepared (SQLite would
// quietly use NULL). Everything is forwarded to SQLite.

#include <kestrun/database/TSqliteApi.h>

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace filedb_test {

class TBindCheckingSqliteApi final : public TForgetable, public ::ISqliteApi {
public:
    int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                           const char** tail) override {
        // The real prepare runs first; flags are made only when it succeeded and produced a
        // statement, since empty SQL yields a null statement.
        const int result = mReal->sqlite3_prepare_v2(db, sql, bytes, stmt, tail);
        if (result == SQLITE_OK && stmt != nullptr && *stmt != nullptr) {
            // Parameters are numbered from 1, so a count of 3 gives four flags and slot 0 is never
            // used. Reassigning replaces any row left at the same address.
            mBound[*stmt].assign(static_cast<size_t>(::sqlite3_bind_parameter_count(*stmt)) + 1,
                                 false);
        }
        return result;
    }
    int sqlite3_finalize(sqlite3_stmt* stmt) override {
        // The entry goes before the real finalize, so a later statement that SQLite places at the
        // same address, but prepares elsewhere, is not checked against stale flags.
        mBound.erase(stmt);
        return mReal->sqlite3_finalize(stmt);
    }
    int sqlite3_step(sqlite3_stmt* stmt) override {
        // The check only adds non-fatal failures; the step still runs and its real result is
        // returned.
        CheckBound(stmt);
        return mReal->sqlite3_step(stmt);
    }
    int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) override {
        // The flag is set whether or not the real bind then succeeds.
        MarkBound(stmt, index);
        return mReal->sqlite3_bind_int(stmt, index, value);
    }
    int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) override {
        MarkBound(stmt, index);
        return mReal->sqlite3_bind_double(stmt, index, value);
    }
    int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) override {
        MarkBound(stmt, index);
        return mReal->sqlite3_bind_int64(stmt, index, value);
    }
    int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                          Destructor destructor) override {
        MarkBound(stmt, index);
        return mReal->sqlite3_bind_text(stmt, index, text, bytes, destructor);
    }
    int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                          Destructor destructor) override {
        MarkBound(stmt, index);
        return mReal->sqlite3_bind_blob(stmt, index, data, bytes, destructor);
    }

    // From here on each method only forwards to the real table.
    sqlite3_backup* sqlite3_backup_init(sqlite3* destination, const char* destinationName,
                                        sqlite3* source, const char* sourceName) override {
        return mReal->sqlite3_backup_init(destination, destinationName, source, sourceName);
    }
    int sqlite3_backup_finish(sqlite3_backup* backup) override {
        return mReal->sqlite3_backup_finish(backup);
    }
    int sqlite3_backup_step(sqlite3_backup* backup, int pages) override {
        return mReal->sqlite3_backup_step(backup, pages);
    }
    int sqlite3_close(sqlite3* db) override { return mReal->sqlite3_close(db); }
    const char* sqlite3_libversion() override { return mReal->sqlite3_libversion(); }
    int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) override {
        return mReal->sqlite3_open_v2(filename, db, flags, vfs);
    }
    const char* sqlite3_errmsg(sqlite3* db) override { return mReal->sqlite3_errmsg(db); }
    int sqlite3_errcode(sqlite3* db) override { return mReal->sqlite3_errcode(db); }
    int sqlite3_busy_timeout(sqlite3* db, int milliseconds) override {
        return mReal->sqlite3_busy_timeout(db, milliseconds);
    }
    void* sqlite3_trace(sqlite3* db, TraceCallback callback, void* context) override {
        return mReal->sqlite3_trace(db, callback, context);
    }
    void* sqlite3_profile(sqlite3* db, ProfileCallback callback, void* context) override {
        return mReal->sqlite3_profile(db, callback, context);
    }
    int sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceV2Callback callback,
                         void* context) override {
        return mReal->sqlite3_trace_v2(db, mask, callback, context);
    }
    int sqlite3_create_collation(sqlite3* db, const char* name, int encoding, void* context,
                                 CollationCompare compare) override {
        return mReal->sqlite3_create_collation(db, name, encoding, context, compare);
    }
    sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) override {
        return mReal->sqlite3_last_insert_rowid(db);
    }
    int sqlite3_changes(sqlite3* db) override { return mReal->sqlite3_changes(db); }
    int sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                     char** errmsg) override {
        return mReal->sqlite3_exec(db, sql, callback, context, errmsg);
    }
    int sqlite3_wal_autocheckpoint(sqlite3* db, int pages) override {
        return mReal->sqlite3_wal_autocheckpoint(db, pages);
    }
    int sqlite3_table_column_metadata(sqlite3* db, const char* dbName, const char* tableName,
                                      const char* columnName, const char** dataType,
                                      const char** collation, int* notNull, int* primaryKey,
                                      int* autoIncrement) override {
        return mReal->sqlite3_table_column_metadata(db, dbName, tableName, columnName, dataType,
                                                    collation, notNull, primaryKey, autoIncrement);
    }
    // Keeps the flags: a reset statement may be stepped again with its earlier bindings.
    int sqlite3_reset(sqlite3_stmt* stmt) override { return mReal->sqlite3_reset(stmt); }
    int sqlite3_column_count(sqlite3_stmt* stmt) override {
        return mReal->sqlite3_column_count(stmt);
    }
    int sqlite3_column_int(sqlite3_stmt* stmt, int column) override {
        return mReal->sqlite3_column_int(stmt, column);
    }
    sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column) override {
        return mReal->sqlite3_column_int64(stmt, column);
    }
    double sqlite3_column_double(sqlite3_stmt* stmt, int column) override {
        return mReal->sqlite3_column_double(stmt, column);
    }
    const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column) override {
        return mReal->sqlite3_column_text(stmt, column);
    }
    int sqlite3_column_bytes(sqlite3_stmt* stmt, int column) override {
        return mReal->sqlite3_column_bytes(stmt, column);
    }
    const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column) override {
        return mReal->sqlite3_column_blob(stmt, column);
    }
    int sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* name) override {
        return mReal->sqlite3_bind_parameter_index(stmt, name);
    }
    int sqlite3_db_config(sqlite3* db, int option, int value, int* result) override {
        return mReal->sqlite3_db_config(db, option, value, result);
    }
    int sqlite3_db_readonly(sqlite3* db, const char* name) override {
        return mReal->sqlite3_db_readonly(db, name);
    }
    int sqlite3_file_control(sqlite3* db, const char* name, int operation,
                             void* argument) override {
        return mReal->sqlite3_file_control(db, name, operation, argument);
    }
    int sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments, int encoding,
                                   void* context, FunctionCallback function, FunctionCallback step,
                                   FinalCallback final, Destructor destructor) override {
        return mReal->sqlite3_create_function_v2(db, name, arguments, encoding, context, function,
                                                 step, final, destructor);
    }
    void* sqlite3_user_data(sqlite3_context* context) override {
        return mReal->sqlite3_user_data(context);
    }
    sqlite3_int64 sqlite3_value_int64(sqlite3_value* value) override {
        return mReal->sqlite3_value_int64(value);
    }
    void sqlite3_result_int(sqlite3_context* context, int value) override {
        mReal->sqlite3_result_int(context, value);
    }
    const unsigned char* sqlite3_value_text(sqlite3_value* value) override {
        return mReal->sqlite3_value_text(value);
    }
    int sqlite3_value_bytes(sqlite3_value* value) override {
        return mReal->sqlite3_value_bytes(value);
    }
    void sqlite3_result_text(sqlite3_context* context, const char* text, int bytes,
                             Destructor destructor) override {
        mReal->sqlite3_result_text(context, text, bytes, destructor);
    }
    void sqlite3_result_error(sqlite3_context* context, const char* text, int bytes) override {
        mReal->sqlite3_result_error(context, text, bytes);
    }
    int sqlite3_initialize() override { return mReal->sqlite3_initialize(); }
    void* sqlite3_malloc64(sqlite3_uint64 bytes) override { return mReal->sqlite3_malloc64(bytes); }
    void* sqlite3_realloc64(void* memory, sqlite3_uint64 bytes) override {
        return mReal->sqlite3_realloc64(memory, bytes);
    }
    char* sqlite3_expanded_sql(sqlite3_stmt* stmt) override {
        return mReal->sqlite3_expanded_sql(stmt);
    }
    void sqlite3_free(void* memory) override { mReal->sqlite3_free(memory); }

private:
    // Ignores statements that were not prepared through this table, and indexes of 0 or past the
    // count, such as 4 when the statement has three parameters.
    void MarkBound(sqlite3_stmt* stmt, int index) {
        auto found = mBound.find(stmt);
        if (found != mBound.end() && index > 0 &&
            static_cast<size_t>(index) < found->second.size()) {
            found->second[static_cast<size_t>(index)] = true;
        }
    }
    // Untracked statements are skipped; otherwise one failure is added per unbound parameter,
    // naming it, or "?" for a parameter without a name, along with the statement's SQL.
    void CheckBound(sqlite3_stmt* stmt) {
        auto found = mBound.find(stmt);
        if (found == mBound.end()) {
            return;
        }
        for (size_t index = 1; index < found->second.size(); ++index) {
            if (!found->second[index]) {
                // Name and SQL come straight from SQLite rather than through the real table.
                const char* name = ::sqlite3_bind_parameter_name(stmt, static_cast<int>(index));
                const char* sql = ::sqlite3_sql(stmt);
                ADD_FAILURE() << "stepped with the parameter " << (name != nullptr ? name : "?")
                              << " unbound: " << (sql != nullptr ? sql : "");
            }
        }
    }

    // The real function table that every call is finally passed to.
    TInterfacePtr<::ISqliteApi> mReal{new TSqliteApi()};
    // Per statement, whether each parameter index has been bound since prepare; index 0 is unused.
    std::map<sqlite3_stmt*, std::vector<bool>> mBound;
};

} // namespace filedb_test
