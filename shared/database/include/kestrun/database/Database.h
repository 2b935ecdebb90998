#pragma once
// The connection object of the database library, over a connection that the older layer opened:
// cached statements, nestable transactions and detection of a corrupted database.

#include <kestrun/database/PreparedStatement.h>
#include <kestrun/database/SqliteApi.h>
#include <kestrun/database/StatementCache.h>
#include <kestrun/database/Transaction.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace kestrun::database {

// Bit 0 of the flags: write the corruption marker when corruption is found.
inline constexpr std::uint32_t kWriteCorruptionMarker = 1;

using CorruptionCallback = std::function<void(std::error_code)>;

// The given name followed by ": ", or nothing for an empty name.
std::string makeLogName(const std::string& name);

// Logs a statement's expanded SQL (category "dev"); for sqlite3_trace_v2 with SQLITE_TRACE_STMT
// and the database's implementation as context.
int traceStatement(unsigned type, void* context, void* statement, void* sql);

class Database {
public:
    // Borrows `connection`, which must stay open until this object is closed or destroyed. On
    // failure `error` holds the error and the object has no statement cache.
    Database(sqlite3* connection, std::error_code& error, std::uint32_t flags,
             CorruptionCallback corruptionCallback, std::string logName);
    // The same over another function table.
    Database(std::shared_ptr<ISqliteApi> api, sqlite3* connection, std::error_code& error,
             std::uint32_t flags, CorruptionCallback corruptionCallback, std::string logName);
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const noexcept;
    void close();

    void beginTransaction(Transaction& out, bool exclusive, std::error_code& error);

    // Compiles one statement; the result is not cached.
    std::shared_ptr<PreparedStatement> prepareStatement(const char* sqlText,
                                                        std::error_code& error);
    // Caches every text not cached yet; stops at the first failure.
    bool prepareStatements(const std::vector<std::string>& texts, std::error_code& error);
    StatementCache* statementCache() const noexcept;

    // One use of a cached statement with its parameters bound by name. The statement must be in
    // the cache: prepare never compiles. Callers pass a cleared error code.
    template <typename... Parameters>
    requires(std::is_convertible_v<Parameters, NamedValue>&&...) estd::optional<Cursor> prepare(
        const std::string& sql, std::error_code& error, Parameters&&... parameters) {
        return detail::bindAndOpen(cachedStatement(sql), error,
                                   std::forward<Parameters>(parameters)...);
    }

private:
    PreparedStatement* cachedStatement(const std::string& sql) const;

    std::shared_ptr<DbImpl> mpImpl;
};

} // namespace kestrun::database
