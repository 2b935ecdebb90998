#pragma once
// One use of a registered named statement: found by its text, bound and stepped by the caller,
// and reset and released when the use ends, also when an exception leaves.

#include <kestrun/database/NDatabaseTexts.h>
#include <kestrun/database/TDatabaseControl.h>
#include <kestrun/database/TDbStatement.h>

#include <core/TPtr.h>
#include <core/TString.h>

#include <cstdint>

class TNamedStatementUse {
public:
    TNamedStatementUse(const TDatabaseControl& database, const char* sql)
        : mStatement(database.FindStatement(sql)) {
        if (!mStatement) {
            // Reached only when a statement was left out of the registration list.
            throw TException(NDatabaseTexts::sErrorDatabaseError,
                             TString::FromUtf8("statement not registered"));
        }
    }
    ~TNamedStatementUse() { SReleaseStatement(mStatement); }
    TNamedStatementUse(const TNamedStatementUse&) = delete;
    TNamedStatementUse& operator=(const TNamedStatementUse&) = delete;

    TDbStatement* operator->() const { return mStatement.Get(); }
    TPtr<TDbStatement>& Statement() { return mStatement; }

    // Column 0 of the first row as text into `value`; false, and `value` untouched, without a row.
    bool FirstText(TString& value) {
        if (!mStatement->Step()) {
            return false;
        }
        mStatement->GetColumn(0, value);
        mStatement->Reset();
        return true;
    }

    // Column 0 of the first row as int32, or `fallback` without a row.
    std::int32_t FirstInt(std::int32_t fallback) {
        if (!mStatement->Step()) {
            return fallback;
        }
        std::int32_t value = fallback;
        mStatement->GetColumn(0, value);
        mStatement->Reset();
        return value;
    }

private:
    TPtr<TDbStatement> mStatement;
};
