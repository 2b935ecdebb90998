/*
 * Keeps the compiled statements of a database, keyed by their SQL, and compiles them through the
 * owning TDatabaseControl's open database. Register prefixes each statement's SQL with its name in
 * a comment, compiles it and stores it, replacing any earlier entry of that key. Find looks
 * entries up without compiling. Any failure to compile is logged and thrown, so callers never
 * receive a null statement from Prepare.
 */
#include <kestrun/database/NamedStatementRegistry.h>

#include <kestrun/database/NDatabaseTexts.h>
#include <kestrun/database/TDatabaseControl.h>

#include <core/TException.h>
#include <core/TNarrowString.h>
#include <core/TStringConversions.h>
#include <kestrun/logging/LogFunction.h>

#include <string>
#include <utility>

namespace {

using kestrun::logging::log_at;
using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

// Lets a null name or SQL text join the statement text as nothing instead of being dereferenced.
const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

NamedStatementRegistry::NamedStatementRegistry(TDatabaseControl* owner) : mOwner(owner) {}

void NamedStatementRegistry::Register(const TNamedStatement& statement) {
    // "/*$1*/$2", joined as bytes so that the UTF-8 of both texts reaches SQLite unchanged.
    std::string text = "/*";
    text += OrEmpty(statement.name);
    text += "*/";
    text += OrEmpty(statement.sql);
    TPtr<TDbStatement> compiled;
    // Prepare throws when compiling fails, so the map below is then left unchanged.
    Prepare(compiled, text.c_str());
    // Replacing drops the registry's reference to an earlier statement of this address.
    mStatements[statement.sql] = std::move(compiled);
}

// Gives null when the SQL was never registered; the registry keeps its own reference, so the
// pointer lasts until Register replaces the entry or Clear runs.
TDbStatement* NamedStatementRegistry::Find(const char* sql) const {
    const auto found = mStatements.find(sql);
    return found != mStatements.end() ? found->second.Get() : nullptr;
}

TPtr<TDbStatement>& NamedStatementRegistry::Prepare(TPtr<TDbStatement>& out, const char* sql) {
    // A null owner and an owner without an open database both fall through to the error path with
    // the same fixed message.
    IDatabase* database = mOwner != nullptr ? mOwner->GetDatabase() : nullptr;
    if (database != nullptr) {
        TPtr<TDbStatement> compiled = database->Prepare(sql);
        if (compiled) {
            out = std::move(compiled);
            return out;
        }
    }
    // The database's own error text is used when a database exists, so the log and the exception
    // show why SQLite refused the statement.
    const std::string error =
        database != nullptr ? OrEmpty(database->GetErrorMessage()) : "Database is not open.";
    {
        LogLine line = log_default(LogLevel::error);
        line << "Registry: Failed: " << error;
    }
    {
        // The statement text goes only to the "dev" log, while the default log gets just the
        // error.
        LogLine line = log_at(LogLevel::error, "dev");
        line << "Registry: Bad stmt: " << OrEmpty(sql);
    }
    throw TException(NDatabaseTexts::sErrorDatabaseError,
                     TString("Prepare Statement: ") + TString::FromMultiByte(error.c_str()));
}

// Converts the text to UTF-8 first; a conversion with no data is passed on as an empty statement.
TPtr<TDbStatement>& NamedStatementRegistry::Prepare(TPtr<TDbStatement>& out, const TString& sql) {
    const TNarrowString text = sql.ToUtf8();
    return Prepare(out, OrEmpty(text.Data()));
}

void NamedStatementRegistry::Clear() {
    mStatements.clear();
}
