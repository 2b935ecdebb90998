/*
 * Reads the keyword tree from an SQLite-backed Database. It can load a keyword's path by file id,
 * load every keyword in use, or find a keyword id by walking a bar-separated path down from the
 * root. The make functions first put the statements they need into the database's statement cache,
 * then return callables that hold a shared_ptr to the database, which keeps it alive as long as
 * the callable lives. Every query reports through its error_code and returns an empty result or 0
 * on failure.
 */
#include <kestrun/velm_library/KeywordTreeQueries.h>

#include <kestrun/database/DatabaseError.h>
#include <kestrun/logging/LogFunction.h>

#include <sqlite3.h>

#include <initializer_list>
#include <utility>

namespace kestrun::velm_library {

namespace {

using database::Cursor;
using database::Database;
using database::NamedValue;

// Puts each text the cache lacks into it; stops at the first failure.
bool cacheStatements(Database& database, std::initializer_list<const char*> texts,
                     std::error_code& error) {
    // Without a cache the database is treated as not open. Statements cached before a failure stay
    // cached, and error is cleared only when every text succeeds.
    database::StatementCache* cache = database.statementCache();
    if (cache == nullptr) {
        error = database::make_error_code(database::kErrorNotOpen);
        return false;
    }
    for (const char* text : texts) {
        const std::string sql(text);
        // The cache is keyed by the SQL text, so a text that another maker already cached is not
        // prepared twice.
        if (cache->find(sql)) {
            continue;
        }
        std::shared_ptr<database::PreparedStatement> statement =
            database.prepareStatement(text, error);
        if (!statement) {
            return false;
        }
        cache->insert(sql, std::move(statement));
    }
    error.clear();
    return true;
}

// A statement that could not be had is worth a line, unless the caller interrupted the work.
void logUnlessInterrupted(const std::error_code& error) {
    // Any other error, including one with no SQLite code, goes to the developer error log with its
    // message.
    if (error == database::make_error_code(SQLITE_INTERRUPT)) {
        return;
    }
    logging::LogLine line = logging::log_dev_error();
    line << "ERROR: " << error.message();
}

bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

Keyword loadKeywordByFileId(Database& database, std::int32_t fileId, std::error_code& error) {
    estd::optional<Cursor> cursor =
        database.prepare(KKeywordByFileIdQuery, error, NamedValue{":fileid", fileId});
    if (error || !cursor) {
        return {};
    }
    // A step that finds no row and sets no error means there is no keyword for this id; the result
    // is an empty Keyword with error still clear.
    if (!cursor->step(error) || error) {
        return {};
    }
    Keyword keyword{fileId, {}, false};
    cursor->readColumn(&keyword.mPath);
    return keyword;
}

std::vector<Keyword> loadKeywordsInUse(Database& database, std::error_code& error) {
    estd::optional<Cursor> cursor = database.prepare(KKeywordsInUseQuery, error);
    if (error || !cursor) {
        return {};
    }
    std::vector<Keyword> keywords;
    // Each row gives the id and then the path, read in column order. An error after some rows
    // discards those rows as well.
    while (cursor->step(error)) {
        Keyword& keyword = keywords.emplace_back();
        cursor->readColumn(&keyword.mId);
        cursor->readColumn(&keyword.mPath);
    }
    if (error) {
        return {};
    }
    return keywords;
}

std::int32_t findKeywordIdByPath(Database& database, const std::string& path,
                                 std::error_code& error) {
    // Zero serves as both the not-found and the failure result, so a caller checks error to tell
    // them apart.
    std::int32_t currentId = 0;
    {
        estd::optional<Cursor> cursor = database.prepare(KKeywordRootQuery, error);
        if (error || !cursor) {
            logUnlessInterrupted(error);
            return 0;
        }
        if (!cursor->step(error) || error) {
            return 0;
        }
        cursor->readColumn(&currentId);
    }
    // Each trimmed level is looked up as a child of the id found so far. Example: "A | B" becomes
    // "A" and "B", so the walk goes from the root to child A of the root, then to child B of A. An
    // empty path has no levels and returns the root id.
    for (const std::string_view level : TrimEach(SplitAtBar(path))) {
        estd::optional<Cursor> cursor =
            database.prepare(KKeywordChildByNameQuery, error, NamedValue{":keyw_name", level},
                             NamedValue{":parentid", currentId});
        if (error || !cursor) {
            logUnlessInterrupted(error);
            return 0;
        }
        // A missing child ends the walk with 0 and no log line, since error stays clear.
        if (!cursor->step(error) || error) {
            return 0;
        }
        cursor->readColumn(&currentId);
    }
    return currentId;
}

KeywordByFileIdFunction makeKeywordByFileIdFunction(const std::shared_ptr<Database>& database,
                                                    std::error_code& error) {
    // On failure this returns an empty function with error set, so a statement that cannot be
    // prepared is reported when the function is made.
    if (!cacheStatements(*database, {KKeywordByFileIdQuery}, error)) {
        return {};
    }
    return [database](std::int32_t fileId, std::error_code& queryError) {
        return loadKeywordByFileId(*database, fileId, queryError);
    };
}

KeywordsInUseFunction makeKeywordsInUseFunction(const std::shared_ptr<Database>& database,
                                                std::error_code& error) {
    if (!cacheStatements(*database, {KKeywordsInUseQuery}, error)) {
        return {};
    }
    return [database](std::error_code& queryError) {
        return loadKeywordsInUse(*database, queryError);
    };
}

KeywordIdByPathFunction makeKeywordIdByPathFunction(const std::shared_ptr<Database>& database,
                                                    std::error_code& error) {
    if (!cacheStatements(*database, {KKeywordRootQuery, KKeywordChildByNameQuery}, error)) {
        return {};
    }
    return [database](const std::string& path, std::error_code& queryError) {
        return findKeywordIdByPath(*database, path, queryError);
    };
}

std::vector<std::string_view> SplitAtBar(std::string_view text) {
    std::vector<std::string_view> pieces;
    // An empty text has no pieces. Otherwise "a||b" gives "a", "" and "b", and a trailing bar
    // gives a trailing empty piece.
    if (text.empty()) {
        return pieces;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

std::vector<std::string_view> TrimEach(std::vector<std::string_view> pieces) {
    // Only space, tab, carriage return and newline are trimmed. The views still point into the
    // original text, so that text must outlive them.
    for (std::string_view& piece : pieces) {
        while (!piece.empty() && isTrimmed(piece.front())) {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && isTrimmed(piece.back())) {
            piece.remove_suffix(1);
        }
    }
    return pieces;
}

} // namespace kestrun::velm_library
