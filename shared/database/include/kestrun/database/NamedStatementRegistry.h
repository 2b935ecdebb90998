#pragma once
// The statements an application database runs again and again, compiled once per open connection
// and found by the address of their SQL text. Define each text as its own array,
//     inline constexpr char KLoadThingsQuery[] = "SELECT ...";
// so that its address is its identity: two equal texts at two addresses are two statements.
// The text given to SQLite starts with a comment naming the statement, so that the SQL trace shows
// which one ran. One thread at a time, like the connection.

#include <core/TPtr.h>
#include <core/TString.h>
#include <kestrun/database/TDbStatement.h>

#include <map>

class TDatabaseControl;

// Both texts are constants that live as long as the program; the record itself may be temporary.
struct TNamedStatement {
    const char* name;
    const char* sql;
};

class NamedStatementRegistry {
public:
    // Compiles through the owner's current database; the owner outlives the registry.
    explicit NamedStatementRegistry(TDatabaseControl* owner);
    NamedStatementRegistry(const NamedStatementRegistry&) = delete;
    NamedStatementRegistry& operator=(const NamedStatementRegistry&) = delete;

    // Compiles "/*<name>*/<sql>" and keeps it under the address of `sql`, replacing (and
    // releasing) a statement kept there before. A text that does not compile throws TException
    // and keeps nothing.
    void Register(const TNamedStatement& statement);
    // The statement kept under exactly this address, or null. Adds no reference.
    TDbStatement* Find(const char* sql) const;
    // Compiles the text as given, keeping nothing; `out` is set and returned. A text that does
    // not compile is logged and throws TException.
    TPtr<TDbStatement>& Prepare(TPtr<TDbStatement>& out, const char* sql);
    // The same for the text's UTF-8 form.
    TPtr<TDbStatement>& Prepare(TPtr<TDbStatement>& out, const TString& sql);
    // Releases every kept statement.
    void Clear();

private:
    TDatabaseControl* mOwner;
    // Keyed by address, never by the characters.
    std::map<const char*, TPtr<TDbStatement>> mStatements;
};
