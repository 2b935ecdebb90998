#pragma once
// Queries over the keyword tree of the file database: keywords are rows of `files` below the
// root row "<keywords>", named by their path of names joined by "|". The queries run cached
// statements; a make-function puts its statements into the cache once and returns the query
// bound to the database.

#include <kestrun/database/Database.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrun::velm_library {

struct Keyword {
    std::int64_t mId = 0;
    // Empty for the root.
    std::string mPath;
    // A mark of the caller's; false for every keyword read here.
    bool mMarked = false;

    bool operator==(const Keyword&) const = default;
};

// The recursive part walks from the root to each child. A damaged file whose root lies below one
// of its own keywords (a parent_id cycle) would make the walk endless, so each row carries the
// ids on its way down ("/1/5/") and a row already on that way is not entered again. An acyclic
// tree gives the same rows either way.
inline constexpr char KKeywordByFileIdQuery[] = R"(
WITH RECURSIVE
  root_id(file_id) AS (SELECT file_id
                         FROM files
                        WHERE name = '<keywords>'),
  keywtree(file_id, keyw, sep, ids) AS (
    SELECT file_id, '', '', '/' || file_id || '/' FROM root_id
    UNION ALL
    SELECT f.file_id, keywtree.keyw || keywtree.sep || f.name, '|',
           keywtree.ids || f.file_id || '/'
      FROM files AS f
           INNER JOIN keywtree ON f.parent_id = keywtree.file_id
     WHERE instr(keywtree.ids, '/' || f.file_id || '/') = 0
  )
SELECT ft.keyw
  FROM keywtree AS ft
 WHERE ft.file_id = :fileid
)";

inline constexpr char KKeywordsInUseQuery[] = R"(
WITH RECURSIVE
  root_id(file_id) AS (SELECT file_id
                         FROM files
                        WHERE name = '<keywords>'),
  keywtree(file_id, keyw, sep, ids) AS (
    SELECT file_id, '', '', '/' || file_id || '/' FROM root_id
    UNION ALL
    SELECT f.file_id, keywtree.keyw || keywtree.sep || f.name, '|',
           keywtree.ids || f.file_id || '/'
      FROM files AS f
           INNER JOIN keywtree ON f.parent_id = keywtree.file_id
     WHERE instr(keywtree.ids, '/' || f.file_id || '/') = 0
  ),
  matching_items(file_id) AS (
    SELECT kw.keyw_id
      FROM keywords AS kw
           INNER JOIN files AS f ON f.file_id = kw.file_id
     WHERE (f.file_id IN (SELECT file_id FROM places)
            OR f.place_id IN (SELECT file_id FROM places))
       AND f.flags & 3 <> 0
  )
SELECT ft.file_id, ft.keyw
  FROM keywtree AS ft
 WHERE ft.file_id IN (SELECT file_id FROM matching_items
                      UNION
                      SELECT an.ancestor_id
                        FROM ancestors AS an
                             INNER JOIN matching_items AS mi ON an.file_id = mi.file_id)
   AND ft.file_id NOT IN (SELECT file_id FROM root_id)
)";

inline constexpr char KKeywordRootQuery[] = R"(
SELECT file_id
  FROM files
 WHERE name = '<keywords>'
)";

inline constexpr char KKeywordChildByNameQuery[] = R"(
SELECT f.file_id
  FROM files AS f
 WHERE f.name = :keyw_name
   AND f.parent_id = :parentid
   AND f.file_type = str2fourcc('keyw')
)";

// The keyword of the row with this file id (the argument as its id); empty when there is none
// or on error.
Keyword loadKeywordByFileId(database::Database& database, std::int32_t fileId,
                            std::error_code& error);

// The keywords assigned to shown items of a library place, with their ancestors, never the
// root; empty on error.
std::vector<Keyword> loadKeywordsInUse(database::Database& database, std::error_code& error);

// The file id of the keyword with this path (levels trimmed of blanks); the root's for a path
// without levels; 0 when there is none or on error.
std::int32_t findKeywordIdByPath(database::Database& database, const std::string& path,
                                 std::error_code& error);

using KeywordByFileIdFunction = std::function<Keyword(std::int32_t, std::error_code&)>;
using KeywordsInUseFunction = std::function<std::vector<Keyword>(std::error_code&)>;
using KeywordIdByPathFunction = std::function<std::int32_t(const std::string&, std::error_code&)>;

// Caches the query's statements; on failure the function is empty and `error` says why, else
// `error` is cleared. The function keeps the database alive.
KeywordByFileIdFunction
makeKeywordByFileIdFunction(const std::shared_ptr<database::Database>& database,
                            std::error_code& error);
KeywordsInUseFunction makeKeywordsInUseFunction(const std::shared_ptr<database::Database>& database,
                                                std::error_code& error);
KeywordIdByPathFunction
makeKeywordIdByPathFunction(const std::shared_ptr<database::Database>& database,
                            std::error_code& error);

// The pieces between "|" separators; none for an empty text, and the piece after the last "|"
// even when empty.
std::vector<std::string_view> SplitAtBar(std::string_view text);
// Each piece without blanks, tabs, carriage returns and line feeds at either end.
std::vector<std::string_view> TrimEach(std::vector<std::string_view> pieces);

} // namespace kestrun::velm_library
