#pragma once
// A real SQLite database file in a temporary folder, opened through the older database layer
// with the file database's SQL functions, its file-kind function and its tokenizer registered,
// and a helper that evaluates one SQL expression on the raw connection.

#include <filedb/KestrunTokenizer.h>
#include <filedb/SqlFunctions.h>

#include <kestrun/database/IDatabase.h>
#include <kestrun_test/TempDir.h>

#include <core/TInterfacePtr.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace filedb_test {

// Opens a database file of `dir` with everything the file database registers on a connection.
inline TInterfacePtr<IDatabase> OpenFileDatabase(const kestrun_test::TempDir& dir,
                                                 const std::string& name = "files.db") {
    InstallSqlFunctionRegistration();
    TInterfacePtr<IDatabase> database = CreateDatabase();
    database->SetFilePath(kestrun::filesystem::path(dir.file(name)));
    database->Open();
    database->CreateFunction(TString(KFileKindFunctionName), FileKindFunction());
    RegisterKestrunTokenizer(*database.Get());
    database->RegisterSqlFunctions();
    return database;
}

// "int:<value>", "text:<bytes>", "null", or "error:<SQLite's message>" for one SQL expression;
// "prepare-failed" when SQLite refuses the text.
inline std::string Evaluate(sqlite3* connection, const std::string& expression) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT " + expression;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return "prepare-failed";
    }
    std::string result;
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) {
        switch (sqlite3_column_type(statement, 0)) {
        case SQLITE_INTEGER:
            result = "int:" + std::to_string(sqlite3_column_int64(statement, 0));
            break;
        case SQLITE_NULL:
            result = "null";
            break;
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            result = "text:" +
                     std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
            break;
        }
        }
    } else {
        result = std::string("error:") + sqlite3_errmsg(connection);
    }
    sqlite3_finalize(statement);
    return result;
}

// The rows of a query with text results, each row's columns joined by "|".
inline std::vector<std::string> Rows(sqlite3* connection, const std::string& sql,
                                     const std::vector<std::string>& texts = {}) {
    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "prepare: " << sqlite3_errmsg(connection) << " for " << sql;
        return rows;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        sqlite3_bind_text(statement, static_cast<int>(i + 1), texts[i].data(),
                          static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
    }
    int step = 0;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (column > 0) {
                row += "|";
            }
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            if (text != nullptr) {
                row.append(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            }
        }
        rows.push_back(row);
    }
    if (step != SQLITE_DONE) {
        ADD_FAILURE() << "step: " << sqlite3_errmsg(connection) << " for " << sql;
    }
    sqlite3_finalize(statement);
    return rows;
}

} // namespace filedb_test
