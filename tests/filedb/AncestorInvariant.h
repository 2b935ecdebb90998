#pragma once
// The invariant of the ancestor pairs: they equal a recursive walk of parent_id, and no row is
// paired with itself or with 0.

namespace filedb_test {

// Pairs that are in one set and not in the other, plus pairs of a row with itself or with 0.
inline constexpr char KAncestorMismatchSql[] =
    "WITH RECURSIVE walk(file_id, ancestor_id) AS ("
    "  SELECT file_id, parent_id FROM files WHERE parent_id <> 0"
    "  UNION SELECT w.file_id, f.parent_id FROM walk AS w JOIN files AS f"
    "         ON f.file_id = w.ancestor_id WHERE f.parent_id <> 0) "
    "SELECT (SELECT count(*) FROM (SELECT file_id, ancestor_id FROM ancestors"
    "                              EXCEPT SELECT file_id, ancestor_id FROM walk))"
    "     + (SELECT count(*) FROM (SELECT file_id, ancestor_id FROM walk"
    "                              EXCEPT SELECT file_id, ancestor_id FROM ancestors))"
    "     + (SELECT count(*) FROM ancestors WHERE file_id = ancestor_id OR ancestor_id = 0"
    "                                          OR file_id = 0)";

} // namespace filedb_test
