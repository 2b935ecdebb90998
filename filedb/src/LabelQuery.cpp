#include <filedb/LabelQuery.h>

#include <filedb/SearchText.h>

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/NDatabaseTexts.h>

#include <sqlite3.h>

namespace {

TPtr<TDbStatement> FindRegistered(const TDatabaseControl& database, const char* sql) {
    TPtr<TDbStatement> statement(database.FindStatement(sql));
    if (!statement) {
        // Reached only when a component's statement was left out of its registration list.
        throw TException(NDatabaseTexts::sErrorDatabaseError,
                         TString::FromUtf8("statement not registered"));
    }
    return statement;
}

} // namespace

void SRegisterNamedStatements(TDatabaseControl& database,
                              std::span<const TNamedStatement> statements) {
    for (const TNamedStatement& statement : statements) {
        database.RegisterStatement(statement);
    }
}

bool SIsSearchTextError(const TException& exception) {
    // SQLite answers a MATCH text it cannot parse with its generic error; the statements
    // themselves compiled when they were registered, so nothing else of theirs fails that way.
    const auto* failure = dynamic_cast<const IDatabase::TDatabaseException*>(&exception);
    return failure != nullptr && failure->GetCode() == SQLITE_ERROR;
}

TLabelQuery::TLabelQuery(const TDatabaseControl& database, const char* sql)
    : mStatement(FindRegistered(database, sql)), mSql(sql) {}

TLabelQuery::TLabelQuery(const TDatabaseControl& database, const std::string& searchText,
                         const char* plainSql, const char* searchSql)
    : mSql(SearchTextWeight(searchText) ? searchSql : plainSql), mSearchForm(mSql == searchSql) {
    mStatement = FindRegistered(database, mSql);
    if (mSearchForm) {
        mStatement->Bind(":pattern", searchText);
    }
}

TLabelQuery::~TLabelQuery() {
    SReleaseStatement(mStatement);
}
