/*
 * Wraps one prepared SQLite statement: binding by parameter name, reading columns, stepping and
 * finalizing. Stepping goes through StepCore, which turns a failed step into a thrown
 * IDatabase::TDatabaseException, marks the database on corruption and resets the statement. The
 * statement resets itself after SQLITE_DONE and after every error, so the same object can be bound
 * and run again. It reaches its database only through TDatabaseRef; when that returns null, steps
 * do nothing and error texts are empty.
 */
#include "LDbStatement.h"

#include <kestrun/database/NDatabaseTexts.h>

#include <core/TNarrowString.h>
#include <core/TStringConversions.h>
#include <core/TStringLogLine.h>
#include <kestrun/logging/LogFunction.h>

#include <utility>

namespace {

using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

} // namespace

TPtr<TDbStatement> CreateDbStatement(IDatabase* database, sqlite3_stmt* statement,
                                     TInterfacePtr<ISqliteApi> api) {
    return TPtr<TDbStatement>(new LDbStatement(database, statement, std::move(api)));
}

void SReleaseStatement(TPtr<TDbStatement>& statement) {
    if (!statement) {
        return;
    }
    // Rewinds the handle before dropping this reference, so any other holder finds the statement
    // ready to run again.
    statement->Reset();
    statement.Reset();
}

LDbStatement::LDbStatement(IDatabase* database, sqlite3_stmt* statement,
                           TInterfacePtr<ISqliteApi> api)
    : mDatabase(database), mStatement(statement), mApi(std::move(api)) {}

LDbStatement::~LDbStatement() {
    // Normally finalized already: the database's list holds every statement with a handle.
    if (mStatement != nullptr) {
        mApi->sqlite3_finalize(mStatement);
        mStatement = nullptr;
    }
}

void LDbStatement::Reset() {
    // mStepped skips the reset when the statement has not been run since its last reset.
    if (mStatement != nullptr && mStepped) {
        mApi->sqlite3_reset(mStatement);
        mStepped = false;
    }
}

void LDbStatement::FinalizeHandle() {
    if (mStatement != nullptr) {
        mApi->sqlite3_finalize(mStatement);
        mStatement = nullptr;
        mStepped = false;
    }
}

// Unlike FinalizeHandle, this also takes the statement off its database's list.
void LDbStatement::Finalize() {
    if (mStatement == nullptr) {
        return;
    }
    FinalizeHandle();
    if (IDatabase* database = mDatabase.Get()) {
        // May drop the last reference to this object: nothing may follow.
        database->UnregisterStatement(this);
    }
}

const char* LDbStatement::GetErrorMessage() {
    IDatabase* database = mDatabase.Get();
    return database != nullptr ? database->GetErrorMessage() : "";
}

TString LDbStatement::ErrorMessageText() {
    return TString::FromMultiByte(GetErrorMessage());
}

void LDbStatement::RequireColumns(int count) {
    // Example: RequireColumns(3) on a two-column result logs, resets and throws with the
    // database's error text.
    if (GetColumnCount() >= count) {
        return;
    }
    const TString message = ErrorMessageText();
    {
        LogLine line = log_default(LogLevel::error);
        line << "Database: Failed: " << message;
    }
    Reset();
    throw TException(TLocalizedText(message));
}

int LDbStatement::ParameterIndex(const char* name) {
    return mStatement != nullptr ? mApi->sqlite3_bind_parameter_index(mStatement, name) : 0;
}

// A failed bind, or a name the statement lacks (index 0), leaves the parameter NULL: the result
// is not examined.
TDbStatementRef LDbStatement::Bind(const char* name, TBlob value) {
    mApi->sqlite3_bind_blob(mStatement, ParameterIndex(name), value.data, value.size,
                            SQLITE_TRANSIENT);
    return {this};
}

TDbStatementRef LDbStatement::Bind(const char* name, const TString& value) {
    const TNarrowString text = value.ToUtf8();
    // An empty string still passes a non-null pointer, so it is bound as empty text and not as
    // NULL; SQLITE_TRANSIENT makes SQLite copy the temporary UTF-8 bytes.
    const char* bytes = text.Data() != nullptr ? text.Data() : "";
    const int length = text.Length() > 0 ? text.Length() : 0;
    mApi->sqlite3_bind_text(mStatement, ParameterIndex(name), bytes, length, SQLITE_TRANSIENT);
    return {this};
}

TDbStatementRef LDbStatement::Bind(const char* name, const std::string& value) {
    mApi->sqlite3_bind_text(mStatement, ParameterIndex(name), value.data(),
                            static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return {this};
}

TDbStatementRef LDbStatement::Bind(const char* name, int64_t value) {
    mApi->sqlite3_bind_int64(mStatement, ParameterIndex(name), value);
    return {this};
}

TDbStatementRef LDbStatement::Bind(const char* name, int32_t value) {
    mApi->sqlite3_bind_int(mStatement, ParameterIndex(name), value);
    return {this};
}

TDbStatementRef LDbStatement::Bind(const char* name, double value) {
    mApi->sqlite3_bind_double(mStatement, ParameterIndex(name), value);
    return {this};
}

TDbStatementRef LDbStatement::Bind(const char* name, bool value) {
    mApi->sqlite3_bind_int(mStatement, ParameterIndex(name), value ? 1 : 0);
    return {this};
}

int LDbStatement::GetColumnCount() {
    return mStatement != nullptr ? mApi->sqlite3_column_count(mStatement) : 0;
}

void LDbStatement::GetColumn(int index, TString& out) {
    // The text is read before the byte count, as SQLite requires; a NULL column gives an empty
    // string.
    const auto* text = reinterpret_cast<const char*>(mApi->sqlite3_column_text(mStatement, index));
    if (text == nullptr) {
        out = KEmptyString;
        return;
    }
    // The length comes from SQLite, so a NUL inside the text does not shorten the result.
    out = TString::FromUtf8(text, mApi->sqlite3_column_bytes(mStatement, index));
}

void LDbStatement::GetColumn(int index, std::string& out) {
    const auto* text = reinterpret_cast<const char*>(mApi->sqlite3_column_text(mStatement, index));
    if (text == nullptr) {
        out.clear();
        return;
    }
    out.assign(text, static_cast<size_t>(mApi->sqlite3_column_bytes(mStatement, index)));
}

void LDbStatement::GetColumn(int index, double& out) {
    out = mApi->sqlite3_column_double(mStatement, index);
}

void LDbStatement::GetColumn(int index, int64_t& out) {
    out = mApi->sqlite3_column_int64(mStatement, index);
}

void LDbStatement::GetColumn(int index, int32_t& out) {
    out = mApi->sqlite3_column_int(mStatement, index);
}

void LDbStatement::GetColumn(int index, bool& out) {
    // Any nonzero integer reads as true.
    out = mApi->sqlite3_column_int(mStatement, index) != 0;
}

bool LDbStatement::StepCore() {
    IDatabase* database = mDatabase.Get();
    // Returns false without stepping when the database is gone, already marked corrupted or the
    // handle is finalized.
    if (database == nullptr || database->IsMarkedCorrupted() || mStatement == nullptr) {
        return false;
    }
    // Set before the step so that Reset rewinds even a step that failed.
    mStepped = true;
    const int result = mApi->sqlite3_step(mStatement);
    switch (result) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        Reset();
        return false;
    // RaiseError always throws, so no case falls through to the next.
    case SQLITE_BUSY:
        RaiseError(SQLITE_BUSY);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        database->MarkCorrupted();
        RaiseError(database->GetErrorCode());
    default:
        RaiseError(database->GetErrorCode());
    }
}

void LDbStatement::RaiseError(int code) {
    TString message = ErrorMessageText();
    // A corruption code keeps the SQLite text only in the log; the exception carries the general
    // corrupted-database text instead.
    if (IDatabase::IsCorruptionCode(code)) {
        {
            LogLine line = log_default(LogLevel::error);
            line << "Database: " << message;
        }
        message = NDatabaseTexts::sErrorCorruptedDatabaseInfo.GetText();
    }
    Reset();
    throw IDatabase::TDatabaseException(code, message);
}

bool LDbStatement::Step() {
    try {
        if (StepCore()) {
            return true;
        }
    } catch (const TException&) {
        // The statement is reset on every exit; a second Reset after RaiseError does nothing, as
        // mStepped is already false.
        Reset();
        throw;
    }
    Reset();
    return false;
}

void LDbStatement::Execute() {
    // A returned row is ignored; the reset lets the statement run again.
    StepCore();
    Reset();
}

// The pointer kept for lifetime checks is null when the database is not a TForgetable.
LDbStatement::TDatabaseRef::TDatabaseRef(IDatabase* database)
    : mObject(dynamic_cast<TForgetable*>(database)), mInterface(database) {}
