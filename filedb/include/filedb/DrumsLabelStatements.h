#pragma once
// The statements of the drums label: the drum-group presets, the bare drum-group device of the
// core library, and the "Drum Hits" virtual folders with the instruments and samples that their
// category folders hold.

#include <filedb/LabelSqlBlocks.h>

// clang-format off

#define KESTRUN_SQL_DRUM_GROUP_DEVICE_ID "'device:kestrun:instr:DrumGroupDevice'"

// The row has the value (an SQL expression) among its values of the metadata key.
#define KESTRUN_SQL_HAS_METADATA_VALUE(a, key, value) \
    "EXISTS (SELECT 1 FROM metadata AS hm JOIN metadata_values AS hv ON hv.id = hm.value_id " \
    "WHERE hm.file_id = " a ".file_id AND hm.key = metadatakeyid('" key "') " \
    "AND hv.value = " value ")"

// A folder or device folder named by a virtual folder of the group.
#define KESTRUN_SQL_CATEGORY_FOLDER(a) \
    a ".file_kind & 0x300 <> 0 AND " KESTRUN_SQL_VFOLDER_MATCH(a, ":groupid")
#define KESTRUN_SQL_NAMED_CATEGORY_FOLDER(a) \
    a ".file_kind & 0x300 <> 0 AND " \
    KESTRUN_SQL_NAMED_VFOLDER_MATCH(a, ":groupid", ":vfoldername")

#define KESTRUN_SQL_ALL_THUMP_KITS \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE f.file_type = str2fourcc('kdg-') " \
    "AND " KESTRUN_SQL_VISIBLE("f") " " \
    "AND " KESTRUN_SQL_HAS_METADATA_VALUE("f", "cont-device-id", \
        KESTRUN_SQL_DRUM_GROUP_DEVICE_ID) " " \
    "AND " KESTRUN_SQL_IN_PLACES_OF_KINDS("f", KESTRUN_SQL_LIBRARY_KINDS)

#define KESTRUN_SQL_BARE_THUMP_KIT \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f " \
    "WHERE " KESTRUN_SQL_HAS_METADATA_VALUE("f", "device-folder", \
        KESTRUN_SQL_DRUM_GROUP_DEVICE_ID) " " \
    "AND " KESTRUN_SQL_IN_PLACES_OF_KINDS("f", KESTRUN_SQL_CORE_KINDS)

// A visible file of an audio kind in a category folder p of the group below the library.
#define KESTRUN_SQL_AUDIO_IN_CATEGORY \
    "SELECT 1 FROM files AS f1 JOIN files AS p ON p.file_id = f1.parent_id " \
    "WHERE " KESTRUN_SQL_VISIBLE("f1") " AND f1.file_kind & :audiofilekind <> 0 " \
    "AND " KESTRUN_SQL_CATEGORY_FOLDER("p") " AND " KESTRUN_SQL_BELOW_LIBRARY_EXISTS("p")
#define KESTRUN_SQL_HAS_MATCHING_CHILD(a) \
    "EXISTS (SELECT 1 FROM files AS mc WHERE mc.parent_id = " a ".file_id " \
    "AND " KESTRUN_SQL_SEARCH_MATCH("mc") ")"

// An entry of the virtual folder vf: a visible child f of a visible folder that a pattern of vf
// names and whose place is of the library kinds (or below one), where f is a device of the
// instrument group, a device preset of an instrument, or a file of an audio kind.
#define KESTRUN_SQL_VFOLDER_ENTRY(extra) \
    "EXISTS (SELECT 1 FROM vfolder_patterns AS vp " \
    "JOIN files AS parentf ON parentf.name = vp.name " \
    "JOIN files AS f ON f.parent_id = parentf.file_id " \
    "WHERE vp.vfolder_id = vf.vfolder_id AND " KESTRUN_SQL_VISIBLE("parentf") " " \
    "AND " KESTRUN_SQL_IN_PLACES_OF_KINDS("parentf", KESTRUN_SQL_LIBRARY_KINDS) " " \
    "AND " KESTRUN_SQL_VISIBLE("f") " " \
    "AND (" KESTRUN_SQL_HAS_METADATA_VALUE("f", "device-name", ":devicename") " " \
    "OR (f.file_type = :kdvfileid " \
    "AND " KESTRUN_SQL_HAS_METADATA_VALUE("f", "device-type", ":devicetype") ") " \
    "OR f.file_kind & :audiofilekind <> 0)" extra ")"

#define KESTRUN_SQL_SAMPLES_IN_FOLDER \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f JOIN files AS p ON p.file_id = f.parent_id " \
    "JOIN ancestors AS la ON la.file_id = f.file_id " \
    "WHERE f.file_kind & :audiofilekind <> 0 AND " KESTRUN_SQL_VISIBLE("p") " " \
    "AND " KESTRUN_SQL_NAMED_CATEGORY_FOLDER("p") " " \
    "AND la.ancestor_id IN (SELECT pl.file_id FROM places AS pl " \
    "WHERE pl.folder_kind IN " KESTRUN_SQL_LIBRARY_KINDS ")"

// The children of a visible category folder of the group named :vfoldername that are sounds of
// an audio kind, device presets of an instrument, or (not being folders) devices of the instrument
// group, each once, below the library.
#define KESTRUN_SQL_FILES_IN_VFOLDER \
    KESTRUN_FILE_SELECT_LIST " FROM files AS f JOIN files AS p ON p.file_id = f.parent_id " \
    "WHERE " KESTRUN_SQL_VISIBLE("p") " AND " KESTRUN_SQL_NAMED_CATEGORY_FOLDER("p") " " \
    "AND (f.file_kind & :audiofilekind <> 0 " \
    "OR (f.file_type = :kdvfileid " \
    "AND " KESTRUN_SQL_HAS_METADATA_VALUE("f", "device-type", ":devicetype") ") " \
    "OR (f.file_kind & 0x300 = 0 " \
    "AND " KESTRUN_SQL_HAS_METADATA_VALUE("f", "device-name", ":devicename") ")) " \
    "AND " KESTRUN_SQL_BELOW_LIBRARY_EXISTS("f")

// The names of virtual folders (of any group) with a pattern naming a category folder p of the
// group below the library that holds a visible file of an audio kind.
#define KESTRUN_SQL_VFOLDERS_FOR_SAMPLES(condition) \
    "SELECT DISTINCT vf.name FROM vfolders AS vf " \
    "JOIN vfolder_patterns AS vpn ON vpn.vfolder_id = vf.vfolder_id " \
    "JOIN files AS p ON p.name = vpn.name " \
    "WHERE " KESTRUN_SQL_CATEGORY_FOLDER("p") " AND " KESTRUN_SQL_BELOW_LIBRARY_EXISTS("p") " " \
    "AND EXISTS (SELECT 1 FROM files AS s WHERE s.parent_id = p.file_id " \
    "AND " KESTRUN_SQL_VISIBLE("s") " AND s.file_kind & :audiofilekind <> 0) AND " condition

#define KESTRUN_SQL_VFOLDERS_WITH_ENTRY(extra) \
    "SELECT DISTINCT vf.name FROM vfolders AS vf WHERE vf.group_id = :groupid " \
    "AND " KESTRUN_SQL_VFOLDER_ENTRY(extra)

inline constexpr char KAllThumpKitsQuery[] = KESTRUN_SQL_ALL_THUMP_KITS;
inline constexpr char KAllThumpKits_FilterSearchQuery[] =
    KESTRUN_SQL_ALL_THUMP_KITS " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KBareThumpKitFromCoreLibraryQuery[] = KESTRUN_SQL_BARE_THUMP_KIT;
inline constexpr char KBareThumpKitFromCoreLibraryWithSearchQuery[] =
    KESTRUN_SQL_BARE_THUMP_KIT " AND " KESTRUN_SQL_SEARCH_MATCH_UNINDEXED("f");
inline constexpr char KDoVirtualFoldersExistForAudioFilesQuery[] =
    "SELECT 1 WHERE EXISTS (" KESTRUN_SQL_AUDIO_IN_CATEGORY ")";
inline constexpr char KDoVirtualFoldersExistForAudioFilesWithSearchQuery[] =
    "SELECT 1 WHERE EXISTS (" KESTRUN_SQL_AUDIO_IN_CATEGORY
    " AND " KESTRUN_SQL_HAS_MATCHING_CHILD("p") ")";
inline constexpr char KDoVirtualFoldersExistQuery[] =
    "SELECT 1 WHERE EXISTS (SELECT 1 FROM vfolders AS vf WHERE vf.group_id = :groupid "
    "AND " KESTRUN_SQL_VFOLDER_ENTRY("") ")";
inline constexpr char KDoVirtualFoldersExistWithSearchQuery[] =
    "SELECT 1 WHERE EXISTS (SELECT 1 FROM vfolders AS vf WHERE vf.group_id = :groupid "
    "AND " KESTRUN_SQL_VFOLDER_ENTRY(" AND " KESTRUN_SQL_SEARCH_MATCH_UNINDEXED("f")) ")";
inline constexpr char KFindFilesInFolderForHotSwapSamplesQuery[] = KESTRUN_SQL_SAMPLES_IN_FOLDER;
inline constexpr char KFindFilesInFolderForHotSwapSamplesWithSearchQuery[] =
    KESTRUN_SQL_SAMPLES_IN_FOLDER " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KFindFilesInVirtualFolderQuery[] = KESTRUN_SQL_FILES_IN_VFOLDER;
inline constexpr char KFindFilesInVirtualFolderWithSearchQuery[] =
    KESTRUN_SQL_FILES_IN_VFOLDER " AND " KESTRUN_SQL_SEARCH_MATCH("f");
inline constexpr char KFindVirtualFoldersForSamplesQuery[] =
    KESTRUN_SQL_VFOLDERS_FOR_SAMPLES("EXISTS (SELECT 1 FROM files AS anyc "
                                     "WHERE anyc.parent_id = p.file_id)");
inline constexpr char KFindVirtualFoldersForSamplesWithSearchQuery[] =
    KESTRUN_SQL_VFOLDERS_FOR_SAMPLES(KESTRUN_SQL_HAS_MATCHING_CHILD("p"));
inline constexpr char KFindVirtualFoldersQuery[] = KESTRUN_SQL_VFOLDERS_WITH_ENTRY("");
inline constexpr char KFindVirtualFoldersWithSearchQuery[] =
    KESTRUN_SQL_VFOLDERS_WITH_ENTRY(" AND " KESTRUN_SQL_SEARCH_MATCH_UNINDEXED("f"));

// clang-format on
