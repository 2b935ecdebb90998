/*
 * Binds named values to an SQLite statement and reads result rows through a Cursor, with every
 * SQLite call going through the database's ISqliteApi. A PreparedStatement owns its sqlite3_stmt
 * and finalizes it when destroyed. A Cursor borrows the same statement and resets it when
 * destroyed or reassigned, so the statement can run again. Rows are read column by column: each
 * readColumn reads the current column and advances, and step starts a new row at column 0.
 * Failures come back through std::error_code and are logged, and the database's corrupted flag
 * stops further steps.
 */
#include "DbImpl.h"

#include <kestrun/assert.h>
#include <kestrun/database/DatabaseError.h>
#include <kestrun/database/PreparedStatement.h>
#include <kestrun/logging/LogFunction.h>

#include <climits>
#include <cstring>
#include <utility>

namespace kestrun::database {

namespace {

using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;
using kestrun::logging::log_default;

// A text longer than an int can say would be read up to its first NUL instead.
bool fitsInt(std::size_t bytes) { return bytes <= static_cast<std::size_t>(INT_MAX); }

} // namespace

// Finalizing here is the only release of the handle; a Cursor only resets it.
PreparedStatement::~PreparedStatement() {
    if (mpSqlStatement != nullptr) {
        mpDbImpl->mpApi->sqlite3_finalize(mpSqlStatement);
    }
}

void PreparedStatement::bind(NamedValue& value, std::error_code& error) {
    BoundValue& bound = value.value;
    // A variant left empty by a failed assignment has no alternative to switch on, so binding it
    // throws.
    if (bound.valueless_by_exception()) {
        throw estd::bad_variant_access();
    }
    ISqliteApi& api = *mpDbImpl->mpApi;
    // An unknown name gives index 0, which SQLite rejects with SQLITE_RANGE, so the failure is
    // reported through the error path below.
    const int index = api.sqlite3_bind_parameter_index(mpSqlStatement, value.name);
    int result = SQLITE_OK;
    switch (bound.index()) {
    case 0:
        result = api.sqlite3_bind_null(mpSqlStatement, index);
        break;
    case 1:
        // Alternative 1 is a bool, stored as the integer 1 or 0.
        result = api.sqlite3_bind_int(mpSqlStatement, index, *estd::get_if<1>(&bound) ? 1 : 0);
        break;
    case 2:
        result = api.sqlite3_bind_int(mpSqlStatement, index, *estd::get_if<2>(&bound));
        break;
    case 3:
        result = api.sqlite3_bind_int64(mpSqlStatement, index, *estd::get_if<3>(&bound));
        break;
    case 4:
        result = api.sqlite3_bind_double(mpSqlStatement, index, *estd::get_if<4>(&bound));
        break;
    case 5: {
        const std::string_view text = *estd::get_if<5>(&bound);
        // The length passes as an int, so a longer text is refused with SQLITE_TOOBIG rather than
        // truncated into a wrong length.
        result = fitsInt(text.size())
                     ? api.sqlite3_bind_text(mpSqlStatement, index, text.data(),
                                             static_cast<int>(text.size()), SQLITE_TRANSIENT)
                     : SQLITE_TOOBIG;
        break;
    }
    case 6: {
        const std::u16string_view text = *estd::get_if<6>(&bound);
        const std::size_t bytes = text.size() * sizeof(char16_t);
        // The division check catches a wrapped multiplication: if size times two overflowed
        // size_t, dividing back by two no longer gives size, and the bind is refused.
        result = fitsInt(bytes) && bytes / sizeof(char16_t) == text.size()
                     ? api.sqlite3_bind_text16(mpSqlStatement, index, text.data(),
                                               static_cast<int>(bytes), SQLITE_TRANSIENT)
                     : SQLITE_TOOBIG;
        break;
    }
    default: {
        // The default case is alternative 7, the blob; its data must be non-null.
        BlobView& val = *estd::get_if<7>(&bound);
        KESTRUN_ASSERT(val.data());
        result = api.sqlite3_bind_blob(mpSqlStatement, index, val.data(), val.size(),
                                       SQLITE_TRANSIENT);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view is emptied here and no longer
        // points at the caller's buffer.
        val = BlobView();
        break;
    }
    }
    if (result == SQLITE_OK) {
        error.clear();
        return;
    }
    // The log names the parameter, the error, SQLite's message and the statement text; a null name
    // is shown as "(null)".
    error = make_error_code(result);
    LogLine line = log_default(LogLevel::error);
    const char* sql = api.sqlite3_sql(mpSqlStatement);
    line << mpDbImpl->mLogName << "Binding parameter '"
         << (value.name != nullptr ? value.name : "(null)") << "' failed: " << error.message()
         << " (" << mpDbImpl->errorMessage() << ")"
         << " [Query: " << (sql != nullptr ? sql : "") << "]";
}

// The statement this cursor held is reset before another is taken over, so it is not left
// mid-query; the source is left with no statement and its destructor does nothing.
Cursor& Cursor::operator=(Cursor&& other) noexcept {
    if (this != &other) {
        if (mpSqlStatement != nullptr) {
            mpDbImpl->mpApi->sqlite3_reset(mpSqlStatement);
        }
        mpDbImpl = other.mpDbImpl;
        mpSqlStatement = std::exchange(other.mpSqlStatement, nullptr);
        mColumn = other.mColumn;
    }
    return *this;
}

Cursor::~Cursor() {
    if (mpSqlStatement != nullptr) {
        mpDbImpl->mpApi->sqlite3_reset(mpSqlStatement);
    }
}

// Returns true only for a row; false means done, interrupted or failed, and only the error code
// tells them apart.
bool Cursor::step(std::error_code& error) {
    // Once the database is marked corrupted, no step reaches SQLite; SQLITE_CORRUPT is reported at
    // once.
    if (mpDbImpl->mCorrupted) {
        error = make_error_code(SQLITE_CORRUPT);
        return false;
    }
    // Each new row is read again from its first column.
    mColumn = 0;
    const int result = mpDbImpl->mpApi->sqlite3_step(mpSqlStatement);
    if (result == SQLITE_ROW) {
        error.clear();
        return true;
    }
    if (result == SQLITE_DONE) {
        error.clear();
        return false;
    }
    error = make_error_code(result);
    // An interruption is expected when a query is cancelled, so it is neither logged nor passed to
    // onStepError.
    if (result == SQLITE_INTERRUPT) {
        return false;
    }
    {
        LogLine line = log_default(LogLevel::error);
        line << mpDbImpl->mLogName << "Database query failed: " << error.message() << " ("
             << mpDbImpl->errorMessage() << ")";
    }
    mpDbImpl->onStepError(result);
    return false;
}

// Asserts the output pointer is non-null and that the next column exists in this statement.
void Cursor::checkColumn(const void* pResult) const {
    KESTRUN_ASSERT(pResult);
    KESTRUN_ASSERT(mpDbImpl->mpApi->sqlite3_column_count(mpSqlStatement) > mColumn);
}

// SQL NULL gives an empty string; the text is copied up to its first NUL byte.
void Cursor::readColumn(std::string* pResult) {
    checkColumn(pResult);
    const unsigned char* text = mpDbImpl->mpApi->sqlite3_column_text(mpSqlStatement, mColumn);
    if (text == nullptr) {
        pResult->clear();
    } else {
        pResult->assign(reinterpret_cast<const char*>(text));
    }
    ++mColumn;
}

void Cursor::readColumn(std::int32_t* pResult) {
    checkColumn(pResult);
    *pResult = mpDbImpl->mpApi->sqlite3_column_int(mpSqlStatement, mColumn);
    ++mColumn;
}

void Cursor::readColumn(std::int64_t* pResult) {
    checkColumn(pResult);
    *pResult = mpDbImpl->mpApi->sqlite3_column_int64(mpSqlStatement, mColumn);
    ++mColumn;
}

} // namespace kestrun::database
