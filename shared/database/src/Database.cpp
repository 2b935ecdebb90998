/*
 * Wraps one SQLite connection, reached through an ISqliteApi, around a DbImpl that holds its state
 * and transaction depth. The constructor prepares the four transaction statements into the
 * statement cache; begin, commit and rollback later only step those cached statements.
 * Transactions nest through a counter: only the outermost level runs BEGIN, COMMIT or ROLLBACK,
 * and an inner rollback makes the outer commit roll back and report SQLITE_ABORT. A failed step
 * with a corruption result marks the database, may write a marker file and calls the corruption
 * callback. Transaction guards hold the DbImpl weakly, so a guard left over after the Database is
 * gone only clears itself.
 */
#include "DbImpl.h"

#include <kestrun/assert.h>
#include <kestrun/database/CorruptionMarker.h>
#include <kestrun/database/DatabaseError.h>
#include <kestrun/logging/LogFunction.h>

#include <utility>

namespace kestrun::database {

namespace {

using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;
using kestrun::logging::log_default;

// Function-local statics give one shared text per statement, usable both for preparing and as the
// cache key for lookups.
const std::string& beginExclusiveText() {
    static const std::string text = "BEGIN EXCLUSIVE";
    return text;
}
const std::string& beginText() {
    static const std::string text = "BEGIN";
    return text;
}
const std::string& commitText() {
    static const std::string text = "COMMIT";
    return text;
}
const std::string& rollbackText() {
    static const std::string text = "ROLLBACK";
    return text;
}

const char* orNull(const char* text) { return text != nullptr ? text : "(null)"; }

} // namespace

// An empty name stays empty; "main" becomes "main: ", which is then put in front of every log
// line.
std::string makeLogName(const std::string& name) { return name.empty() ? name : name + ": "; }

const char* DbImpl::errorMessage() const { return orNull(mpApi->sqlite3_errmsg(mpConnection)); }

void DbImpl::runTransactionStatement(const std::string& sql, std::error_code& error) {
    // The cache and these statements exist only when the constructor prepared all four.
    KESTRUN_ASSERT(mpStatementCache);
    PreparedStatement* statement = mpStatementCache->lookup(sql);
    KESTRUN_ASSERT(statement);
    Cursor cursor(this, statement->sqlStatement());
    cursor.step(error);
}

Transaction DbImpl::begin(const std::shared_ptr<DbImpl>& self, bool exclusive,
                          std::error_code& error) {
    // A nested begin runs no SQL: depth 1 becomes 2 and the new guard is active.
    if (mTransaction != 0) {
        error.clear();
        ++mTransaction;
        return Transaction(true, self);
    }
    // Only the outermost begin clears an earlier inner rollback.
    mRollbackPending = false;
    if (exclusive) {
        // Another connection's lock is waited out: each attempt waits as long as the busy
        // timeout allows.
        do {
            error.clear();
            runTransactionStatement(beginExclusiveText(), error);
        } while (error == make_error_code(SQLITE_BUSY));
    } else {
        runTransactionStatement(beginText(), error);
    }
    // On failure the depth is unchanged and the returned guard is inactive.
    if (error) {
        return Transaction();
    }
    ++mTransaction;
    return Transaction(true, self);
}

void DbImpl::commit(std::error_code& error) {
    if (!isOpen()) {
        error = make_error_code(kErrorNotOpen);
        return;
    }
    if (mCorrupted) {
        error = make_error_code(SQLITE_CORRUPT);
        return;
    }
    // An inner level's commit only closes that level: depth 2 becomes 1 and nothing is stored yet.
    if (mTransaction != 1) {
        --mTransaction;
        error.clear();
        return;
    }
    if (mRollbackPending) {
        // An inner level rolled back: nothing of the transaction may be stored, and the caller
        // must learn that its changes are gone.
        rollback(error);
        if (!error) {
            error = make_error_code(SQLITE_ABORT);
        }
        KESTRUN_ASSERT(mTransaction == 0);
        return;
    }
    // A failed COMMIT is logged and rolled back; the caller gets the commit's error, and the
    // rollback's own error is dropped.
    runTransactionStatement(commitText(), error);
    if (!error) {
        mTransaction = 0;
        return;
    }
    {
        LogLine line = log_default(LogLevel::error);
        line << mLogName << "Commit transaction failed: " << error.message() << " ("
             << errorMessage() << ")";
    }
    std::error_code rollbackError;
    rollback(rollbackError);
    KESTRUN_ASSERT(mTransaction == 0);
}

void DbImpl::rollback(std::error_code& error) {
    // The depth drops before the open check, so the level is closed even when the connection is
    // gone.
    --mTransaction;
    if (!isOpen()) {
        error = make_error_code(kErrorNotOpen);
        return;
    }
    if (mTransaction == 0) {
        runTransactionStatement(rollbackText(), error);
        return;
    }
    // Inner rollback: depth 2 becomes 1 with the flag set, so the outer commit later rolls back
    // and returns SQLITE_ABORT.
    mRollbackPending = true;
    error.clear();
}

void DbImpl::onStepError(int result) {
    // Only corruption results act, and only once: later failures find the flag set.
    if ((result != SQLITE_CORRUPT && result != SQLITE_NOTADB) || mCorrupted) {
        return;
    }
    {
        LogLine line = log_default(LogLevel::warn);
        line << mLogName << "database corrupted; must be fixed on next start-up";
    }
    mCorrupted = true;
    if (!mPath.empty() && (mFlags & kWriteCorruptionMarker) != 0) {
        // When the marker cannot be written, the flag is cleared again, so statements can still be
        // prepared and no callback is made.
        if (!writeCorruptionMarker(mPath)) {
            mCorrupted = false;
            LogLine line = log_default(LogLevel::error);
            line << mLogName
                 << "failed to write corrupted database indicator file. Database will not be "
                    "rebuilt on next start-up.";
        }
    }
    if (mCorrupted && mCorruptionCallback) {
        mCorruptionCallback(make_error_code(result));
    }
}

Database::Database(sqlite3* connection, std::error_code& error, std::uint32_t flags,
                   CorruptionCallback corruptionCallback, std::string logName)
    : Database(defaultSqliteApi(), connection, error, flags, std::move(corruptionCallback),
               std::move(logName)) {}

Database::Database(std::shared_ptr<ISqliteApi> api, sqlite3* connection, std::error_code& error,
                   std::uint32_t flags, CorruptionCallback corruptionCallback,
                   std::string logName)
    : mpImpl(std::make_shared<DbImpl>()) {
    mpImpl->mpApi = std::move(api);
    mpImpl->mpConnection = connection;
    mpImpl->mFlags = flags;
    mpImpl->mCorruptionCallback = std::move(corruptionCallback);
    mpImpl->mLogName = makeLogName(logName);
    // No name is kept when SQLite returns null; otherwise mPath is what it reports for "main".
    if (connection != nullptr) {
        if (const char* name = mpImpl->mpApi->sqlite3_db_filename(connection, "main")) {
            mpImpl->mPath = kestrun::filesystem::path(std::string(name));
        }
    }

    KESTRUN_ASSERT(isOpen());
    auto cache = std::make_unique<StatementCache>();
    mpImpl->mpStatementCache = std::move(cache);
    // On the first failing statement the cache is dropped and the caller keeps that statement's
    // error.
    for (const std::string* text : {&beginExclusiveText(), &beginText(), &commitText(),
                                    &rollbackText()}) {
        std::shared_ptr<PreparedStatement> statement = prepareStatement(text->c_str(), error);
        if (!statement) {
            mpImpl->mpStatementCache.reset();
            return;
        }
        mpImpl->mpStatementCache->insert(*text, std::move(statement));
    }
    error.clear();
}

Database::~Database() {
    if (isOpen()) {
        close();
    }
}

bool Database::isOpen() const noexcept { return mpImpl && mpImpl->isOpen(); }

void Database::close() {
    if (!mpImpl) {
        return;
    }
    // The cache releases its prepared statements before the connection is closed.
    mpImpl->mpStatementCache.reset();
    if (mpImpl->mpConnection != nullptr && mpImpl->mOwnsConnection) {
        {
            LogLine line = log_default(LogLevel::debug);
            line << mpImpl->mLogName << "Closing the database.";
        }
        const int result = mpImpl->mpApi->sqlite3_close_v2(mpImpl->mpConnection);
        KESTRUN_ASSERT(result == SQLITE_OK);
    }
    mpImpl->mpConnection = nullptr;
    mpImpl->mOwnsConnection = false;
}

void Database::beginTransaction(Transaction& out, bool exclusive, std::error_code& error) {
    if (!isOpen()) {
        error = make_error_code(kErrorNotOpen);
        out = Transaction();
        return;
    }
    // The right side runs first, so the new level is begun before the move assignment rolls back
    // any active level out still held.
    out = mpImpl->begin(mpImpl, exclusive, error);
}

std::shared_ptr<PreparedStatement> Database::prepareStatement(const char* sqlText,
                                                              std::error_code& error) {
    // The corruption flag is checked before the open check, so a corrupted database reports
    // SQLITE_CORRUPT even when closed.
    if (mpImpl->mCorrupted) {
        error = make_error_code(SQLITE_CORRUPT);
        return {};
    }
    KESTRUN_ASSERT(sqlText);
    if (!mpImpl->isOpen()) {
        error = make_error_code(kErrorNotOpen);
        return {};
    }
    sqlite3_stmt* statement = nullptr;
    // A length of -1 makes SQLite read the text up to its terminating NUL.
    const int result =
        mpImpl->mpApi->sqlite3_prepare_v2(mpImpl->mpConnection, sqlText, -1, &statement, nullptr);
    if (result != SQLITE_OK) {
        error = make_error_code(result);
        LogLine line = log_default(LogLevel::error);
        line << mpImpl->mLogName << "Preparing statement failed: " << error.message() << " ("
             << mpImpl->errorMessage() << ")"
             << "\n"
             << " in statement: " << sqlText;
        return {};
    }
    error.clear();
    return std::make_shared<PreparedStatement>(mpImpl.get(), statement);
}

bool Database::prepareStatements(const std::vector<std::string>& texts, std::error_code& error) {
    StatementCache* cache = statementCache();
    KESTRUN_ASSERT(cache);
    // Texts already cached are skipped; on the first failure the statements prepared before it
    // stay cached and false is returned.
    for (const std::string& text : texts) {
        if (cache->lookup(text) != nullptr) {
            continue;
        }
        std::shared_ptr<PreparedStatement> statement = prepareStatement(text.c_str(), error);
        if (!statement) {
            return false;
        }
        cache->insert(text, std::move(statement));
    }
    error.clear();
    return true;
}

StatementCache* Database::statementCache() const noexcept {
    return mpImpl ? mpImpl->mpStatementCache.get() : nullptr;
}

PreparedStatement* Database::cachedStatement(const std::string& sql) const {
    StatementCache* cache = statementCache();
    KESTRUN_ASSERT(cache);
    return cache->lookup(sql);
}

int traceStatement(unsigned type, void* context, void* statement, void* /*sql*/) {
    // Only statement-start events are logged; the return value is always 0.
    if (type != SQLITE_TRACE_STMT || context == nullptr || statement == nullptr) {
        return 0;
    }
    DbImpl* impl = static_cast<DbImpl*>(context);
    // The expanded text has the bound values filled in and must be freed with sqlite3_free.
    char* expanded = impl->mpApi->sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (expanded != nullptr) {
        {
            LogLine line = kestrun::logging::log_at(LogLevel::info, "dev");
            line << impl->mLogName << expanded;
        }
        impl->mpApi->sqlite3_free(expanded);
    }
    return 0;
}

// Transaction

Transaction::Transaction(Transaction&& other) noexcept
    : mActive(std::exchange(other.mActive, false)), mpImpl(std::move(other.mpImpl)) {}

// A self-move returns at once, so a guard never rolls back its own level.
Transaction& Transaction::operator=(Transaction&& other) {
    if (this == &other) {
        return *this;
    }
    // The level this guard held is rolled back before it takes the other guard's.
    if (mActive) {
        mActive = false;
        if (std::shared_ptr<DbImpl> impl = mpImpl.lock()) {
            std::error_code error;
            impl->rollback(error);
            if (error) {
                LogLine line = log_default(LogLevel::warn);
                line << impl->mLogName << "transaction rollback failed: " << error.message()
                     << " (" << impl->errorMessage() << ")";
            }
        }
    }
    mActive = std::exchange(other.mActive, false);
    mpImpl = std::move(other.mpImpl);
    return *this;
}

Transaction::~Transaction() {
    if (!mActive) {
        return;
    }
    // Inactive before the rollback, so a throw inside it cannot lead to a second rollback.
    mActive = false;
    if (std::shared_ptr<DbImpl> impl = mpImpl.lock()) {
        std::error_code error;
        try {
            impl->rollback(error);
        } catch (...) {
            // A corruption callback that throws: the corruption is already logged and marked,
            // and a destructor passes nothing on.
            return;
        }
        if (error) {
            LogLine line = log_default(LogLevel::warn);
            line << impl->mLogName << "transaction rollback failed: " << error.message();
        }
    }
}

void Transaction::commit(std::error_code& error) {
    if (!mActive) {
        return;
    }
    // Inactive before committing: a failed commit has already rolled back inside DbImpl, and the
    // destructor must not roll back again.
    mActive = false;
    if (std::shared_ptr<DbImpl> impl = mpImpl.lock()) {
        impl->commit(error);
    } else {
        error = make_error_code(kErrorNotOpen);
    }
}

void Transaction::rollback(std::error_code& error) {
    if (!mActive) {
        error.clear();
        return;
    }
    mActive = false;
    if (std::shared_ptr<DbImpl> impl = mpImpl.lock()) {
        impl->rollback(error);
    } else {
        error.clear();
    }
}

} // namespace kestrun::database
