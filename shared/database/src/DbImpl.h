#pragma once
// The state of one Database, shared with its guards (weakly), statements and cursors.

#include <kestrun/database/Database.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace kestrun::database {

struct DbImpl {
    std::shared_ptr<ISqliteApi> mpApi;
    // As SQLite reports it for "main"; empty for an in-memory or temporary database.
    kestrun::filesystem::path mPath;
    sqlite3* mpConnection = nullptr;
    bool mOwnsConnection = false;
    std::int32_t mTransaction = 0;
    bool mRollbackPending = false;
    std::string mLogName;
    bool mCorrupted = false;
    std::uint32_t mFlags = 0;
    CorruptionCallback mCorruptionCallback;
    std::unique_ptr<StatementCache> mpStatementCache;

    bool isOpen() const noexcept { return mpConnection != nullptr; }

    // The connection's error text, "(null)" when there is none.
    const char* errorMessage() const;

    Transaction begin(const std::shared_ptr<DbImpl>& self, bool exclusive,
                      std::error_code& error);
    void commit(std::error_code& error);
    void rollback(std::error_code& error);
    // Steps one of the cached transaction statements once.
    void runTransactionStatement(const std::string& sql, std::error_code& error);
    // After a failed step: marks the database corrupted for results 11 and 26.
    void onStepError(int result);
};

} // namespace kestrun::database
