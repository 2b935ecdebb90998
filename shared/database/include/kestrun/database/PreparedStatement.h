#pragma once
// A compiled statement of a connection, and the cursor of one use of it.

#include <kestrun/assert.h>
#include <kestrun/database/BoundValue.h>
#include <kestrun/estd/optional.h>

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <type_traits>

namespace kestrun::database {

struct DbImpl;

// Always held through std::shared_ptr; destruction finalizes the statement.
class PreparedStatement {
public:
    PreparedStatement(DbImpl* pDbImpl, sqlite3_stmt* pSqlStatement) noexcept
        : mpDbImpl(pDbImpl), mpSqlStatement(pSqlStatement) {}
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    // Binds one parameter by name. A valueless value throws estd::bad_variant_access; a bound
    // blob view is cleared afterwards.
    void bind(NamedValue& value, std::error_code& error);

    sqlite3_stmt* sqlStatement() const noexcept { return mpSqlStatement; }
    DbImpl* dbImpl() const noexcept { return mpDbImpl; }

private:
    DbImpl* mpDbImpl;
    sqlite3_stmt* mpSqlStatement;
};

// One use of a cached statement; ending it resets the statement and keeps its bindings.
// Step is exception-neutral: a corruption callback may throw through it.
class Cursor {
public:
    Cursor(DbImpl* pDbImpl, sqlite3_stmt* pSqlStatement) noexcept
        : mpDbImpl(pDbImpl), mpSqlStatement(pSqlStatement) {}
    Cursor(Cursor&& other) noexcept
        : mpDbImpl(other.mpDbImpl), mpSqlStatement(other.mpSqlStatement), mColumn(other.mColumn) {
        other.mpSqlStatement = nullptr;
    }
    Cursor& operator=(Cursor&& other) noexcept;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor();

    // True when a row is available.
    bool step(std::error_code& error);

    // Reads the next column of the row and moves on to the one after it.
    void readColumn(std::string* pResult);
    void readColumn(std::int32_t* pResult);
    void readColumn(std::int64_t* pResult);

private:
    void checkColumn(const void* pResult) const;

    DbImpl* mpDbImpl;
    sqlite3_stmt* mpSqlStatement;
    std::int32_t mColumn = 0;
};

namespace detail {

// Binds the parameters in order; the first failure ends the binding. An error code that is set
// afterwards (also one set on entry) gives no cursor.
template <typename... Parameters>
estd::optional<Cursor> bindAndOpen(PreparedStatement* pStmt, std::error_code& error,
                                   Parameters&&... parameters) {
    KESTRUN_ASSERT(pStmt);
    if constexpr (sizeof...(Parameters) > 0) {
        NamedValue values[] = {NamedValue(std::forward<Parameters>(parameters))...};
        for (NamedValue& value : values) {
            pStmt->bind(value, error);
            if (error) {
                break;
            }
        }
    }
    if (error) {
        return estd::nullopt;
    }
    return estd::optional<Cursor>(estd::in_place, pStmt->dbImpl(), pStmt->sqlStatement());
}

} // namespace detail

} // namespace kestrun::database
