/*
 * The visibility statements change only the bits named by :vizflags, as (flags & ~:vizflags) |
 * :newvizflags, or a fixed mask 3, which covers KShownWhenBrowsing and KShownInListings. Each one
 * selects a starting set of rows and then all of their descendants through `ancestors`. Several of
 * them find device folders, product ids and hidden folders through the SQL function metadatakeyid,
 * which the connection must provide before these statements can be prepared. Product ids and
 * device-id values are compared as metadata_values ids, not as text. A device identifier is
 * renamed with three statements, one each for files, devices and metadata.
 */
#pragma once
// The statements on file flags, visibility, use counts, feature values and device identifiers.
// Several visibility statements leave every folder named "Kestrun Folder Info" and its contents
// alone (the common table `kfi_ids`), so that those folders keep their own visibility.
// Each text is its own array: the registry finds a statement by the address of its text.

inline constexpr char KCopyFeValuesStmt[] =
    "INSERT INTO fe_values (file_id, data, hash)   SELECT :newfileid AS file_id, data, "
    "hash     FROM fe_values    WHERE file_id = :fileid";
// Reads `ancestors` to find the subtree, so it must run while the subtree's pairs still exist.
inline constexpr char KDeleteFeValuesTreeStmt[] =
    "DELETE FROM fe_values  WHERE file_id IN (SELECT :fileid                     UNION             "
    "       "
    "SELECT file_id                      FROM ancestors                     WHERE "
    "ancestor_id = :fileid)";
inline constexpr char KFileFlagsStmt[] = "SELECT flags FROM files WHERE file_id = :fileid ";
// Stops at :limit: with a limit of 100, a count of 99 becomes 100, and a count of 100 stays
// unchanged. A missing row changes nothing.
inline constexpr char KIncreaseUseCountQuery[] =
    "UPDATE files    SET use_count = use_count + 1  WHERE file_id = :fileid   AND "
    "use_count < :limit";
// The first call finds no row, so COALESCE stores 0; each later call adds one, so after n calls
// the value is n - 1.
inline constexpr char KIncrementFeValuesUpdateCount[] =
    "INSERT OR REPLACE INTO fe_values_record (key, value) VALUES (   'update_count',   "
    "COALESCE((     SELECT value + 1       FROM fe_values_record      WHERE key = "
    "'update_count')     , 0))";
// Yields NULL when the table is empty.
inline constexpr char KMaxUseCountQuery[] = "SELECT MAX(use_count) FROM files";
// Only ORs :vizflags in and never clears a bit. It covers rows carrying device-folder or
// device-folder-equivalent metadata, and their descendants, but skips every "Kestrun Folder Info"
// folder and its contents.
inline constexpr char KResetAllDeviceFolderVisibilityFlagsStmt[] =
    "WITH kfi_ids AS (      SELECT file_id FROM files     WHERE name = 'Kestrun Folder "
    "Info' AND file_kind & 0x300 <> 0), device_folders AS (      SELECT md.file_id, "
    "mv.value AS device_id        FROM metadata AS md             JOIN metadata_values AS "
    "mv ON mv.id = md.value_id       WHERE md.key IN (metadatakeyid('device-folder'),              "
    "          "
    "metadatakeyid('device-folder-equivalent'))) UPDATE files    SET flags = flags | "
    ":vizflags  WHERE file_id IN (SELECT file_id FROM device_folders                    "
    "UNION                    SELECT file_id FROM ancestors                     WHERE "
    "ancestor_id IN (SELECT file_id FROM device_folders))   AND file_id NOT IN (SELECT "
    "file_id FROM kfi_ids                       UNION                       SELECT file_id "
    "FROM ancestors                        WHERE ancestor_id IN (SELECT file_id FROM "
    "kfi_ids))";
// Clears KUnusedMark (8) on :fileid and every row below it.
inline constexpr char KResetUnusedFilesMarkForTreeStmt[] =
    "UPDATE files    SET flags = flags & ~8  WHERE file_id IN (SELECT :fileid                     "
    "UNION                    SELECT file_id                      FROM ancestors                   "
    "  "
    "WHERE ancestor_id = :fileid)";
// Takes no product id: it ORs :vizflags into every device preset whose device has any
// patch-product-ids metadata. file_kind must equal 0x020 exactly rather than merely containing
// that bit, and the preset's place must have folder kind 0 or 6.
inline constexpr char KResetVisibilityForPresetsOfDevicesByProductIdStmt[] =
    "WITH product_devices AS (      SELECT f.device_id, md.value_id AS product_id        "
    "FROM files AS f             JOIN metadata AS md ON md.file_id = f.file_id       WHERE "
    "f.file_type = 1802465325         AND md.key = metadatakeyid('patch-product-ids')) "
    "UPDATE files    SET flags = flags | :vizflags  WHERE file_id IN (       SELECT "
    "f.file_id FROM files AS f              JOIN places AS p ON p.file_id = f.place_id        "
    "WHERE f.file_kind = 0x020          AND p.folder_kind IN (0, 6)          AND "
    "f.device_id IN (SELECT device_id FROM product_devices))";
// Narrows the device folders to those whose device-folder value equals the text :deviceid, then
// rewrites the :vizflags bits of those folders and their contents.
inline constexpr char KSetDeviceFolderVisibilityFlagsForFilesStmt[] =
    "WITH kfi_ids AS (      SELECT file_id FROM files     WHERE name = 'Kestrun Folder "
    "Info' AND file_kind & 0x300 <> 0), device_folders AS (      SELECT md.file_id, "
    "mv.value AS device_id        FROM metadata AS md             JOIN metadata_values AS "
    "mv ON mv.id = md.value_id       WHERE md.key IN (metadatakeyid('device-folder'),              "
    "          "
    "metadatakeyid('device-folder-equivalent'))), matching_folders AS (      SELECT "
    "file_id FROM device_folders WHERE device_id = :deviceid) UPDATE files    SET flags = "
    "(flags & ~:vizflags) | :newvizflags  WHERE file_id IN (SELECT file_id FROM "
    "matching_folders                    UNION                    SELECT file_id FROM "
    "ancestors                     WHERE ancestor_id IN (SELECT file_id FROM "
    "matching_folders))   AND file_id NOT IN (SELECT file_id FROM kfi_ids                       "
    "UNION                       SELECT file_id FROM ancestors                        "
    "WHERE ancestor_id IN (SELECT file_id FROM kfi_ids))";
inline constexpr char KSetModDateStmt[] =
    "UPDATE files    SET mod_date = :moddate  WHERE file_id = :fileid";
inline constexpr char KSetUseCountQuery[] =
    "UPDATE files    SET use_count = :newusecount  WHERE file_id = :fileid ";
// Unlike the other kfi_ids, this one does not require file_kind to be a folder, so any row with
// that name counts, together with its descendants.
inline constexpr char KSetVisibilityFlagsForKestrunFolderInfoRecursively[] =
    "WITH kfi_ids AS (      SELECT file_id FROM files WHERE name = 'Kestrun Folder Info') "
    "UPDATE files    SET flags = (flags & ~:vizflags) | :newvizflags  WHERE file_id IN (      "
    "SELECT file_id FROM kfi_ids       UNION      SELECT file_id FROM ancestors WHERE "
    "ancestor_id IN (             SELECT file_id FROM kfi_ids)) ";
inline constexpr char KSetVisibilityFlagsForAllFilesStmt[] =
    "UPDATE files    SET flags = (flags & ~:vizflags) | :newvizflags ";
inline constexpr char KSetVisibilityFlagsForFileStmt[] =
    "UPDATE files    SET flags = (flags & ~:vizflags) | :newvizflags  WHERE file_id = "
    ":fileid ";
// Covers :folderid and its subtree, skipping any "Kestrun Folder Info" folder inside it along with
// that folder's contents.
inline constexpr char KSetVisibilityFlagsForFilesStmt[] =
    "WITH kfi_ids AS (      SELECT file_id FROM files     WHERE name = 'Kestrun Folder "
    "Info' AND file_kind & 0x300 <> 0) UPDATE files    SET flags = (flags & ~:vizflags) | "
    ":newvizflags  WHERE file_id IN (SELECT file_id FROM ancestors WHERE ancestor_id = "
    ":folderid                    UNION                    SELECT :folderid)   AND file_id "
    "NOT IN (SELECT file_id FROM kfi_ids                       UNION                       "
    "SELECT file_id FROM ancestors                        WHERE ancestor_id IN (SELECT "
    "file_id FROM kfi_ids))";
// The same rewrite with no exception for "Kestrun Folder Info" folders.
inline constexpr char KSetVisibilityFlagsForFilesUnconditionallyStmt[] =
    "UPDATE files    SET flags = (flags & ~:vizflags) | :newvizflags   WHERE file_id IN "
    "(SELECT file_id FROM ancestors WHERE ancestor_id = :folderid                     "
    "UNION                     SELECT :folderid) ";
// A foreign device has product ids, none of which equals :productid. For example, if device A
// lists ids 5 and 8 and device B lists 9, then :productid 8 leaves only B foreign. The device
// folders of foreign devices and their contents get both visibility bits replaced by :newvizflags,
// with the "Kestrun Folder Info" exception applied.
inline constexpr char KSetVisibilityForDeviceFoldersByProductIdStmt[] =
    "WITH kfi_ids AS (      SELECT file_id FROM files     WHERE name = 'Kestrun Folder "
    "Info' AND file_kind & 0x300 <> 0), device_folders AS (      SELECT md.file_id, "
    "mv.value AS device_id        FROM metadata AS md             JOIN metadata_values AS "
    "mv ON mv.id = md.value_id       WHERE md.key IN (metadatakeyid('device-folder'),              "
    "          "
    "metadatakeyid('device-folder-equivalent'))), product_devices AS (      SELECT "
    "f.device_id, md.value_id AS product_id        FROM files AS f             JOIN "
    "metadata AS md ON md.file_id = f.file_id       WHERE f.file_type = 1802465325         "
    "AND md.key = metadatakeyid('patch-product-ids')), foreign_devices AS (      SELECT "
    "DISTINCT device_id FROM product_devices       WHERE device_id NOT IN (SELECT "
    "device_id FROM product_devices                                WHERE product_id = "
    ":productid)), o4v_device_folders_with_foreign_product_id AS (      SELECT file_id "
    "FROM device_folders       WHERE device_id IN (SELECT device_id FROM foreign_devices)) "
    "UPDATE files    SET flags = (flags & ~3) | :newvizflags  WHERE file_id IN (SELECT "
    "file_id FROM o4v_device_folders_with_foreign_product_id                    UNION              "
    "      "
    "SELECT file_id FROM ancestors                     WHERE ancestor_id IN (SELECT "
    "file_id                                             FROM "
    "o4v_device_folders_with_foreign_product_id))   AND file_id NOT IN (SELECT file_id "
    "FROM kfi_ids                       UNION                       SELECT file_id FROM "
    "ancestors                        WHERE ancestor_id IN (SELECT file_id FROM kfi_ids))";
// Uses the same foreign devices as above, but applies them to device presets, with the same exact
// file_kind and folder-kind rules as KResetVisibilityForPresetsOfDevicesByProductIdStmt.
inline constexpr char KSetVisibilityForPresetsOfDevicesByProductIdStmt[] =
    "WITH product_devices AS (      SELECT f.device_id, md.value_id AS product_id        "
    "FROM files AS f             JOIN metadata AS md ON md.file_id = f.file_id       WHERE "
    "f.file_type = 1802465325         AND md.key = metadatakeyid('patch-product-ids')), "
    "foreign_devices AS (      SELECT DISTINCT device_id FROM product_devices       WHERE "
    "device_id NOT IN (SELECT device_id FROM product_devices                                "
    "WHERE product_id = :productid)) UPDATE files    SET flags = (flags & ~3) | :vizflags  "
    "WHERE file_id IN (       SELECT f.file_id FROM files AS f              JOIN places AS "
    "p ON p.file_id = f.place_id        WHERE f.file_kind = 0x020          AND "
    "p.folder_kind IN (0, 6)          AND f.device_id IN (SELECT device_id FROM "
    "foreign_devices))";
// Folders whose folder-hidden-in-browse metadata has value_id 1, together with their contents, end
// up showing only in listings. For example, flags 1027 becomes 1026.
inline constexpr char KSetVisibilityForUnbrowsableFoldersStmt[] =
    "WITH kfi_ids AS (      SELECT file_id FROM files     WHERE name = 'Kestrun Folder "
    "Info' AND file_kind & 0x300 <> 0), hidden_ids AS (      SELECT file_id FROM metadata       "
    "WHERE key = metadatakeyid('folder-hidden-in-browse')         AND value_id = 1) UPDATE "
    "files    SET flags = (flags & ~3) | 2  WHERE file_id IN (SELECT file_id FROM "
    "hidden_ids                    UNION                    SELECT file_id FROM ancestors          "
    "           "
    "WHERE ancestor_id IN (SELECT file_id FROM hidden_ids))   AND file_id NOT IN (SELECT "
    "file_id FROM kfi_ids                       UNION                       SELECT file_id "
    "FROM ancestors                        WHERE ancestor_id IN (SELECT file_id FROM "
    "kfi_ids))";
// Renaming a device id takes this statement together with the next two, so that files, devices and
// metadata stay in step.
inline constexpr char KUpdateDeviceIdInFilesStmt[] =
    "UPDATE files    SET device_id = :newdeviceid  WHERE device_id = :olddeviceid";
// dev_identifier has a unique index, so this update fails when :newdeviceid already has a row.
inline constexpr char KUpdateDeviceIdInDevicesStmt[] =
    "UPDATE devices    SET dev_identifier = :newdeviceid  WHERE dev_identifier = "
    ":olddeviceid";
// Both parameters are metadata_values ids; only the device-id and cont-device-id keys are
// rewritten.
inline constexpr char KUpdateDeviceIdValueIdInMetadataStmt[] =
    "UPDATE metadata    SET value_id = :newvalueid  WHERE value_id = :oldvalueid    AND "
    "key IN (metadatakeyid('device-id'), metadatakeyid('cont-device-id'))";
// Derives KHasFeatureValues (1024) from whether any fe_values row exists for the file, so it
// belongs after every change to that file's values.
inline constexpr char KUpdateHasFeaturesFlagForFileStmt[] =
    " UPDATE files  SET flags = CASE      WHEN EXISTS (SELECT * FROM fe_values AS fv WHERE "
    "fv.file_id = :fileid) THEN          flags | 1024      ELSE          flags & ~1024      "
    "END  WHERE file_id = :fileid";
inline constexpr char KUseCountQuery[] = "SELECT use_count   FROM files  WHERE file_id = :fileid";

// Replacing a device identifier by one that already has its own row: the links move to that row
// (the links table ignores duplicates), then the old links and the old row go. Prepared when
// needed, not registered.
inline constexpr char KMoveFileDevicesToDeviceSql[] =
    "INSERT INTO file_devices (file_id, devices_id)   SELECT file_id, :newdevicesid     FROM "
    "file_devices    WHERE devices_id = :olddevicesid";
// Runs after the copy above; done the other way round, there would be no links left to copy.
inline constexpr char KDeleteFileDevicesOfDeviceSql[] =
    "DELETE FROM file_devices WHERE devices_id = :olddevicesid";
inline constexpr char KDeleteDeviceSql[] = "DELETE FROM devices WHERE id = :olddevicesid";
// Returns at most one id, because of the unique index on dev_identifier.
inline constexpr char KFindDeviceSql[] =
    "SELECT id FROM devices WHERE dev_identifier = :identifier";
