#pragma once
// The statements of the matching-files component: the shown children of a folder (:fileid) that
// fit a hot-swap target, as standard file rows. A child fits by itself or through a shown
// descendant. :devicetype is the display name of a device type ("Instrument"...), compared with
// the 'device-type' metadata values; :filekind is a mask of file_kind bits. In the search forms a
// child found only through a descendant comes with direct_match 0.
//
// The device-type test and the drum-group exclusion come in two forms: by joining the metadata
// values, or by the id of the first value row that holds the text (when no row holds it, that
// test matches nothing and that part of the exclusion excludes nothing).

#include <filedb/CrateStatements.h>
#include <filedb/FileSelectList.h>
#include <filedb/LabelSqlBlocks.h>

// clang-format off

// The shown children.
#define KESTRUN_SQL_MF_CHILDREN "f.parent_id = :fileid AND f.flags & 2 = 2"
#define KESTRUN_SQL_MF_SEARCH(a) KESTRUN_SQL_CRATE_SEARCH(a)
// The parent of `a` matches the search text.
#define KESTRUN_SQL_MF_PARENT_SEARCH(a) \
    a ".parent_id IN (SELECT pp.file_id FROM files AS pp WHERE " KESTRUN_SQL_MF_SEARCH("pp") ")"
#define KESTRUN_SQL_MF_KIND(a) a ".file_kind & :filekind <> 0"
#define KESTRUN_SQL_MF_DEVICE_TYPE(a) \
    "EXISTS (SELECT 1 FROM metadata AS dm JOIN metadata_values AS dv ON dv.id = dm.value_id " \
    "WHERE dm.file_id = " a ".file_id AND dm.key = metadatakeyid('device-type') AND " \
    "dv.value = :devicetype)"
#define KESTRUN_SQL_MF_DEVICE_TYPE_BY_ID(a) \
    "EXISTS (SELECT 1 FROM metadata AS dm WHERE dm.file_id = " a ".file_id AND dm.key = " \
    "metadatakeyid('device-type') AND dm.value_id = (SELECT dv.id FROM metadata_values AS dv " \
    "WHERE dv.value = :devicetype ORDER BY dv.id LIMIT 1))"
// Neither a drum kit ('type' "Thumpkit") nor in the drum group's device folder.
#define KESTRUN_SQL_MF_NO_DRUM_GROUP(a) \
    "NOT EXISTS (SELECT 1 FROM metadata AS nm JOIN metadata_values AS nv ON nv.id = " \
    "nm.value_id WHERE nm.file_id = " a ".file_id AND ((nm.key = metadatakeyid('type') AND " \
    "nv.value = 'Thumpkit') OR (nm.key = metadatakeyid('device-folder') AND nv.value = " \
    "'device:kestrun:instr:DrumGroupDevice')))"
#define KESTRUN_SQL_MF_NO_DRUM_GROUP_BY_ID(a) \
    "NOT EXISTS (SELECT 1 FROM metadata AS nm WHERE nm.file_id = " a ".file_id AND ((nm.key = " \
    "metadatakeyid('type') AND nm.value_id = (SELECT nv.id FROM metadata_values AS nv WHERE " \
    "nv.value = 'Thumpkit' ORDER BY nv.id LIMIT 1)) OR (nm.key = metadatakeyid('device-folder') " \
    "AND nm.value_id = (SELECT nv.id FROM metadata_values AS nv WHERE nv.value = " \
    "'device:kestrun:instr:DrumGroupDevice' ORDER BY nv.id LIMIT 1))))"
// Some shown descendant f2 of the child fulfils the condition; the walk goes through the child's
// descendants, by the ancestor index where INDEXED is given.
#define KESTRUN_SQL_MF_DESCENDANT_WALK(index, condition) \
    "EXISTS (SELECT 1 FROM ancestors AS an " index "JOIN files AS f2 ON f2.file_id = an.file_id " \
    "WHERE an.ancestor_id = f.file_id AND f2.flags & 2 = 2 AND " condition ")"
#define KESTRUN_SQL_MF_HAS_DESCENDANT(condition) KESTRUN_SQL_MF_DESCENDANT_WALK("", condition)
#define KESTRUN_SQL_MF_HAS_DESCENDANT_INDEXED(condition) \
    KESTRUN_SQL_MF_DESCENDANT_WALK("INDEXED BY ancestors_ancestor_id ", condition)
// The child is an ancestor of some shown file f2 that fulfils the condition; starts from the
// files that fulfil it (the matching rows of a search).
#define KESTRUN_SQL_MF_ANCESTOR_OF(condition) \
    "f.file_id IN (SELECT an.ancestor_id FROM files AS f2 JOIN ancestors AS an ON an.file_id = " \
    "f2.file_id WHERE f2.flags & 2 = 2 AND " condition ")"
#define KESTRUN_SQL_MF_FOLDER(a) a ".file_kind & 0x300 <> 0"

inline constexpr char KAllChildrenHotSwapByDeviceTypeAndSearchQuery[] =
    KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_SEARCH("f") " AND (" KESTRUN_SQL_MF_DEVICE_TYPE("f")
    " OR " KESTRUN_SQL_MF_HAS_DESCENDANT(KESTRUN_SQL_MF_DEVICE_TYPE("f2")) ")"
    " UNION ALL "
    KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_ANCESTOR_OF(KESTRUN_SQL_MF_DEVICE_TYPE("f2") " AND ("
        KESTRUN_SQL_MF_SEARCH("f2") " OR " KESTRUN_SQL_MF_PARENT_SEARCH("f2") ")")
    KESTRUN_SQL_GROUPED_END;

inline constexpr char KAllChildrenHotSwapByDeviceTypeQuery[] =
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_DEVICE_TYPE("f")
    " UNION "
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_HAS_DESCENDANT_INDEXED(KESTRUN_SQL_MF_DEVICE_TYPE("f2"));

inline constexpr char KAllChildrenHotSwapByFileTypeAndSearchQuery[] =
    KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_SEARCH("f") " AND " KESTRUN_SQL_MF_KIND("f")
    " UNION ALL "
    KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_SEARCH("f") " AND " KESTRUN_SQL_MF_FOLDER("f")
    " AND " KESTRUN_SQL_MF_HAS_DESCENDANT(KESTRUN_SQL_MF_KIND("f2"))
    " UNION ALL "
    KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND (" KESTRUN_SQL_MF_ANCESTOR_OF(KESTRUN_SQL_MF_SEARCH("f2") " AND " KESTRUN_SQL_MF_KIND("f2"))
    " OR f.file_id IN (SELECT af.ancestor_id FROM files AS f3 JOIN ancestors AS af ON "
    "af.file_id = f3.file_id WHERE " KESTRUN_SQL_MF_SEARCH("f3") " AND " KESTRUN_SQL_MF_FOLDER("f3")
    " AND EXISTS (SELECT 1 FROM ancestors AS ad JOIN files AS d ON d.file_id = ad.file_id WHERE "
    "ad.ancestor_id = f3.file_id AND d.flags & 2 = 2 AND " KESTRUN_SQL_MF_KIND("d") ")))"
    KESTRUN_SQL_GROUPED_END;

inline constexpr char KAllChildrenHotSwapByFileTypeQuery[] =
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_KIND("f")
    " UNION "
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_HAS_DESCENDANT(KESTRUN_SQL_MF_KIND("f2"));

inline constexpr char KAllChildrenHotSwapChainInRackAndSearchQuery[] =
    KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_SEARCH("f") " AND (" KESTRUN_SQL_MF_DEVICE_TYPE("f")
    " OR " KESTRUN_SQL_MF_KIND("f") ") AND " KESTRUN_SQL_MF_NO_DRUM_GROUP("f")
    " UNION ALL "
    KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_HAS_DESCENDANT_INDEXED(KESTRUN_SQL_MF_SEARCH("f2") " AND ("
        KESTRUN_SQL_MF_DEVICE_TYPE("f2") " OR " KESTRUN_SQL_MF_KIND("f2") ") AND "
        KESTRUN_SQL_MF_NO_DRUM_GROUP("f2"))
    KESTRUN_SQL_GROUPED_END;

inline constexpr char KAllChildrenHotSwapChainInRackQuery[] =
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND (" KESTRUN_SQL_MF_DEVICE_TYPE_BY_ID("f") " OR " KESTRUN_SQL_MF_KIND("f") ") AND "
    KESTRUN_SQL_MF_NO_DRUM_GROUP_BY_ID("f")
    " UNION "
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_HAS_DESCENDANT("(" KESTRUN_SQL_MF_DEVICE_TYPE_BY_ID("f2") " OR "
        KESTRUN_SQL_MF_KIND("f2") ") AND " KESTRUN_SQL_MF_NO_DRUM_GROUP_BY_ID("f2"));

inline constexpr char KAllChildrenHotSwapInstrumentAndSearchQuery[] =
    KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_SEARCH("f") " AND (" KESTRUN_SQL_MF_DEVICE_TYPE("f")
    " OR " KESTRUN_SQL_MF_KIND("f") " OR " KESTRUN_SQL_MF_HAS_DESCENDANT("("
        KESTRUN_SQL_MF_DEVICE_TYPE("f2") " OR " KESTRUN_SQL_MF_KIND("f2") ")") ")"
    " UNION ALL "
    KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_ANCESTOR_OF("(" KESTRUN_SQL_MF_DEVICE_TYPE("f2") " OR "
        KESTRUN_SQL_MF_KIND("f2") ") AND (" KESTRUN_SQL_MF_SEARCH("f2") " OR "
        KESTRUN_SQL_MF_PARENT_SEARCH("f2") ")")
    KESTRUN_SQL_GROUPED_END;

inline constexpr char KAllChildrenHotSwapInstrumentQuery[] =
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND (" KESTRUN_SQL_MF_DEVICE_TYPE_BY_ID("f") " OR " KESTRUN_SQL_MF_KIND("f") ")"
    " UNION "
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_HAS_DESCENDANT_INDEXED("(" KESTRUN_SQL_MF_DEVICE_TYPE_BY_ID("f2")
        " OR " KESTRUN_SQL_MF_KIND("f2") ")");

inline constexpr char KAllChildrenSearchQuery[] =
    KESTRUN_SQL_GROUPED_BEGIN
    KESTRUN_SQL_BRANCH_SELECT_LIST("1") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_SEARCH("f") " AND " KESTRUN_SQL_MF_KIND("f")
    " UNION ALL "
    KESTRUN_SQL_BRANCH_SELECT_LIST("0") " FROM files AS f WHERE " KESTRUN_SQL_MF_CHILDREN
    " AND " KESTRUN_SQL_MF_HAS_DESCENDANT_INDEXED(KESTRUN_SQL_MF_SEARCH("f2") " AND "
        KESTRUN_SQL_MF_KIND("f2"))
    KESTRUN_SQL_GROUPED_END;

inline constexpr char KAllChildrenWithFileDataQuery[] =
    KESTRUN_FILE_SELECT_LIST "   FROM files AS f WHERE f.parent_id = :fileid   AND f.flags & 2 = 2 "
    "   AND f.file_kind & :filekind <> 0";

// clang-format on
