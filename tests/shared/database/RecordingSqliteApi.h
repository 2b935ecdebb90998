/*
 * Both substitute tables share one call log. Each override first adds its line through record(),
 * then asks takeInjection() whether a pending injection answers it, and otherwise forwards to a
 * real table that each instance creates for itself. Injections are matched by exact function name
 * and by a prefix of a detail string. For statement calls that detail is the prepared statement's
 * SQL, for prepare and exec it is the SQL text, and for most connection calls it is empty, so only
 * an injection with an empty prefix answers those. The one mutex is never held while SQLite runs,
 * so callbacks that reach the table again from inside a forwarded call can record as well. Some
 * calls, among them the column readers for 64-bit integers, doubles, text and blobs, are recorded
 * and forwarded but never answered by an injection.
 */
#pragma once
// Recording substitutes of both SQLite function tables: every call is recorded as
// "<function> <detail>" (the statement's SQL, the SQL text compiled or run, the parameter name or
// index bound) and forwarded to SQLite, unless an injected result answers it instead.

#include <kestrun/database/SqliteApi.h>
#include <kestrun/database/TSqliteApi.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace database_test {

// Every member reaches the two lists only under mMutex, and calls() hands out a copy, so a reader
// never sees a list in the middle of a change.
class SqliteCallLog {
public:
    // The next `times` calls of `function` whose statement SQL (or SQL text) starts with
    // `sqlPrefix` return `result` without reaching SQLite.
    void inject(std::string function, std::string sqlPrefix, int result, int times = 1) {
        std::lock_guard lock(mMutex);
        // Entries are appended, never merged. takeInjection scans in insertion order and the first
        // pending match wins, so a second injection for the same function and prefix waits until
        // the first has run out. A times of zero or less is never taken, and an empty prefix
        // matches any detail.
        mInjections.push_back({std::move(function), std::move(sqlPrefix), result, times});
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mMutex);
        // Returned as a copy taken under the lock. The caller iterates it after the lock is
        // released, and later calls do not change the vector it holds.
        return mCalls;
    }
    // The calls of the given functions only, in order.
    std::vector<std::string> callsOf(std::initializer_list<std::string_view> functions) const {
        std::vector<std::string> selected;
        for (const std::string& call : calls()) {
            // The function name is the text before the first space. A line recorded without detail
            // has no space, so find returns npos and substr keeps the whole line.
            const std::string_view name = std::string_view(call).substr(0, call.find(' '));
            // Each listed name is compared on its own, so a name given twice copies each of its
            // calls twice. The result follows the log's order, not the order of the list.
            for (std::string_view function : functions) {
                if (name == function) {
                    selected.push_back(call);
                }
            }
        }
        return selected;
    }
    void clearCalls() {
        // Injections are left alone, so pending ones still answer calls made after the log was
        // cleared.
        std::lock_guard lock(mMutex);
        mCalls.clear();
    }
    // Drops the injections not yet taken.
    void clearInjections() {
        std::lock_guard lock(mMutex);
        // Recorded calls stay. Spent entries, which remain in the list with times zero, are
        // removed as well.
        mInjections.clear();
    }

protected:
    void record(const char* function, const std::string& detail) {
        std::lock_guard lock(mMutex);
        // An empty detail gives the bare function name with no trailing space, which is how
        // callsOf tells the name from the detail.
        mCalls.push_back(detail.empty() ? std::string(function)
                                        : std::string(function) + " " + detail);
    }
    // Called by each injectable override after record(), with that call's detail or, for bind
    // calls, the statement's SQL. The lock is released on return, before the override forwards to
    // SQLite, so a re-entrant call does not block on the non-recursive mutex.
    std::optional<int> takeInjection(std::string_view function, const std::string& sql) {
        std::lock_guard lock(mMutex);
        for (Injection& injection : mInjections) {
            // substr clips at the end of the detail, so a prefix longer than the detail never
            // matches, and an empty detail matches only an empty prefix. Example: the prefix
            // "SELECT count" matches a statement prepared from "SELECT count(*) FROM items".
            if (injection.times > 0 && injection.function == function &&
                std::string_view(sql).substr(0, injection.sqlPrefix.size()) ==
                    injection.sqlPrefix) {
                // A spent entry stays in the list and is skipped by the times check. With times 2,
                // the first two matching calls get the result and the third reaches SQLite.
                --injection.times;
                return injection.result;
            }
        }
        return std::nullopt;
    }
    static std::string statementSql(sqlite3_stmt* stmt) {
        // Reads through SQLite's own sqlite3_sql rather than through the table, so building a
        // detail records no extra call. A null statement gives an empty detail.
        const char* sql = stmt != nullptr ? ::sqlite3_sql(stmt) : nullptr;
        return sql != nullptr ? sql : "";
    }

private:
    // One pending answer. function must equal the called name exactly, sqlPrefix is compared with
    // the start of the detail, and times counts the answers still to give.
    struct Injection {
        std::string function;
        std::string sqlPrefix;
        int result;
        int times;
    };
    // Declared mutable so that the const calls() can lock it.
    mutable std::mutex mMutex;
    std::vector<std::string> mCalls;
    std::vector<Injection> mInjections;
};

// Substitute of the newer library's table.
class RecordingSqliteApi final : public kestrun::database::ISqliteApi, public SqliteCallLog {
public:
    // The file name is not recorded and the detail is empty, so only an injection with an empty
    // prefix answers. In that case no connection is opened and *db is left as the caller set it.
    int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) override {
        const std::string detail = std::string();
        record("sqlite3_open_v2", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_open_v2", detail)) {
            return *injected;
        }
        return mReal->sqlite3_open_v2(filename, db, flags, vfs);
    }

    int sqlite3_close_v2(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_close_v2", detail);
        // An injected result skips the real close, so the connection stays open.
        if (const std::optional<int> injected = takeInjection("sqlite3_close_v2", detail)) {
            return *injected;
        }
        return mReal->sqlite3_close_v2(db);
    }

    // Never injectable: the message always comes from SQLite, even after an injected result code
    // was returned to the caller.
    const char* sqlite3_errmsg(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_errmsg", detail);
        return mReal->sqlite3_errmsg(db);
    }

    // The mask is not logged. The callback and context are passed through unchanged, so trace
    // callbacks come straight from SQLite without passing through this table.
    int sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceCallback callback,
                         void* context) override {
        const std::string detail = std::string();
        record("sqlite3_trace_v2", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_trace_v2", detail)) {
            return *injected;
        }
        return mReal->sqlite3_trace_v2(db, mask, callback, context);
    }

    int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                           const char** tail) override {
        // The detail is the whole SQL text, including any statements after the first. A null
        // pointer gives an empty detail.
        const std::string detail = sql ? std::string(sql) : std::string();
        record("sqlite3_prepare_v2", detail);
        // An injected result skips the real prepare, so *stmt and *tail are not written and keep
        // whatever the caller had in them.
        if (const std::optional<int> injected = takeInjection("sqlite3_prepare_v2", detail)) {
            return *injected;
        }
        return mReal->sqlite3_prepare_v2(db, sql, bytes, stmt, tail);
    }

    sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_last_insert_rowid", detail);
        return mReal->sqlite3_last_insert_rowid(db);
    }

    int sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                     char** errmsg) override {
        // The detail is built as in prepare. An injected result skips execution entirely, so the
        // callback never runs and *errmsg is not set.
        const std::string detail = sql ? std::string(sql) : std::string();
        record("sqlite3_exec", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_exec", detail)) {
            return *injected;
        }
        return mReal->sqlite3_exec(db, sql, callback, context, errmsg);
    }

    int sqlite3_step(sqlite3_stmt* stmt) override {
        // The detail is the SQL the statement was prepared from. A prefix such as "SELECT id,
        // name" therefore targets the steps of a statement prepared from KSelectItem and no
        // others.
        const std::string detail = statementSql(stmt);
        record("sqlite3_step", detail);
        // An injected step does not reach SQLite, so the statement does not advance and stays
        // where it was.
        if (const std::optional<int> injected = takeInjection("sqlite3_step", detail)) {
            return *injected;
        }
        return mReal->sqlite3_step(stmt);
    }

    int sqlite3_reset(sqlite3_stmt* stmt) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_reset", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_reset", detail)) {
            return *injected;
        }
        return mReal->sqlite3_reset(stmt);
    }

    int sqlite3_finalize(sqlite3_stmt* stmt) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_finalize", detail);
        // An injected finalize skips the real one, so the statement is not released by this call.
        if (const std::optional<int> injected = takeInjection("sqlite3_finalize", detail)) {
            return *injected;
        }
        return mReal->sqlite3_finalize(stmt);
    }

    int sqlite3_column_count(sqlite3_stmt* stmt) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_count", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_column_count", detail)) {
            return *injected;
        }
        return mReal->sqlite3_column_count(stmt);
    }

    // This reader is injectable. The 64-bit, double, text and blob readers below always answer
    // from SQLite.
    int sqlite3_column_int(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_int", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_column_int", detail)) {
            return *injected;
        }
        return mReal->sqlite3_column_int(stmt, column);
    }

    sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_int64", detail);
        return mReal->sqlite3_column_int64(stmt, column);
    }

    double sqlite3_column_double(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_double", detail);
        return mReal->sqlite3_column_double(stmt, column);
    }

    const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_text", detail);
        return mReal->sqlite3_column_text(stmt, column);
    }

    int sqlite3_column_bytes(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_bytes", detail);
        // An injected byte count need not agree with the pointer that sqlite3_column_text or
        // sqlite3_column_blob then returns, since those always come from SQLite.
        if (const std::optional<int> injected = takeInjection("sqlite3_column_bytes", detail)) {
            return *injected;
        }
        return mReal->sqlite3_column_bytes(stmt, column);
    }

    const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_blob", detail);
        return mReal->sqlite3_column_blob(stmt, column);
    }

    int sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* name) override {
        const std::string detail = name ? std::string(name) : std::string("(null)");
        record("sqlite3_bind_parameter_index", detail);
        // The log shows the parameter name ("(null)" for a null pointer), but the injection is
        // looked up by the statement's SQL. For a statement prepared from KSelectItem, the prefix
        // "SELECT id" answers the lookup of ":id".
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_parameter_index", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_parameter_index(stmt, name);
    }

    int sqlite3_bind_null(sqlite3_stmt* stmt, int index) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_null", detail);
        // Bind calls log only the index, never the value. The injection key is the statement's
        // SQL, so one injection answers a bind of this kind on that statement whatever its index.
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_null", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_null(stmt, index);
    }

    int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_int", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_int", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_int(stmt, index, value);
    }

    int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_double", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_double", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_double(stmt, index, value);
    }

    int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_int64", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_int64", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_int64(stmt, index, value);
    }

    int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                          Destructor destructor) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_text", detail);
        // On an injected result, neither the text nor its destructor is passed to SQLite.
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_text", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_text(stmt, index, text, bytes, destructor);
    }

    int sqlite3_bind_text16(sqlite3_stmt* stmt, int index, const void* text, int bytes,
                            Destructor destructor) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_text16", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_text16", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_text16(stmt, index, text, bytes, destructor);
    }

    int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                          Destructor destructor) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_blob", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_blob", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_blob(stmt, index, data, bytes, destructor);
    }

    // The on/off value is not logged, and the detail is empty, so only an injection with an empty
    // prefix answers.
    int sqlite3_extended_result_codes(sqlite3* db, int onoff) override {
        const std::string detail = std::string();
        record("sqlite3_extended_result_codes", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_extended_result_codes", detail)) {
            return *injected;
        }
        return mReal->sqlite3_extended_result_codes(db, onoff);
    }

    // Only recorded and forwarded; there is no result to inject.
    void sqlite3_free(void* memory) override {
        const std::string detail = std::string();
        record("sqlite3_free", detail);
        mReal->sqlite3_free(memory);
    }

    const char* sqlite3_sql(sqlite3_stmt* stmt) override {
        // statementSql reads the text directly, so this call logs the SQL once as its detail and
        // then asks the real table for the same text.
        const std::string detail = statementSql(stmt);
        record("sqlite3_sql", detail);
        return mReal->sqlite3_sql(stmt);
    }

    // The detail is the unexpanded SQL; the returned string comes from the real table.
    char* sqlite3_expanded_sql(sqlite3_stmt* stmt) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_expanded_sql", detail);
        return mReal->sqlite3_expanded_sql(stmt);
    }

    void sqlite3_interrupt(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_interrupt", detail);
        mReal->sqlite3_interrupt(db);
    }

    int sqlite3_is_interrupted(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_is_interrupted", detail);
        // An injected value is returned in place of the real flag, whether or not
        // sqlite3_interrupt was called.
        if (const std::optional<int> injected = takeInjection("sqlite3_is_interrupted", detail)) {
            return *injected;
        }
        return mReal->sqlite3_is_interrupted(db);
    }

    // Never injectable, and the schema name argument is not logged.
    const char* sqlite3_db_filename(sqlite3* db, const char* name) override {
        const std::string detail = std::string();
        record("sqlite3_db_filename", detail);
        return mReal->sqlite3_db_filename(db, name);
    }

private:
    // Created by SqliteApi::create() once per recording table, when this member is initialized.
    // Every call that no injection answers ends here.
    std::shared_ptr<kestrun::database::ISqliteApi> mReal = kestrun::database::SqliteApi::create();
};

// Substitute of the older layer's table.
class TRecordingSqliteApi final : public TForgetable, public ::ISqliteApi, public SqliteCallLog {
public:
    // Not injectable: the backup handle always comes from SQLite.
    sqlite3_backup* sqlite3_backup_init(sqlite3* destination, const char* destinationName,
                                        sqlite3* source, const char* sourceName) override {
        const std::string detail = std::string();
        record("sqlite3_backup_init", detail);
        return mReal->sqlite3_backup_init(destination, destinationName, source, sourceName);
    }

    int sqlite3_backup_finish(sqlite3_backup* backup) override {
        const std::string detail = std::string();
        record("sqlite3_backup_finish", detail);
        // Only an injection with an empty prefix answers. An injected finish skips the real call,
        // so the backup object is not released by it.
        if (const std::optional<int> injected = takeInjection("sqlite3_backup_finish", detail)) {
            return *injected;
        }
        return mReal->sqlite3_backup_finish(backup);
    }

    int sqlite3_backup_step(sqlite3_backup* backup, int pages) override {
        const std::string detail = std::string();
        record("sqlite3_backup_step", detail);
        // An injected result replaces the real step, so no pages are copied on that call.
        if (const std::optional<int> injected = takeInjection("sqlite3_backup_step", detail)) {
            return *injected;
        }
        return mReal->sqlite3_backup_step(backup, pages);
    }

    int sqlite3_close(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_close", detail);
        // An injected result skips the real close and leaves the connection open.
        if (const std::optional<int> injected = takeInjection("sqlite3_close", detail)) {
            return *injected;
        }
        return mReal->sqlite3_close(db);
    }

    // Recorded, then always answered with the real library's version string.
    const char* sqlite3_libversion() override {
        const std::string detail = std::string();
        record("sqlite3_libversion", detail);
        return mReal->sqlite3_libversion();
    }

    int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) override {
        const std::string detail = std::string();
        record("sqlite3_open_v2", detail);
        // As in the newer table, the file name is not logged, and on an injection *db stays as the
        // caller left it.
        if (const std::optional<int> injected = takeInjection("sqlite3_open_v2", detail)) {
            return *injected;
        }
        return mReal->sqlite3_open_v2(filename, db, flags, vfs);
    }

    const char* sqlite3_errmsg(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_errmsg", detail);
        return mReal->sqlite3_errmsg(db);
    }

    int sqlite3_errcode(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_errcode", detail);
        // An injected code can differ from the message sqlite3_errmsg returns afterwards, since
        // that message always comes from SQLite.
        if (const std::optional<int> injected = takeInjection("sqlite3_errcode", detail)) {
            return *injected;
        }
        return mReal->sqlite3_errcode(db);
    }

    int sqlite3_busy_timeout(sqlite3* db, int milliseconds) override {
        const std::string detail = std::string();
        record("sqlite3_busy_timeout", detail);
        // The timeout is not logged. An injected result skips setting it on the connection.
        if (const std::optional<int> injected = takeInjection("sqlite3_busy_timeout", detail)) {
            return *injected;
        }
        return mReal->sqlite3_busy_timeout(db, milliseconds);
    }

    // Trace and profile registration are never injectable and return whatever the real table
    // returns.
    void* sqlite3_trace(sqlite3* db, TraceCallback callback, void* context) override {
        const std::string detail = std::string();
        record("sqlite3_trace", detail);
        return mReal->sqlite3_trace(db, callback, context);
    }

    void* sqlite3_profile(sqlite3* db, ProfileCallback callback, void* context) override {
        const std::string detail = std::string();
        record("sqlite3_profile", detail);
        return mReal->sqlite3_profile(db, callback, context);
    }

    int sqlite3_trace_v2(sqlite3* db, unsigned mask, TraceV2Callback callback,
                         void* context) override {
        const std::string detail = std::string();
        record("sqlite3_trace_v2", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_trace_v2", detail)) {
            return *injected;
        }
        return mReal->sqlite3_trace_v2(db, mask, callback, context);
    }

    int sqlite3_create_collation(sqlite3* db, const char* name, int encoding, void* context,
                                 CollationCompare compare) override {
        const std::string detail = std::string();
        record("sqlite3_create_collation", detail);
        // The collation name is not logged, so an injection with an empty prefix answers the next
        // registration of any collation. When injected, the collation is never registered with
        // SQLite.
        if (const std::optional<int> injected = takeInjection("sqlite3_create_collation", detail)) {
            return *injected;
        }
        return mReal->sqlite3_create_collation(db, name, encoding, context, compare);
    }

    int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                           const char** tail) override {
        // Keyed as in the newer table: the detail is the full SQL text, or empty for a null
        // pointer.
        const std::string detail = sql ? std::string(sql) : std::string();
        record("sqlite3_prepare_v2", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_prepare_v2", detail)) {
            return *injected;
        }
        return mReal->sqlite3_prepare_v2(db, sql, bytes, stmt, tail);
    }

    sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_last_insert_rowid", detail);
        return mReal->sqlite3_last_insert_rowid(db);
    }

    int sqlite3_changes(sqlite3* db) override {
        const std::string detail = std::string();
        record("sqlite3_changes", detail);
        // An injected count replaces the number of changed rows that SQLite would report.
        if (const std::optional<int> injected = takeInjection("sqlite3_changes", detail)) {
            return *injected;
        }
        return mReal->sqlite3_changes(db);
    }

    int sqlite3_exec(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                     char** errmsg) override {
        const std::string detail = sql ? std::string(sql) : std::string();
        record("sqlite3_exec", detail);
        // An injected result means the SQL never runs, the callback is never called and *errmsg is
        // not written.
        if (const std::optional<int> injected = takeInjection("sqlite3_exec", detail)) {
            return *injected;
        }
        return mReal->sqlite3_exec(db, sql, callback, context, errmsg);
    }

    int sqlite3_wal_autocheckpoint(sqlite3* db, int pages) override {
        const std::string detail = std::string();
        record("sqlite3_wal_autocheckpoint", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_wal_autocheckpoint", detail)) {
            return *injected;
        }
        return mReal->sqlite3_wal_autocheckpoint(db, pages);
    }

    int sqlite3_table_column_metadata(sqlite3* db, const char* dbName, const char* tableName,
                                      const char* columnName, const char** dataType,
                                      const char** collation, int* notNull, int* primaryKey,
                                      int* autoIncrement) override {
        const std::string detail = std::string();
        record("sqlite3_table_column_metadata", detail);
        // An injected result skips the lookup, so none of the out-parameters is written.
        if (const std::optional<int> injected =
                takeInjection("sqlite3_table_column_metadata", detail)) {
            return *injected;
        }
        return mReal->sqlite3_table_column_metadata(db, dbName, tableName, columnName, dataType,
                                                    collation, notNull, primaryKey, autoIncrement);
    }

    int sqlite3_step(sqlite3_stmt* stmt) override {
        // The detail is the prepared statement's SQL, as in the newer table, so injections can
        // single out one statement.
        const std::string detail = statementSql(stmt);
        record("sqlite3_step", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_step", detail)) {
            return *injected;
        }
        return mReal->sqlite3_step(stmt);
    }

    int sqlite3_reset(sqlite3_stmt* stmt) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_reset", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_reset", detail)) {
            return *injected;
        }
        return mReal->sqlite3_reset(stmt);
    }

    int sqlite3_finalize(sqlite3_stmt* stmt) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_finalize", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_finalize", detail)) {
            return *injected;
        }
        return mReal->sqlite3_finalize(stmt);
    }

    int sqlite3_column_count(sqlite3_stmt* stmt) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_count", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_column_count", detail)) {
            return *injected;
        }
        return mReal->sqlite3_column_count(stmt);
    }

    int sqlite3_column_int(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_int", detail);
        // Injectable here too, while the 64-bit, double, text and blob readers below are not.
        if (const std::optional<int> injected = takeInjection("sqlite3_column_int", detail)) {
            return *injected;
        }
        return mReal->sqlite3_column_int(stmt, column);
    }

    sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_int64", detail);
        return mReal->sqlite3_column_int64(stmt, column);
    }

    double sqlite3_column_double(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_double", detail);
        return mReal->sqlite3_column_double(stmt, column);
    }

    const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_text", detail);
        return mReal->sqlite3_column_text(stmt, column);
    }

    int sqlite3_column_bytes(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_bytes", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_column_bytes", detail)) {
            return *injected;
        }
        return mReal->sqlite3_column_bytes(stmt, column);
    }

    const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_column_blob", detail);
        return mReal->sqlite3_column_blob(stmt, column);
    }

    int sqlite3_bind_parameter_index(sqlite3_stmt* stmt, const char* name) override {
        const std::string detail = name ? std::string(name) : std::string("(null)");
        record("sqlite3_bind_parameter_index", detail);
        // As in the newer table, the parameter name is logged but the injection key is the
        // statement's SQL.
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_parameter_index", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_parameter_index(stmt, name);
    }

    int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_int", detail);
        // The index is logged and the injection key is the statement's SQL, as for the other bind
        // calls.
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_int", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_int(stmt, index, value);
    }

    int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_double", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_double", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_double(stmt, index, value);
    }

    int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_int64", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_int64", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_int64(stmt, index, value);
    }

    int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                          Destructor destructor) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_text", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_text", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_text(stmt, index, text, bytes, destructor);
    }

    int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                          Destructor destructor) override {
        const std::string detail = std::to_string(index);
        record("sqlite3_bind_blob", detail);
        if (const std::optional<int> injected =
                takeInjection("sqlite3_bind_blob", statementSql(stmt))) {
            return *injected;
        }
        return mReal->sqlite3_bind_blob(stmt, index, data, bytes, destructor);
    }

    int sqlite3_db_config(sqlite3* db, int option, int value, int* result) override {
        const std::string detail = std::string();
        record("sqlite3_db_config", detail);
        // Neither the option nor the value is logged. An injection with an empty prefix answers
        // the next db_config call whatever its option, and *result is then not written.
        if (const std::optional<int> injected = takeInjection("sqlite3_db_config", detail)) {
            return *injected;
        }
        return mReal->sqlite3_db_config(db, option, value, result);
    }

    int sqlite3_db_readonly(sqlite3* db, const char* name) override {
        const std::string detail = std::string();
        record("sqlite3_db_readonly", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_db_readonly", detail)) {
            return *injected;
        }
        return mReal->sqlite3_db_readonly(db, name);
    }

    int sqlite3_file_control(sqlite3* db, const char* name, int operation,
                             void* argument) override {
        // The one connection call with a non-empty detail: the operation number as decimal text,
        // which is also the injection key. Matching is by prefix, so an injection with prefix "1"
        // answers operations 1, 10 and 123 alike.
        const std::string detail = std::to_string(operation);
        record("sqlite3_file_control", detail);
        if (const std::optional<int> injected = takeInjection("sqlite3_file_control", detail)) {
            return *injected;
        }
        return mReal->sqlite3_file_control(db, name, operation, argument);
    }

    int sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments, int encoding,
                                   void* context, FunctionCallback function, FunctionCallback step,
                                   FinalCallback final, Destructor destructor) override {
        const std::string detail = std::string();
        record("sqlite3_create_function_v2", detail);
        // Neither the function name nor the argument count is logged. When injected, the function
        // is not registered with SQLite.
        if (const std::optional<int> injected =
                takeInjection("sqlite3_create_function_v2", detail)) {
            return *injected;
        }
        return mReal->sqlite3_create_function_v2(db, name, arguments, encoding, context, function,
                                                 step, final, destructor);
    }

    // This call and the value and result calls below run inside SQL functions during a forwarded
    // step or exec. They only record and forward, and they can take the log's lock because no lock
    // is held across the forwarded call.
    void* sqlite3_user_data(sqlite3_context* context) override {
        const std::string detail = std::string();
        record("sqlite3_user_data", detail);
        return mReal->sqlite3_user_data(context);
    }

    sqlite3_int64 sqlite3_value_int64(sqlite3_value* value) override {
        const std::string detail = std::string();
        record("sqlite3_value_int64", detail);
        return mReal->sqlite3_value_int64(value);
    }

    void sqlite3_result_int(sqlite3_context* context, int value) override {
        const std::string detail = std::string();
        record("sqlite3_result_int", detail);
        mReal->sqlite3_result_int(context, value);
    }

    const unsigned char* sqlite3_value_text(sqlite3_value* value) override {
        record("sqlite3_value_text", std::string());
        return mReal->sqlite3_value_text(value);
    }

    int sqlite3_value_bytes(sqlite3_value* value) override {
        record("sqlite3_value_bytes", std::string());
        return mReal->sqlite3_value_bytes(value);
    }

    void sqlite3_result_text(sqlite3_context* context, const char* text, int bytes,
                             Destructor destructor) override {
        record("sqlite3_result_text", std::string());
        mReal->sqlite3_result_text(context, text, bytes, destructor);
    }

    void sqlite3_result_error(sqlite3_context* context, const char* text, int bytes) override {
        record("sqlite3_result_error", std::string());
        mReal->sqlite3_result_error(context, text, bytes);
    }

    int sqlite3_initialize() override {
        record("sqlite3_initialize", std::string());
        // The literal empty detail means only an injection with an empty prefix answers.
        if (const std::optional<int> injected = takeInjection("sqlite3_initialize", "")) {
            return *injected;
        }
        return mReal->sqlite3_initialize();
    }

    // An injection (any result) makes the allocation fail.
    void* sqlite3_malloc64(sqlite3_uint64 bytes) override {
        record("sqlite3_malloc64", std::to_string(bytes));
        // The log shows the requested size, such as "sqlite3_malloc64 64", but the lookup uses an
        // empty detail. Only an injection with an empty prefix is taken, and the size plays no
        // part in matching.
        if (takeInjection("sqlite3_malloc64", "")) {
            return nullptr;
        }
        return mReal->sqlite3_malloc64(bytes);
    }

    void* sqlite3_realloc64(void* memory, sqlite3_uint64 bytes) override {
        record("sqlite3_realloc64", std::to_string(bytes));
        // An injected failure leaves the original block as it was: it is neither passed to SQLite
        // nor freed.
        if (takeInjection("sqlite3_realloc64", "")) {
            return nullptr;
        }
        return mReal->sqlite3_realloc64(memory, bytes);
    }

    char* sqlite3_expanded_sql(sqlite3_stmt* stmt) override {
        const std::string detail = statementSql(stmt);
        record("sqlite3_expanded_sql", detail);
        return mReal->sqlite3_expanded_sql(stmt);
    }

    void sqlite3_free(void* memory) override {
        const std::string detail = std::string();
        record("sqlite3_free", detail);
        mReal->sqlite3_free(memory);
    }

private:
    // Created by CreateSqliteApi() once per recording table, when this member is initialized.
    // Every call that no injection answers is forwarded here.
    TInterfacePtr<::ISqliteApi> mReal = CreateSqliteApi();
};

} // namespace database_test
