#pragma once
// The base of an application database kept in one SQLite file: it holds the connection of the
// older layer and the registry of its named statements.

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>
#include <kestrun/database/IDatabase.h>
#include <kestrun/database/NamedStatementRegistry.h>

class TDatabaseControl : public TForgetable {
public:
    TDatabaseControl();
    // Releases the statements before the connection.
    ~TDatabaseControl() override;
    TDatabaseControl(const TDatabaseControl&) = delete;
    TDatabaseControl& operator=(const TDatabaseControl&) = delete;

    // Null while there is no connection object.
    IDatabase* GetDatabase() const { return mDatabase.Get(); }

    void RegisterStatement(const TNamedStatement& statement) { mStatements.Register(statement); }
    TDbStatement* FindStatement(const char* sql) const { return mStatements.Find(sql); }
    void ClearStatements() { mStatements.Clear(); }
    NamedStatementRegistry& GetStatementRegistry() { return mStatements; }
    const NamedStatementRegistry& GetStatementRegistry() const { return mStatements; }

protected:
    // The connection object the control works on; the statements of an earlier one are the
    // caller's to clear first.
    void SetDatabase(TInterfacePtr<IDatabase> database) { mDatabase = std::move(database); }

private:
    TInterfacePtr<IDatabase> mDatabase;
    NamedStatementRegistry mStatements;
};
