/*
 * Caches prepared statements by SQL text: insert stores shared ownership, find hands out a shared
 * reference, and lookup a non-owning pointer.
 */
#include <kestrun/database/PreparedStatement.h>
#include <kestrun/database/StatementCache.h>

namespace kestrun::database {

std::shared_ptr<PreparedStatement> StatementCache::find(const std::string& sql) const {
    const auto found = mStatements.find(sql);
    return found != mStatements.end() ? found->second : nullptr;
}

// The pointer holds no share, so it stays valid only while the cache keeps the entry.
PreparedStatement* StatementCache::lookup(const std::string& sql) const {
    const auto found = mStatements.find(sql);
    return found != mStatements.end() ? found->second.get() : nullptr;
}

void StatementCache::insert(const std::string& sql,
                            std::shared_ptr<PreparedStatement>&& statement) {
    // A null statement is never stored.
    if (statement) {
        // A duplicate SQL text keeps the entry already stored.
        mStatements.try_emplace(sql, std::move(statement));
    }
}

} // namespace kestrun::database
