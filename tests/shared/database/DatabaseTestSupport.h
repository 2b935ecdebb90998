#pragma once
// Connections for the tests, opened as the system opens its connections (absolute path,
// multi-thread mode, the literal tokenizer registration off, defensive mode on), and small SQL
// helpers that go straight to SQLite.

#include "RecordingSqliteApi.h"

#include <kestrun/database/Database.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace database_test {

class Connection {
public:
    explicit Connection(const std::string& absolutePath, bool readOnly = false) {
        const int flags = (readOnly ? SQLITE_OPEN_READONLY
                                    : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                          SQLITE_OPEN_NOMUTEX;
        if (absolutePath.empty() || absolutePath.front() != '/') {
            throw std::invalid_argument("only absolute paths are opened");
        }
        const int result = ::sqlite3_open_v2(absolutePath.c_str(), &mDb, flags, nullptr);
        if (result != SQLITE_OK) {
            ::sqlite3_close(mDb);
            throw std::runtime_error("cannot open " + absolutePath);
        }
        ::sqlite3_db_config(mDb, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
        ::sqlite3_db_config(mDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    }
    ~Connection() { ::sqlite3_close(mDb); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return mDb; }

    // Runs SQL directly; the result code.
    int exec(const std::string& sql) const {
        return ::sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // The first column of the first row as an integer, -1 without a row.
    long long scalar(const std::string& sql) const {
        sqlite3_stmt* stmt = nullptr;
        long long value = -1;
        if (::sqlite3_prepare_v2(mDb, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            ::sqlite3_step(stmt) == SQLITE_ROW) {
            value = ::sqlite3_column_int64(stmt, 0);
        }
        ::sqlite3_finalize(stmt);
        return value;
    }

private:
    sqlite3* mDb = nullptr;
};

// A database file "test.db" in a temporary folder with a table t(id INTEGER PRIMARY KEY, name
// TEXT), one connection to it and a recording function table.
class DatabaseFixture : public ::testing::Test {
protected:
    DatabaseFixture()
        : path(dir.file("test.db")), connection(std::make_unique<Connection>(path)),
          api(std::make_shared<RecordingSqliteApi>()) {
        connection->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
    }

    std::unique_ptr<kestrun::database::Database>
    makeDatabase(std::uint32_t flags = kestrun::database::kWriteCorruptionMarker,
                 kestrun::database::CorruptionCallback callback = {},
                 const std::string& logName = "test") {
        std::error_code error;
        auto database = std::make_unique<kestrun::database::Database>(
            api, connection->get(), error, flags, std::move(callback), logName);
        EXPECT_FALSE(error) << error.message();
        return database;
    }

    kestrun_test::TempDir dir{"kestrun-database"};
    std::string path;
    std::unique_ptr<Connection> connection;
    std::shared_ptr<RecordingSqliteApi> api;
};

} // namespace database_test
