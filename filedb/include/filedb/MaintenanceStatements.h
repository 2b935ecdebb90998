/*
 * Deletes rows that nothing refers to any more: keyword and ancestor rows of files that are gone,
 * unused keyword files, text values and search aggregation rows. Keyword rows of files that are
 * gone still count as references in KDeleteUnreferencedKeywordsStmt, so running
 * KDeleteDanglingKeywords first lets those keywords go too.
 */
#pragma once
// The clean-up statements that delete rows nothing refers to any more.
// Each text is its own array: the registry finds a statement by the address of its text.

inline constexpr char KDeleteDanglingKeywords[] =
    "DELETE FROM keywords  WHERE file_id NOT IN (SELECT DISTINCT file_id FROM files) ";
// A link row is deleted when either end is missing from files; each inner subquery reduces to
// "ancestor_id, or file_id, not in files".
inline constexpr char KDeleteUnreferencedAncestorEntriesStmt[] =
    "DELETE FROM ancestors  WHERE ancestor_id in (SELECT ancestor_id                          "
    "FROM ancestors                         WHERE ancestor_id NOT IN (SELECT file_id FROM "
    "files))     OR file_id IN (SELECT file_id                      FROM ancestors                 "
    "    "
    "WHERE file_id NOT IN (SELECT file_id FROM files)) ";
// Deletes keyword files below the '<keywords>' root that no keywords row assigns. It keeps
// keywords that are assigned, keywords listed in userkeywords, and every ancestor of those.
// Example: an unassigned folder 'Genre' whose child 'Rock' is assigned stays, because it is an
// ancestor of a protected keyword.
inline constexpr char KDeleteUnreferencedKeywordsStmt[] =
    "WITH all_keywords (file_id) AS (   SELECT file_id     FROM ancestors    WHERE "
    "ancestor_id IN (SELECT file_id                            FROM files                          "
    " "
    "WHERE name = '<keywords>') ), protected_keywords (keyw_id) AS (   SELECT DISTINCT "
    "keyw_id     FROM keywords    WHERE keyw_id IN all_keywords   UNION   SELECT file_id "
    "AS keyw_id     FROM userkeywords ) DELETE FROM files  WHERE file_id IN (    SELECT "
    "f.file_id      FROM files AS f     WHERE f.file_id IN all_keywords       AND EXISTS (         "
    "SELECT 1           FROM files AS f2                LEFT JOIN keywords AS kw ON "
    "kw.keyw_id = f2.file_id          WHERE kw.file_id IS NULL            AND f2.file_id = "
    "f.file_id            AND f2.file_id NOT IN (              SELECT ancestor_id                "
    "FROM ancestors               WHERE file_id IN protected_keywords              UNION           "
    "   "
    "SELECT keyw_id                FROM protected_keywords         ))) ";
// Only rows under 'string' keys count as references. An 'int' key keeps its number in value_id, so
// a value row whose id equals that number is still deleted.
inline constexpr char KDeleteUnreferencedMetadataValuesStmt[] =
    "DELETE FROM metadata_values  WHERE id IN (SELECT mv.id                 FROM "
    "metadata_values AS mv LEFT JOIN metadata AS md                          ON mv.id = "
    "md.value_id                  AND metadatakeytype(md.key) = 'string'                "
    "WHERE md.value_id IS NULL);";
inline constexpr char KSqlCleanupUnusedSearchAggregationStmt[] =
    "DELETE FROM search_aggregation  WHERE ROWID NOT IN (SELECT aggr_id FROM files)";
// The IS NOT NULL filter is needed because a single NULL aggr_id would make NOT IN unknown for
// every row, and then nothing would be deleted.
inline constexpr char KSqlDeleteUnreferencedSearchAggregationValuesStmt[] =
    "DELETE FROM search_aggregation  WHERE ROWID NOT IN (SELECT aggr_id                        "
    "FROM files                       WHERE aggr_id IS NOT NULL)";
