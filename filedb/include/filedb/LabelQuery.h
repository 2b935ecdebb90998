#pragma once
// What every label query component shares: registering its named statements with the owning
// database and running one of them. A run picks the plain or the search form of a statement by
// the search text, takes the prepared statement the registry holds (found by the address of its
// SQL text), binds the search text unchanged to :pattern in the search form, lets the runner bind
// the rest and hands the statement to a row reader. A search text that is no valid full-text
// query answers the reader's empty result, and the database stays as it was.

#include <kestrun/database/NamedStatementRegistry.h>
#include <kestrun/database/TDatabaseControl.h>
#include <kestrun/database/TDbStatement.h>

#include <core/TException.h>
#include <core/TPtr.h>

#include <span>
#include <string>
#include <utility>

// Registers the statements one after the other with the database's registry; a text that does
// not compile throws TException and the statements after it stay unregistered.
void SRegisterNamedStatements(TDatabaseControl& database,
                              std::span<const TNamedStatement> statements);

// Whether a failure of a search-form statement is SQLite refusing the search text.
bool SIsSearchTextError(const TException& exception);

class TLabelQuery {
public:
    // A statement without a search form.
    TLabelQuery(const TDatabaseControl& database, const char* sql);
    // The search form when SearchTextWeight accepts the text, with the text bound to
    // `patternName`; else the plain form. Both texts must be registered: a missing one throws
    // TException.
    TLabelQuery(const TDatabaseControl& database, const std::string& searchText,
                const char* plainSql, const char* searchSql, const char* patternName = ":pattern");
    TLabelQuery(const TLabelQuery&) = delete;
    TLabelQuery& operator=(const TLabelQuery&) = delete;
    // Resets the statement when it was not handed to a reader.
    ~TLabelQuery();

    bool IsSearchForm() const { return mSearchForm; }
    // The chosen text.
    const char* Sql() const { return mSql; }
    // For the runner's binds: query->Bind(":devicetype", type)->Bind(...).
    TDbStatement* operator->() const { return mStatement.Get(); }

    // Hands the statement to `reader` (a reader taking TPtr<TDbStatement> by value, which resets
    // it) and returns what the reader returns; in the search form a search text SQLite cannot
    // parse gives the default value of the result instead. Once only.
    template <class Reader>
    auto Read(Reader&& reader) -> decltype(reader(TPtr<TDbStatement>())) {
        using Result = decltype(reader(TPtr<TDbStatement>()));
        TPtr<TDbStatement> statement = std::move(mStatement);
        if (!mSearchForm) {
            return reader(std::move(statement));
        }
        try {
            return reader(std::move(statement));
        } catch (const TException& exception) {
            if (!SIsSearchTextError(exception)) {
                throw;
            }
            return Result();
        }
    }

    // Hands the bound statement to a caller that reads it later (and resets it); once only. In the
    // search form that caller meets a search text SQLite cannot parse as an exception that
    // SIsSearchTextError recognises.
    TPtr<TDbStatement> TakeStatement() { return std::move(mStatement); }

private:
    TPtr<TDbStatement> mStatement;
    const char* mSql;
    bool mSearchForm = false;
};
