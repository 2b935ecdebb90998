#pragma once
// The prepared statement of the older database layer. Only IDatabase::Prepare makes one; its
// database keeps it on the open-statement list until it is finalized. Parameters are bound by
// name (with their prefix, ":name"); a name the statement lacks binds nothing. Rows are stepped
// and read by column index. Errors of a step are IDatabase::TDatabaseException.

#include <core/TPtr.h>
#include <core/TString.h>
#include <kestrun/database/TList.h>

#include <cstdint>
#include <string>

class TDbStatement;

// What the binds return, without a reference, so that binds chain on one statement:
// statement->Bind(":a", 1)->Bind(":b", text).
struct TDbStatementRef {
    TDbStatement* statement;

    TDbStatement* operator->() const { return statement; }
    TDbStatement& operator*() const { return *statement; }
};

class TDbStatement : public TListable {
public:
    // Bytes bound as a blob; SQLite copies them.
    struct TBlob {
        const void* data;
        int32_t size;
    };

    // Only when a step ran since the last reset; bindings stay.
    virtual void Reset() = 0;
    // Gives the handle back to SQLite and leaves the database's list; the object stays usable,
    // its SQL operations then do nothing.
    virtual void Finalize() = 0;
    // The database's last error message (UTF-8).
    virtual const char* GetErrorMessage() = 0;
    // Throws TException (after logging and a reset) when the statement has fewer columns.
    virtual void RequireColumns(int count) = 0;

    virtual TDbStatementRef Bind(const char* name, TBlob value) = 0;
    virtual TDbStatementRef Bind(const char* name, const TString& value) = 0;
    // UTF-8 bytes.
    virtual TDbStatementRef Bind(const char* name, const std::string& value) = 0;
    virtual TDbStatementRef Bind(const char* name, int64_t value) = 0;
    virtual TDbStatementRef Bind(const char* name, int32_t value) = 0;
    virtual TDbStatementRef Bind(const char* name, double value) = 0;
    // Stored as the integer 1 or 0.
    virtual TDbStatementRef Bind(const char* name, bool value) = 0;

    // 0 once finalized.
    virtual int GetColumnCount() = 0;
    // NULL reads as the empty text.
    virtual void GetColumn(int index, TString& out) = 0;
    virtual void GetColumn(int index, std::string& out) = 0;
    virtual void GetColumn(int index, double& out) = 0;
    virtual void GetColumn(int index, int64_t& out) = 0;
    virtual void GetColumn(int index, int32_t& out) = 0;
    virtual void GetColumn(int index, bool& out) = 0;

    // True while a row is ready. At the end, and before an exception leaves, the statement is
    // reset, so the next step starts again from the first row. On a database marked corrupted it
    // returns false without stepping.
    virtual bool Step() = 0;
    // One step, whatever it returns, then a reset.
    virtual void Execute() = 0;
};

// Resets the statement and drops this reference, leaving the pointer empty. The statement stays
// prepared on its database's list. Nothing for an empty pointer.
void SReleaseStatement(TPtr<TDbStatement>& statement);
