#include <filedb/LabelQuery.h>

#include <filedb/SearchText.h>

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/NDatabaseTexts.h>

#include <sqlite3.h>

#include <string_view>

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
    // SQLite answers a MATCH text it cannot parse with its generic error code and one of the two
    // messages of its full-text module; other failures with that code (a table gone, a function
    // failing) must still reach the caller.
    const auto* failure = dynamic_cast<const IDatabase::TDatabaseException*>(&exception);
    if (failure == nullptr || failure->GetCode() != SQLITE_ERROR) {
        return false;
    }
    const std::u16string_view text = failure->GetText().View();
    return text.find(u"malformed MATCH expression") != std::u16string_view::npos ||
           text.find(u"FTS expression tree is too large") != std::u16string_view::npos;
}

TLabelQuery::TLabelQuery(const TDatabaseControl& database, const char* sql)
    : mStatement(FindRegistered(database, sql)), mSql(sql) {}

TLabelQuery::TLabelQuery(const TDatabaseControl& database, const std::string& searchText,
                         const char* plainSql, const char* searchSql, const char* patternName)
    : mSql(SearchTextWeight(searchText) ? searchSql : plainSql), mSearchForm(mSql == searchSql) {
    mStatement = FindRegistered(database, mSql);
    if (mSearchForm) {
        mStatement->Bind(patternName, searchText);
    }
}

TLabelQuery::~TLabelQuery() {
    SReleaseStatement(mStatement);
}
