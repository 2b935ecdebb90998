#pragma once
// TDbStatement over an sqlite3_stmt.

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/TDbStatement.h>

#include <core/TForgetable.h>

class LDbStatement final : public TDbStatement {
public:
    LDbStatement(IDatabase* database, sqlite3_stmt* statement, TInterfacePtr<ISqliteApi> api);
    ~LDbStatement() override;

    void Reset() override;
    void Finalize() override;
    const char* GetErrorMessage() override;
    void RequireColumns(int count) override;
    TDbStatementRef Bind(const char* name, TBlob value) override;
    TDbStatementRef Bind(const char* name, const TString& value) override;
    TDbStatementRef Bind(const char* name, const std::string& value) override;
    TDbStatementRef Bind(const char* name, int64_t value) override;
    TDbStatementRef Bind(const char* name, int32_t value) override;
    TDbStatementRef Bind(const char* name, double value) override;
    TDbStatementRef Bind(const char* name, bool value) override;
    int GetColumnCount() override;
    void GetColumn(int index, TString& out) override;
    void GetColumn(int index, std::string& out) override;
    void GetColumn(int index, double& out) override;
    void GetColumn(int index, int64_t& out) override;
    void GetColumn(int index, int32_t& out) override;
    void GetColumn(int index, bool& out) override;
    bool Step() override;
    void Execute() override;

    sqlite3_stmt* GetHandle() const { return mStatement; }
    // Gives the handle back to SQLite without leaving the list (the database unlinks it).
    void FinalizeHandle();

private:
    bool StepCore();
    [[noreturn]] void RaiseError(int code);
    // 0 when the name is missing (SQLite then binds nothing).
    int ParameterIndex(const char* name);
    TString ErrorMessageText();

    // The interface pointer is read only while the weak reference says its object exists, which
    // spares a cast at every step.
    class TDatabaseRef {
    public:
        explicit TDatabaseRef(IDatabase* database);
        IDatabase* Get() const { return mObject.Target() != nullptr ? mInterface : nullptr; }

    private:
        TForgetable::TWeakReference mObject;
        IDatabase* mInterface;
    };

    TDatabaseRef mDatabase;
    sqlite3_stmt* mStatement;
    bool mStepped = false;
    TInterfacePtr<ISqliteApi> mApi;
};

// Only IDatabase::Prepare makes statements.
TPtr<TDbStatement> CreateDbStatement(IDatabase* database, sqlite3_stmt* statement,
                                     TInterfacePtr<ISqliteApi> api);
