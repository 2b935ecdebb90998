/*
 * Holds the SQL of each schema step as text constants, grouped under the pair of versions they
 * lead between. A step may consist of several constants. Many texts hold several statements split
 * by semicolons, so they need a runner that executes each statement in turn, as sqlite3_exec does,
 * rather than one prepared statement. Texts with :ts, :newdevicetypeval, :processor or :keywid
 * need their values bound first. str2fourcc, fourcc2str, metadatakeyid, map_filetype_to_filekind
 * and KestrunTokenizer are not part of SQLite, so they must be registered on the connection before
 * the steps that use them run. Rebuild texts copy every column by name, so a column missing from
 * the old table makes the INSERT fail and stops that step.
 */
#pragma once
// The SQL of the schema migration steps, from version 19 to 1218. SQLite keeps every CREATE text
// in the file, so each text is exactly what older builds ran. A rebuild creates the new table
// under a temporary name, copies the rows, drops the old table (and with it its indexes), renames
// the new one and creates the indexes again.

// 19 to 20
inline constexpr char KMigrate19To20Sql[] =
    "CREATE INDEX files_parent_name_id ON files (parent_id, name); ";

// 20 to 21
inline constexpr char KMigrate20To21Sql[] =
    "ALTER TABLE files   ADD COLUMN flags INTEGER DEFAULT 3; ";

// 21 to 22: documents without any metadata are read again by the next scan.
inline constexpr char KMigrate21To22Sql[] =
    "UPDATE files SET scanner_version = 0  WHERE file_id IN (SELECT f.file_id FROM files AS f      "
    "                               LEFT JOIN metadata AS md ON f.file_id = md.file_id             "
    "        WHERE f.file_type in (1802924845, 1802920749, 1801942573,                             "
    "              1801745965, 1801742125)                       AND md.file_id is NULL) ";

// 22 to 23: the full-text table is created anew, empty.
inline constexpr char KMigrate22To23Sql[] =
    "DROP TABLE search_aggregation; "
    "CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, tokenize=KestrunTokenizer, "
    "prefix=\"2,4,6\")";
// The rowids of the new full-text table start again from 1, so the files' old links would point
// at other files' rows: every file is left without a search row and is indexed again.
inline constexpr char KMigrate22To23ResetSearchLinksSql[] =
    "UPDATE files SET aggr_id = NULL, md_version = 0";

// 23 to 24
inline constexpr char KMigrate23To24PlaceIndexSql[] =
    "CREATE INDEX files_place_id_file_type_flags ON files (place_id, file_type, flags)";
// The index on parent_id alone and the one on name alone are replaced. files_parent_name_id leads
// with parent_id, so it still serves lookups by parent, and the new (name, file_type) index serves
// lookups by name alone as well as by both. DROP INDEX without IF EXISTS stops the step if either
// index is missing, so this step needs a schema that still has both.
inline constexpr char KMigrate23To24NameIndexSql[] =
    "DROP INDEX files_parent_id;DROP INDEX files_name;CREATE INDEX files_name_filetype ON files "
    "(name, file_type)";

// 24 to 25
inline constexpr char KMigrate24To25Sql[] =
    "CREATE INDEX metadata_file_id_key_id ON metadata (file_id, key_id)";

// 25 to 26
inline constexpr char KMigrate25To26Sql[] =
    "DELETE FROM counter WHERE name = 'volume'; DROP TABLE volumes; ";

// 26 to 27
inline constexpr char KMigrate26To27PlacesIndexSql[] =
    "CREATE INDEX places_fileid_folderkind ON places (file_id, folder_kind);";
// Existing rows get colors 0 from the default. The 27 to 28 step shifts left and sets bit 0, which
// turns 0 into 1 and turns 5 (binary 101) into 11 (binary 1011).
inline constexpr char KMigrate26To27ColorsSql[] =
    "ALTER TABLE files   ADD COLUMN colors INTEGER DEFAULT 0; ";
// Every later rebuild of files creates this index again, under this name until 44 to 45 renames it
// idx_files_colors.
inline constexpr char KMigrate26To27ColorsIndexSql[] =
    "CREATE INDEX files_colors_idx ON files (colors); ";

// 27 to 28: the colour bits move one place up; bit 0 now always set.
inline constexpr char KMigrate27To28Sql[] =
    "CREATE TABLE _tmpfiles (   file_id         INTEGER PRIMARY KEY,   parent_id       INTEGER,   "
    "file_type       INTEGER,   mod_date        INTEGER,   file_size       INTEGER,   aggr_id     "
    "    INTEGER,   name            TEXT,   colors          INTEGER DEFAULT 1,   md_version      "
    "INTEGER DEFAULT 0,   scanner_version INTEGER DEFAULT 0,   use_count       INTEGER DEFAULT 0, "
    "  place_id        INTEGER NOT NULL DEFAULT 0,   flags           INTEGER DEFAULT 3 );"
    "INSERT INTO _tmpfiles (file_id, parent_id, file_type, mod_date, file_size, aggr_id, name, "
    "colors, md_version, scanner_version, use_count, place_id, flags) SELECT file_id, parent_id, "
    "file_type, mod_date, file_size, aggr_id, name, colors, md_version, scanner_version, "
    "use_count, place_id, flags FROM files;"
    "UPDATE _tmpfiles SET colors = colors << 1 | 1;"
    "DROP TABLE files;"
    "ALTER TABLE _tmpfiles RENAME TO files;"
    "CREATE INDEX files_name_filetype ON files (name, file_type);"
    "CREATE INDEX files_parent_name_id ON files (parent_id, name);"
    "CREATE INDEX files_aggr_id ON files (aggr_id);"
    "CREATE INDEX files_colors_idx ON files (colors);"
    "CREATE INDEX files_place_id_file_type_flags ON files (place_id, file_type, flags);";

// 28 to 29
inline constexpr char KMigrate28To29Sql[] =
    "ALTER TABLE files   ADD COLUMN file_kind INTEGER DEFAULT 0; CREATE INDEX files_filekind_idx "
    "ON files (file_kind); ";
// Also 32 to 33 and 1206 to 1207: every kind computed with the current mapping.
inline constexpr char KMigrateFileKindsSql[] =
    "UPDATE files SET file_kind = map_filetype_to_filekind(file_type) ";

// 30 to 31: the device type from the 'device-type' metadata; NULL when there is none.
inline constexpr char KMigrate30To31Sql[] =
    "CREATE TABLE _tmpfiles (   file_id         INTEGER PRIMARY KEY,   parent_id       INTEGER,   "
    "file_type       INTEGER,   file_kind       INTEGER DEFAULT 0,   mod_date        INTEGER,   "
    "file_size       INTEGER,   aggr_id         INTEGER,   name            TEXT,   colors          "
    "INTEGER DEFAULT 1,   md_version      INTEGER DEFAULT 0,   scanner_version INTEGER DEFAULT 0, "
    "  use_count       INTEGER DEFAULT 0,   place_id        INTEGER NOT NULL DEFAULT 0,   flags   "
    "        INTEGER DEFAULT 3,   device_type     INTEGER DEFAULT 0 );"
    "INSERT INTO _tmpfiles (file_id, parent_id, file_type, file_kind, mod_date, file_size, "
    "aggr_id, name, colors, md_version, scanner_version, use_count, place_id, flags, device_type) "
    "SELECT f.file_id, f.parent_id, f.file_type, f.file_kind, f.mod_date, f.file_size, "
    "f.aggr_id, f.name, f.colors, f.md_version, f.scanner_version, f.use_count, f.place_id, "
    "f.flags, (SELECT CASE WHEN mv.value = 'Instrument' THEN 1 WHEN mv.value = 'Midi Effect' THEN "
    "3 WHEN mv.value = 'Audio Effect' THEN 2 END FROM metadata md LEFT JOIN metadata_values mv ON "
    "(md.value_id = mv.id) WHERE md.key_id IN (SELECT mk.id FROM metadata_keys mk WHERE mk.name = "
    "'device-type') AND md.file_id = f.file_id) FROM files AS f;"
    "DROP TABLE files;"
    "ALTER TABLE _tmpfiles RENAME TO files;"
    "CREATE INDEX files_name_filetype ON files (name, file_type);"
    "CREATE INDEX files_parent_name_id ON files (parent_id, name);"
    "CREATE INDEX files_aggr_id ON files (aggr_id);"
    "CREATE INDEX files_colors_idx ON files (colors);"
    "CREATE INDEX files_filekind_idx ON files (file_kind);"
    "CREATE INDEX files_place_id_file_type_flags ON files (place_id, file_type, flags);"
    "CREATE INDEX files_devicetype_idx ON files (device_type);";

// 31 to 32
inline constexpr char KMigrate31To32ColumnSql[] =
    "ALTER TABLE files   ADD COLUMN mod_time INTEGER DEFAULT 0; ";
// Only rows whose colors differ from 1 get the bound stamp. After 27 to 28, a value of 1 holds bit
// 0 alone, so a row with colors 3 is stamped and one with 1 keeps mod_time 0. The column leaves
// files again in the 40 to 41 rebuild.
inline constexpr char KMigrate31To32StampSql[] =
    "UPDATE files    SET mod_time = :ts  WHERE colors <> 1; ";

// 34 to 35
inline constexpr char KMigrate34To35ModulesSql[] =
    "CREATE TABLE plugin_modules (   module_id      INTEGER PRIMARY KEY,   path           TEXT,   "
    "arch           INTEGER DEFAULT 0,   scanstate      INTEGER DEFAULT 0 ); ";
// The table has no key and no unique constraint, so nothing in it keeps one module from being
// linked twice to one domain. The domain id is text, and enabled starts at 0 unless the insert
// sets it.
inline constexpr char KMigrate34To35DomainsSql[] =
    "CREATE TABLE plugin_domains (   id             TEXT,   module_id      INTEGER DEFAULT 0,   "
    "enabled        INTEGER DEFAULT 0 ); ";
// device_type here is text and goes again in the 40 to 41 rebuild of plugins; sdk_version and
// flags arrive in 41 to 42.
inline constexpr char KMigrate34To35PluginsSql[] =
    "CREATE TABLE plugins (   plugin_id      INTEGER PRIMARY KEY,   module_id      INTEGER "
    "DEFAULT 0,   dev_identifier TEXT,   name           TEXT,   vendor         TEXT,   version    "
    "    TEXT,   device_type    TEXT,   scanstate      INTEGER DEFAULT 0,   enabled        "
    "INTEGER DEFAULT 0 ); ";

// 35 to 36
inline constexpr char KMigrate35To36Sql[] =
    "ALTER TABLE plugin_modules   ADD COLUMN fingerprint TEXT; ";

// 36 to 37
inline constexpr char KMigrate36To37Sql[] =
    "ALTER TABLE files   ADD COLUMN edit_source TEXT;  ALTER TABLE files   ADD COLUMN edit_date "
    "INTEGER; ";

// 37 to 38: the MIDI effect code moves from 3 to 4, then the device identifier from the
// 'device-id' metadata; NULL when there is none.
inline constexpr char KMigrate37To38DeviceTypeSql[] =
    "UPDATE files    SET device_type = :newdevicetypeval  WHERE device_type = 3";
// A rebuild that adds device_id, filled from the first 'device-id' value that the scalar subquery
// finds for each file, or NULL when there is none. It reads metadata_keys by name, and that table
// exists only until 43 to 44 drops it. It also copies mod_time, edit_source and edit_date, so the
// columns from 31 to 32 and 36 to 37 must already be present. The nine indexes are created again
// after the rename.
inline constexpr char KMigrate37To38Sql[] =
    "CREATE TABLE _tmpfiles (   file_id         INTEGER PRIMARY KEY,   parent_id       INTEGER,   "
    "file_type       INTEGER,   file_kind       INTEGER DEFAULT 0,   mod_date        INTEGER,   "
    "file_size       INTEGER,   aggr_id         INTEGER,   name            TEXT,   colors          "
    "INTEGER DEFAULT 1,   md_version      INTEGER DEFAULT 0,   scanner_version INTEGER DEFAULT 0, "
    "  use_count       INTEGER DEFAULT 0,   place_id        INTEGER NOT NULL DEFAULT 0,   flags   "
    "        INTEGER DEFAULT 3,   device_type     INTEGER DEFAULT 0,   device_id       TEXT,   "
    "mod_time        INTEGER DEFAULT 0,   edit_source     TEXT,   edit_date       INTEGER );"
    "INSERT INTO _tmpfiles (file_id, parent_id, file_type, file_kind, mod_date, file_size, "
    "aggr_id, name, colors, md_version, scanner_version, use_count, place_id, flags, device_type, "
    "device_id, mod_time, edit_source, edit_date) SELECT f.file_id, f.parent_id, f.file_type, "
    "f.file_kind, f.mod_date, f.file_size, f.aggr_id, f.name, f.colors, f.md_version, "
    "f.scanner_version, f.use_count, f.place_id, f.flags, f.device_type, (SELECT mv.value FROM "
    "metadata_values AS mv INNER JOIN metadata AS md ON (md.value_id = mv.id) WHERE md.key_id IN "
    "(SELECT mk.id FROM metadata_keys AS mk WHERE mk.name = 'device-id') AND md.file_id = "
    "f.file_id), f.mod_time, f.edit_source, f.edit_date FROM files AS f;"
    "DROP TABLE files;"
    "ALTER TABLE _tmpfiles RENAME TO files;"
    "CREATE INDEX files_name_filetype ON files (name, file_type);"
    "CREATE INDEX files_parent_name_id ON files (parent_id, name);"
    "CREATE INDEX files_aggr_id ON files (aggr_id);"
    "CREATE INDEX files_colors_idx ON files (colors);"
    "CREATE INDEX files_filekind_idx ON files (file_kind);"
    "CREATE INDEX files_place_id_file_type_flags ON files (place_id, file_type, flags);"
    "CREATE INDEX files_devicetype_idx ON files (device_type);"
    "CREATE INDEX files_deviceid_idx ON files (device_id);";

// 38 to 39
inline constexpr char KMigrate38To39Sql[] =
    "CREATE INDEX files_file_type_device_type_idx ON files (file_type, device_type); ";

// 39 to 40
inline constexpr char KMigrate39To40Sql[] =
    "CREATE TABLE keywords (   file_id INTEGER,   keyw_id INTEGER,   UNIQUE (file_id, keyw_id) ON "
    "CONFLICT IGNORE );  CREATE INDEX keywords_idx ON keywords (file_id, keyw_id); ";

// 40 to 41: mod_time leaves `files`, device_type leaves `plugins`.
inline constexpr char KMigrate40To41FilesSql[] =
    "CREATE TABLE _tmpfiles (   file_id         INTEGER PRIMARY KEY,   parent_id       INTEGER,   "
    "file_type       INTEGER,   file_kind       INTEGER DEFAULT 0,   mod_date        INTEGER,   "
    "file_size       INTEGER,   aggr_id         INTEGER,   name            TEXT,   colors          "
    "INTEGER DEFAULT 1,   md_version      INTEGER DEFAULT 0,   scanner_version INTEGER DEFAULT 0, "
    "  use_count       INTEGER DEFAULT 0,   place_id        INTEGER NOT NULL DEFAULT 0,   flags   "
    "        INTEGER DEFAULT 3,   device_type     INTEGER DEFAULT 0,   device_id       TEXT,   "
    "edit_source     TEXT,   edit_date       INTEGER );"
    "INSERT INTO _tmpfiles (file_id, parent_id, file_type, file_kind, mod_date, file_size, "
    "aggr_id, name, colors, md_version, scanner_version, use_count, place_id, flags, device_type, "
    "device_id, edit_source, edit_date) SELECT file_id, parent_id, file_type, file_kind, "
    "mod_date, file_size, aggr_id, name, colors, md_version, scanner_version, use_count, "
    "place_id, flags, device_type, device_id, edit_source, edit_date FROM files;"
    "DROP TABLE files;"
    "ALTER TABLE _tmpfiles RENAME TO files;"
    "CREATE INDEX files_name_filetype ON files (name, file_type);"
    "CREATE INDEX files_parent_name_id ON files (parent_id, name);"
    "CREATE INDEX files_aggr_id ON files (aggr_id);"
    "CREATE INDEX files_colors_idx ON files (colors);"
    "CREATE INDEX files_filekind_idx ON files (file_kind);"
    "CREATE INDEX files_place_id_file_type_flags ON files (place_id, file_type, flags);"
    "CREATE INDEX files_devicetype_idx ON files (device_type);"
    "CREATE INDEX files_deviceid_idx ON files (device_id);"
    "CREATE INDEX files_file_type_device_type_idx ON files (file_type, device_type);";
// The copy names every column except device_type, which is how that column is dropped. plugin_id
// values are copied as they are, and plugins has no index, so nothing is recreated after the
// rename.
inline constexpr char KMigrate40To41PluginsSql[] =
    "CREATE TABLE _tmpplugins (   plugin_id      INTEGER PRIMARY KEY,   module_id      INTEGER "
    "DEFAULT 0,   dev_identifier TEXT,   name           TEXT,   vendor         TEXT,   version    "
    "    TEXT,   scanstate      INTEGER DEFAULT 0,   enabled        INTEGER DEFAULT 0 );"
    "INSERT INTO _tmpplugins (plugin_id, module_id, dev_identifier, name, vendor, version, "
    "scanstate, enabled) SELECT plugin_id, module_id, dev_identifier, name, vendor, version, "
    "scanstate, enabled FROM plugins;"
    "DROP TABLE plugins;"
    "ALTER TABLE _tmpplugins RENAME TO plugins;";

// 41 to 42
inline constexpr char KMigrate41To42DomainsSql[] =
    "ALTER TABLE plugin_domains   ADD COLUMN relpath TEXT; ";
// ADD COLUMN only appends, so no rebuild is needed. Existing plugins get sdk_version NULL and
// flags 0.
inline constexpr char KMigrate41To42PluginsSql[] =
    "ALTER TABLE plugins   ADD COLUMN sdk_version TEXT;  ALTER TABLE plugins   ADD COLUMN flags "
    "INTEGER DEFAULT 0; ";

// 42 to 43: metadata keys become four-character codes. The names and their codes are this one
// fixed text; rows of a key without a code are not copied.
inline constexpr char KMigrate42To43Sql[] =
    "CREATE TABLE _tmpmetadata (   file_id  INTEGER,   key_id   INTEGER,   key      INTEGER,   "
    "value_id INTEGER );"
    "WITH keyids(old_id, new_id) AS (   SELECT mk.id, str2fourcc(CASE mk.name"
    "     WHEN 'album' THEN 'albm'"
    "     WHEN 'annotation' THEN 'Anno'"
    "     WHEN 'artist' THEN 'arts'"
    "     WHEN 'author' THEN 'auth'"
    "     WHEN 'builtin-content' THEN 'FoBt'"
    "     WHEN 'cont-device-id' THEN 'DvCI'"
    "     WHEN 'description' THEN 'desc'"
    "     WHEN 'device-folder' THEN 'FoDv'"
    "     WHEN 'device-folder-equivalent' THEN 'FoDE'"
    "     WHEN 'device-id' THEN 'DvId'"
    "     WHEN 'device-name' THEN 'DvNm'"
    "     WHEN 'device-path' THEN 'DvVP'"
    "     WHEN 'device-type' THEN 'DvTy'"
    "     WHEN 'document-is-backup' THEN 'DoBc'"
    "     WHEN 'folder-display-name' THEN 'FoNm'"
    "     WHEN 'folder-hidden-in-browse' THEN 'FoHC'"
    "     WHEN 'genre' THEN 'genr'"
    "     WHEN 'is-plugin-force-dpi' THEN 'PxFD'"
    "     WHEN 'is-protected-folder' THEN 'FoPr'"
    "     WHEN 'is-templates-folder' THEN 'FoTp'"
    "     WHEN 'keyword' THEN 'Keyw'"
    "     WHEN 'limitations' THEN 'LmtS'"
    "     WHEN 'location' THEN 'loct'"
    "     WHEN 'pack-display-name' THEN 'PaNm'"
    "     WHEN 'pack-unique-id' THEN 'PaId'"
    "     WHEN 'pack-version' THEN 'PaVr'"
    "     WHEN 'patch-file' THEN 'OxFI'"
    "     WHEN 'patch-name' THEN 'OxNm'"
    "     WHEN 'patch-product-ids' THEN 'OxPI'"
    "     WHEN 'source-package' THEN 'PaSr'"
    "     WHEN 'source-prod-id' THEN 'PaPI'"
    "     WHEN 'source-prod-short' THEN 'PaPS'"
    "     WHEN 'source-product' THEN 'PaPr'"
    "     WHEN 'source-vendor' THEN 'PaVn'"
    "     WHEN 'title' THEN 'titl'"
    "     WHEN 'type' THEN 'DvCN'"
    "     WHEN 'type-alias' THEN 'DvAN'"
    "     WHEN 'uid' THEN 'UID '"
    "     WHEN 'user-keyword' THEN 'UKey'"
    "     WHEN 'vendor' THEN 'vend'"
    "     WHEN 'xmp-file-id' THEN 'XFId'"
    "     WHEN 'xmp-file-type' THEN 'XFTY'"
    "     WHEN 'year' THEN 'year'"
    "     ELSE '----' END)     FROM metadata_keys AS mk ) "
    "INSERT INTO _tmpmetadata (file_id, key_id, key, value_id) SELECT md.file_id, md.key_id, "
    "ki.new_id, md.value_id FROM metadata AS md INNER JOIN keyids AS ki ON md.key_id = ki.old_id "
    "WHERE ki.new_id != str2fourcc('----');"
    "DROP TABLE metadata;"
    "ALTER TABLE _tmpmetadata RENAME TO metadata;"
    "CREATE INDEX idx_metadata_file_id ON metadata (file_id);"
    "CREATE INDEX idx_metadata_file_id_key_id ON metadata (file_id, key_id);"
    "CREATE INDEX idx_metadata_file_id_key ON metadata (file_id, key);"
    "CREATE INDEX idx_metadata_key_id ON metadata (key_id);"
    "CREATE INDEX idx_metadata_key ON metadata (key);"
    "CREATE INDEX idx_metadata_value_id ON metadata (value_id);"
    "CREATE INDEX idx_metadata_key_id_value_id ON metadata (key_id, value_id);"
    "CREATE INDEX idx_metadata_key_value_id ON metadata (key, value_id);";

// 43 to 44: key_id and the key table go.
inline constexpr char KMigrate43To44Sql[] =
    "CREATE TABLE _tmpmetadata (   file_id  INTEGER,   key      INTEGER,   value_id INTEGER );"
    "INSERT INTO _tmpmetadata (file_id, key, value_id) SELECT file_id, key, value_id FROM "
    "metadata;"
    "DROP TABLE metadata;"
    "ALTER TABLE _tmpmetadata RENAME TO metadata;"
    "CREATE INDEX idx_metadata_file_id ON metadata (file_id);"
    "CREATE INDEX idx_metadata_file_id_key ON metadata (file_id, key);"
    "CREATE INDEX idx_metadata_key ON metadata (key);"
    "CREATE INDEX idx_metadata_value_id ON metadata (value_id);"
    "CREATE INDEX idx_metadata_key_value_id ON metadata (key, value_id);"
    "DROP TABLE metadata_keys";

// 44 to 45: the identities are never handed out again (AUTOINCREMENT); five calls.
inline constexpr char KMigrate44To45FilesSql[] =
    "CREATE TABLE _tmpfiles (   file_id         INTEGER PRIMARY KEY AUTOINCREMENT,   parent_id    "
    "   INTEGER,   file_type       INTEGER,   file_kind       INTEGER DEFAULT 0,   mod_date       "
    " INTEGER,   file_size       INTEGER,   aggr_id         INTEGER,   name            TEXT,   "
    "colors          INTEGER DEFAULT 1,   md_version      INTEGER DEFAULT 0,   scanner_version "
    "INTEGER DEFAULT 0,   use_count       INTEGER DEFAULT 0,   place_id        INTEGER NOT NULL "
    "DEFAULT 0,   flags           INTEGER DEFAULT 3,   device_type     INTEGER DEFAULT 0,   "
    "device_id       TEXT,   edit_source     TEXT,   edit_date       INTEGER );"
    "INSERT INTO _tmpfiles (file_id, parent_id, file_type, file_kind, mod_date, file_size, "
    "aggr_id, name, colors, md_version, scanner_version, use_count, place_id, flags, device_type, "
    "device_id, edit_source, edit_date) SELECT file_id, parent_id, file_type, file_kind, "
    "mod_date, file_size, aggr_id, name, colors, md_version, scanner_version, use_count, "
    "place_id, flags, device_type, device_id, edit_source, edit_date FROM files;"
    "DROP TABLE files;"
    "ALTER TABLE _tmpfiles RENAME TO files;"
    "CREATE INDEX idx_files_name_filetype ON files (name, file_type);"
    "CREATE INDEX idx_files_parent_name_id ON files (parent_id, name);"
    "CREATE INDEX idx_files_aggr_id ON files (aggr_id);"
    "CREATE INDEX idx_files_colors ON files (colors);"
    "CREATE INDEX idx_files_filekind ON files (file_kind);"
    "CREATE INDEX idx_files_place_id_file_type_flags ON files (place_id, file_type, flags);"
    "CREATE INDEX idx_files_devicetype ON files (device_type);"
    "CREATE INDEX idx_files_deviceid ON files (device_id);"
    "CREATE INDEX idx_files_file_type_device_type ON files (file_type, device_type);";
// Rows are copied with their ids. An AUTOINCREMENT table records the largest id ever used in
// sqlite_sequence: after copying ids up to 40, the next insert gets 41, and after row 40 is
// deleted the next still gets 41, where a plain INTEGER PRIMARY KEY would hand 40 out again.
inline constexpr char KMigrate44To45PluginsSql[] =
    "CREATE TABLE _tmpplugins (   plugin_id      INTEGER PRIMARY KEY AUTOINCREMENT,   module_id   "
    "   INTEGER DEFAULT 0,   dev_identifier TEXT,   name           TEXT,   vendor         TEXT,   "
    "version        TEXT,   sdk_version    TEXT,   flags          INTEGER DEFAULT 0,   scanstate  "
    "    INTEGER DEFAULT 0,   enabled        INTEGER DEFAULT 0 );"
    "INSERT INTO _tmpplugins (plugin_id, module_id, dev_identifier, name, vendor, version, "
    "sdk_version, flags, scanstate, enabled) SELECT plugin_id, module_id, dev_identifier, name, "
    "vendor, version, sdk_version, flags, scanstate, enabled FROM plugins;"
    "DROP TABLE plugins;"
    "ALTER TABLE _tmpplugins RENAME TO plugins;";
// The same rebuild for plugin_modules with its five columns of that time. processor arrives only
// in 46 to 47, and the table has no index to recreate.
inline constexpr char KMigrate44To45ModulesSql[] =
    "CREATE TABLE _tmp_plugin_modules (   module_id      INTEGER PRIMARY KEY AUTOINCREMENT,   "
    "path           TEXT,   arch           INTEGER DEFAULT 0,   scanstate      INTEGER DEFAULT 0, "
    "  fingerprint    TEXT );"
    "INSERT INTO _tmp_plugin_modules (module_id, path, arch, scanstate, fingerprint) SELECT "
    "module_id, path, arch, scanstate, fingerprint FROM plugin_modules;"
    "DROP TABLE plugin_modules;"
    "ALTER TABLE _tmp_plugin_modules RENAME TO plugin_modules;";
// The same for metadata_values. Ids stay the same, so the value_id links in metadata still point
// at the right rows. The index on value goes with the old table and is created again at the end.
inline constexpr char KMigrate44To45ValuesSql[] =
    "CREATE TABLE _tmp_metadata_values (   id       INTEGER PRIMARY KEY AUTOINCREMENT,   value    "
    "TEXT                 );"
    "INSERT INTO _tmp_metadata_values (id, value) SELECT id, value FROM metadata_values;"
    "DROP TABLE metadata_values;"
    "ALTER TABLE _tmp_metadata_values RENAME TO metadata_values;"
    "CREATE INDEX idx_metadata_values_value ON metadata_values (value);";
// The same for vfolders, whose other two columns are copied as they are; there is no index to
// recreate.
inline constexpr char KMigrate44To45VfoldersSql[] =
    "CREATE TABLE _tmpvfolders (   vfolder_id INTEGER PRIMARY KEY AUTOINCREMENT,   group_id   "
    "INTEGER,   name       TEXT );"
    "INSERT INTO _tmpvfolders (vfolder_id, group_id, name) SELECT vfolder_id, group_id, name FROM "
    "vfolders;"
    "DROP TABLE vfolders;"
    "ALTER TABLE _tmpvfolders RENAME TO vfolders;";

// 45 to 46
inline constexpr char KMigrate45To46Sql[] = "DROP TABLE counter;";

// 46 to 47
inline constexpr char KMigrate46To47ColumnSql[] =
    "ALTER TABLE plugin_modules   ADD COLUMN processor INTEGER DEFAULT 0; ";
// Right after the column is added every row holds 0, so the bound value fills every existing
// module: with :processor 1, each module ends with processor 1.
inline constexpr char KMigrate46To47ProcessorSql[] =
    "UPDATE plugin_modules    SET processor = :processor  WHERE processor = 0";

// 47 to 48
inline constexpr char KMigrate47To48Sql[] =
    "ALTER TABLE files   ADD COLUMN subtype INTEGER DEFAULT 0;";

// 48 to 49
inline constexpr char KMigrate48To49FilesSql[] =
    "CREATE INDEX idx_files_fileid_deviceid ON files (file_id, device_id); ";
// keywords_idx leads with file_id, so a lookup by keyw_id alone needs an index of its own.
inline constexpr char KMigrate48To49KeywordsSql[] =
    "CREATE INDEX idx_keywords_keywid ON keywords (keyw_id); ";

// 49 to 50: the plug-in format of the device identifier, told by its prefix.
inline constexpr char KMigrate49To50Sql[] =
    "CREATE TABLE _tmpfiles (   file_id         INTEGER PRIMARY KEY AUTOINCREMENT,   parent_id    "
    "   INTEGER,   file_type       INTEGER,   subtype         INTEGER DEFAULT 0,   file_kind      "
    " INTEGER DEFAULT 0,   mod_date        INTEGER,   file_size       INTEGER,   aggr_id         "
    "INTEGER,   name            TEXT,   colors          INTEGER DEFAULT 1,   md_version      "
    "INTEGER DEFAULT 0,   scanner_version INTEGER DEFAULT 0,   use_count       INTEGER DEFAULT 0, "
    "  place_id        INTEGER NOT NULL DEFAULT 0,   flags           INTEGER DEFAULT 3,   "
    "device_type     INTEGER DEFAULT 0,   device_arch     INTEGER DEFAULT 0,   device_id       "
    "TEXT,   edit_source     TEXT,   edit_date       INTEGER );"
    "WITH devicearchs(file_id, device_arch) AS (   SELECT f0.file_id, CASE WHEN f0.device_id LIKE "
    "'device:kestrun:%' THEN 1 WHEN f0.device_id LIKE 'device:o4v:%' THEN 2 WHEN f0.device_id "
    "LIKE 'device:au:%' THEN 4 WHEN f0.device_id LIKE 'device:vst:%' THEN 8 WHEN f0.device_id "
    "LIKE 'device:vst3:%' THEN 16 ELSE 0 END     FROM files AS f0 ) "
    "INSERT INTO _tmpfiles (file_id, parent_id, file_type, subtype, file_kind, mod_date, "
    "file_size, aggr_id, name, colors, md_version, scanner_version, use_count, place_id, flags, "
    "device_type, device_arch, device_id, edit_source, edit_date) SELECT f.file_id, f.parent_id, "
    "f.file_type, f.subtype, f.file_kind, f.mod_date, f.file_size, f.aggr_id, f.name, f.colors, "
    "f.md_version, f.scanner_version, f.use_count, f.place_id, f.flags, f.device_type, "
    "da.device_arch, f.device_id, f.edit_source, f.edit_date FROM files AS f INNER JOIN "
    "devicearchs AS da ON f.file_id = da.file_id;"
    "DROP TABLE files;"
    "ALTER TABLE _tmpfiles RENAME TO files;"
    "CREATE INDEX idx_files_name_filetype ON files (name, file_type);"
    "CREATE INDEX idx_files_parent_name_id ON files (parent_id, name);"
    "CREATE INDEX idx_files_aggr_id ON files (aggr_id);"
    "CREATE INDEX idx_files_colors ON files (colors);"
    "CREATE INDEX idx_files_filekind ON files (file_kind);"
    "CREATE INDEX idx_files_place_id_file_type_flags ON files (place_id, file_type, flags);"
    "CREATE INDEX idx_files_devicetype ON files (device_type);"
    "CREATE INDEX idx_files_devicearch ON files (device_arch);"
    "CREATE INDEX idx_files_deviceid ON files (device_id);"
    "CREATE INDEX idx_files_file_type_device_type ON files (file_type, device_type);"
    "CREATE INDEX idx_files_fileid_deviceid ON files (file_id, device_id);";

// 50 to 51
inline constexpr char KMigrate50To51Sql[] =
    "ALTER TABLE files   ADD COLUMN fe_version INTEGER DEFAULT 0;";

// 51 to 52
inline constexpr char KMigrate51To52Sql[] =
    "CREATE TABLE fe_values (   file_id INTEGER,   data TEXT ); ";

// 52 to 53
inline constexpr char KMigrate52To53Sql[] =
    "CREATE INDEX idx_fe_values_fileid ON fe_values (file_id); ";

// 1200 to 1201
inline constexpr char KMigrate1200To1201Sql[] =
    "ALTER TABLE fe_values   ADD COLUMN hash INTEGER;  CREATE INDEX idx_fe_values_fileid_hash ON "
    "fe_values (file_id, hash); ";

// 1201 to 1202: flag 1024 follows the presence of feature values.
inline constexpr char KMigrate1201To1202Sql[] =
    "UPDATE files    SET flags = flags & ~1024;UPDATE files    SET flags = flags | 1024  WHERE "
    "file_id IN (SELECT file_id FROM fe_values); ";

// 1202 to 1203
inline constexpr char KMigrate1202To1203Sql[] =
    "CREATE INDEX idx_fe_values_hash_fileid ON fe_values (hash, file_id); ";

// 1203 to 1204
inline constexpr char KMigrate1203To1204Sql[] =
    "CREATE INDEX idx_files_feversion ON files (fe_version); ";

// 1205 to 1206: keyword trees named with the maker's prefix go, with their assignments and
// ancestor rows. The node and ancestor deletions are the texts of the file rows' statements.
inline constexpr char KMigrate1205To1206KeywordNodesQuery[] =
    "SELECT file_id   FROM files  WHERE name LIKE 'kvn:%'    AND file_type = str2fourcc('keyw') ";
// Bound with each :keywid from KMigrate1205To1206KeywordNodesQuery, it deletes the assignments of
// that node and of every file listed below it in ancestors. It has to run before the node's
// ancestor rows are deleted, since without them only the node's own assignments would be found.
inline constexpr char KMigrate1205To1206KeywordsStmt[] =
    "DELETE FROM keywords  WHERE keyw_id IN (SELECT :keywid                     UNION              "
    "      SELECT file_id                      FROM ancestors                     WHERE "
    "ancestor_id = :keywid) ";

// 1209 to 1210
inline constexpr char KMigrate1209To1210Sql[] =
    "DELETE FROM fe_values   WHERE file_id NOT IN (SELECT file_id FROM files) ";

// 1210 to 1211: all feature values are discarded; data becomes a blob.
inline constexpr char KMigrate1210To1211Sql[] =
    "DROP TABLE fe_values; UPDATE files    SET fe_version = 0, flags = flags & ~ 1024  WHERE "
    "fe_version IS NOT NULL; CREATE TABLE fe_values (   file_id INTEGER,   data BLOB,   hash "
    "INTEGER);  CREATE INDEX idx_fe_values_fileid ON fe_values (file_id); CREATE INDEX "
    "idx_fe_values_fileid_hash ON fe_values (file_id, hash); CREATE INDEX "
    "idx_fe_values_hash_fileid ON fe_values (hash, file_id); ";

// 1211 to 1212: the keyword assignments that only 'AKey' metadata made go, then that metadata.
inline constexpr char KMigrate1211To1212FlagSql[] = "UPDATE files    SET flags = flags & ~512 ";
// Builds each keyword's path from the '<keywords>' root. The root has path '' and separator '', so
// a child 'Drums' gets 'Drums' and its child 'Kick' gets 'Drums|Kick'. An assignment whose path
// equals the value of a 'Keyw', 'CKey' or 'UKey' row of the same file is kept, and one reached
// only through an 'AKey' row is deleted. It must run before KMigrate1211To1212MetadataSql, because
// once the 'AKey' rows are gone no assignment would be found to delete.
inline constexpr char KMigrate1211To1212AssignmentsSql[] =
    "WITH RECURSIVE   root_id(keyw_id) AS (     SELECT file_id AS keyw_id       FROM files      "
    "WHERE name = '<keywords>'   ),   keywtree(keyw_id, keyw, sep) AS (     SELECT keyw_id, '', '' "
    "      FROM root_id     UNION ALL     SELECT f.file_id, keywtree.keyw || keywtree.sep || "
    "f.name, '|'       FROM files AS f            INNER JOIN keywtree ON f.parent_id = "
    "keywtree.keyw_id   ),   other_assignments(row_id) AS (     SELECT DISTINCT(kw.ROWID)       "
    "FROM keywtree AS kt       JOIN metadata_values AS mv ON mv.value = kt.keyw       JOIN "
    "metadata AS md ON md.value_id = mv.id       JOIN files AS f ON f.file_id = kw.file_id       "
    "JOIN keywords AS kw ON kw.keyw_id = kt.keyw_id      WHERE md.key IN (str2fourcc('Keyw'), "
    "str2fourcc('CKey'), str2fourcc('UKey')) AND md.file_id = f.file_id   ),   "
    "akey_assignments(row_id) AS (     SELECT DISTINCT(kw.ROWID)       FROM keywtree AS kt       "
    "JOIN metadata_values AS mv ON mv.value = kt.keyw       JOIN metadata AS md ON md.value_id = "
    "mv.id       JOIN files AS f ON f.file_id = kw.file_id       JOIN keywords AS kw ON "
    "kw.keyw_id = kt.keyw_id      WHERE fourcc2str(md.key) = 'AKey' AND md.file_id = f.file_id   "
    ") DELETE FROM keywords   WHERE ROWID IN (SELECT row_id FROM akey_assignments)     AND ROWID "
    "NOT IN (SELECT row_id FROM other_assignments)";
// Deletes every 'AKey' metadata row, after the assignments that only these rows supported are
// gone.
inline constexpr char KMigrate1211To1212MetadataSql[] =
    "DELETE FROM metadata  WHERE key = str2fourcc('AKey'); ";

// 1212 to 1213
inline constexpr char KMigrate1212To1213Sql[] = "ALTER TABLE places   ADD COLUMN name TEXT; ";

// 1215 to 1216
inline constexpr char KMigrate1215To1216Sql[] =
    "CREATE TABLE fe_values_record (   key   TEXT PRIMARY KEY,  value INTEGER NOT NULL ); ";

// 1216 to 1217: the devices named by the metadata, and the files' links to them.
inline constexpr char KMigrate1216To1217TablesSql[] =
    "CREATE TABLE devices (   id INTEGER PRIMARY KEY AUTOINCREMENT,   dev_identifier TEXT ); "
    "CREATE UNIQUE INDEX idx_devices_devidentifier ON devices (dev_identifier);  CREATE TABLE "
    "file_devices (   file_id INTEGER,   devices_id INTEGER,   UNIQUE (file_id, devices_id) ON "
    "CONFLICT IGNORE );  CREATE INDEX idx_filedevices_fileid_devicesid ON file_devices (file_id, "
    "devices_id); CREATE INDEX idx_filedevices_devicesid ON file_devices (devices_id); ";
// Runs after the tables exist. DISTINCT keeps each identifier to one row, so the first insert does
// not break the unique index on dev_identifier. The second insert links every file that has a
// 'cont-device-id' or 'device-id' value to its device, and the table's ON CONFLICT IGNORE drops a
// repeated pair.
inline constexpr char KMigrate1216To1217FillSql[] =
    "INSERT INTO devices (dev_identifier)   SELECT DISTINCT mv.value     FROM metadata_values AS "
    "mv "
    "         JOIN metadata AS md ON md.value_id = mv.id    WHERE md.key IN "
    "(metadatakeyid('cont-device-id'), metadatakeyid('device-id'));  INSERT INTO file_devices "
    "(file_id, devices_id)   SELECT md.file_id, d.id     FROM metadata AS md          JOIN "
    "metadata_values AS mv ON md.value_id = mv.id          JOIN devices AS d ON d.dev_identifier = "
    "mv.value    WHERE md.key IN (metadatakeyid('cont-device-id'), metadatakeyid('device-id')); ";
