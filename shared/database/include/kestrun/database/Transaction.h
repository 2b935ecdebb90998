#pragma once
// The scope guard of one level of a database's nestable transaction. A guard that outlives its
// Database does nothing on rollback: closing the connection already rolled the transaction back.

#include <memory>
#include <system_error>

namespace kestrun::database {

struct DbImpl;

class Transaction {
public:
    Transaction() noexcept = default;
    Transaction(bool active, std::weak_ptr<DbImpl> pImpl) noexcept
        : mActive(active), mpImpl(std::move(pImpl)) {}
    Transaction(Transaction&& other) noexcept;
    // Rolls back this guard's level first when it is active.
    Transaction& operator=(Transaction&& other);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Rolls back an active level; a failure is only logged.
    ~Transaction();

    bool active() const noexcept { return mActive; }

    // Inactive: does nothing, the code is left as it is. A guard whose database is gone reports
    // "Database is not open".
    void commit(std::error_code& error);
    // Inactive: clears the code.
    void rollback(std::error_code& error);

private:
    bool mActive = false;
    std::weak_ptr<DbImpl> mpImpl;
};

} // namespace kestrun::database
