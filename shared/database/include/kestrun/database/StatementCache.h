#pragma once
// Compiled statements of one connection, keyed by their exact SQL text. Nothing is evicted:
// entries last until the connection closes.

#include <memory>
#include <string>
#include <unordered_map>

namespace kestrun::database {

class PreparedStatement;

class StatementCache {
public:
    // The cached statement, or an empty pointer.
    std::shared_ptr<PreparedStatement> find(const std::string& sql) const;
    // The same without touching the reference count, for each use of a statement.
    PreparedStatement* lookup(const std::string& sql) const;
    // Stores a non-empty statement under a text not cached yet; an existing entry stays.
    void insert(const std::string& sql, std::shared_ptr<PreparedStatement>&& statement);

private:
    std::unordered_map<std::string, std::shared_ptr<PreparedStatement>> mStatements;
};

} // namespace kestrun::database
