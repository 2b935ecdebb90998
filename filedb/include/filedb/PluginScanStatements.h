/*
 * Holds the SQL the plug-in scan runs over three tables: plugin_modules (one row per module path,
 * with arch, processor bits, fingerprint and scan state), plugin_domains (links from a module to a
 * text domain id, with a relative path and an enabled flag) and plugins (the entries of a module).
 * Scan states move from 0 to 4 at most one row at a time, rows left at 4 go to 2, and a confirmed
 * plugin gets 1. Many statements touch only modules whose processor bits share a bit with
 * :processor_mask.
 */
#pragma once
// The statements of the plug-in scan component.
// Each text is its own array: the registry finds a statement by the address of its text.

// clang-format off
#define KESTRUN_PLUGIN_SELECT_LIST \
    "SELECT p.plugin_id, p.module_id, pm.path, pd.relpath, p.name, p.vendor, p.scanstate,        " \
    "p.version, p.sdk_version, p.dev_identifier, p.enabled, pd.id, p.flags,        pm.processor   " \
    "FROM plugins AS p        JOIN plugin_modules AS pm ON (p.module_id = pm.module_id)        " \
    "JOIN plugin_domains AS pd ON (p.module_id = pd.module_id) "
// clang-format on

inline constexpr char KConfirmPluginStmt[] =
    "UPDATE plugins    SET dev_identifier = :devid,        name = :name,        version = "
    ":version,        vendor = :vendor,        sdk_version = :sdkversion,        scanstate = 1,  "
    "      flags = :flags  WHERE plugin_id = :plugin_id";
// GLOB matches case-sensitively with * and ? wildcards. The mask test keeps a module when any bit
// is shared: with mask 3, processor 2 matches and processor 4 does not.
inline constexpr char KDeviceIdsByGlobQuery[] =
    "SELECT dev_identifier FROM plugins  WHERE dev_identifier GLOB :pattern    AND module_id IN "
    "(SELECT module_id                        FROM plugin_modules                       WHERE "
    "processor & :processor_mask <> 0)";
// Over every domain of the module, the row of the given domain first: a module found in another
// domain gains a link to this one, and one already linked to it gains no second link.
inline constexpr char KFindModuleByPathQuery[] =
    "SELECT pm.module_id, pd.id = :domain_id, pd.relpath, pm.scanstate   FROM plugin_modules AS "
    "pm        JOIN plugin_domains as pd ON (pm.module_id = pd.module_id)  WHERE pm.path = :path  "
    "  AND pm.processor & :processor_mask <> 0  ORDER BY 2 DESC";
// The link is always written enabled; nothing here checks whether the same module and domain pair
// already exists.
inline constexpr char KInsertDomainStmt[] =
    "INSERT INTO plugin_domains (id, module_id, relpath, enabled)     VALUES (:id, :module_id, "
    ":relpath, 1)";
// module_id is left for SQLite to choose.
inline constexpr char KInsertModuleStmt[] =
    "INSERT INTO plugin_modules (path, arch, scanstate, fingerprint, processor)     VALUES "
    "(:path, :arch, :scanstate, :fingerprint, :processor)";
// The same row with a caller-chosen module_id, so a known id can be written back.
inline constexpr char KInsertModuleWithIdStmt[] =
    "INSERT INTO plugin_modules (module_id, path, arch, scanstate, fingerprint, processor)     "
    "VALUES (:module_id, :path, :arch, :scanstate, :fingerprint, :processor)";
// Only module, name and scan state are written; dev_identifier, vendor, version and the rest keep
// their column defaults until KConfirmPluginStmt fills them and sets scanstate 1.
inline constexpr char KInsertPluginCandidateStmt[] =
    "INSERT INTO plugins (module_id, name, scanstate)     VALUES (:module_id, :name, :scanstate)";
// Writes every column at once, plugin_id included.
inline constexpr char KInsertPluginStmt[] =
    "INSERT INTO plugins (plugin_id, module_id, dev_identifier, name, vendor, version,           "
    "           sdk_version, flags, scanstate, enabled)     VALUES (:plugin_id, :module_id, "
    ":devid, :name, :vendor, :version, :sdkversion,             :flags, :scanstate, :enabled)";
// The inner join gives one row per domain link, so a plugin of a module linked to two domains
// comes back twice, and a module with no link returns nothing.
inline constexpr char KLoadPluginDataForModuleStmt[] =
    KESTRUN_PLUGIN_SELECT_LIST " WHERE pm.module_id = :module_id ";
// Modules of one arch linked to one domain, with their scan state and fingerprint.
inline constexpr char KModulesInArchAndDomainQuery[] =
    "SELECT pm.module_id, pm.path, pd.relpath, pm.scanstate, pd.id, pm.fingerprint,        "
    "pm.processor   FROM plugin_modules AS pm        JOIN plugin_domains AS pd ON (pm.module_id "
    "= pd.module_id)  WHERE pm.arch = :arch    AND pd.id = :domain_id   AND pm.processor & "
    ":processor_mask <> 0";
inline constexpr char KRemoveAllPluginDomainsStmt[] = "DELETE FROM plugin_domains";
// Plugins and domain links stay unless their own statements run too.
inline constexpr char KRemoveAllPluginModulesStmt[] = "DELETE FROM plugin_modules";
inline constexpr char KRemoveAllPluginsStmt[] = "DELETE FROM plugins";
// The module row stays until KRemoveOrphanedModulesStmt finds it without links.
inline constexpr char KRemoveDomainForModuleAndDomainStmt[] =
    "DELETE FROM plugin_domains  WHERE module_id = :module_id    AND id = :domain_id";
// The left join gives pd.id NULL only for modules with no domain link; only those are deleted.
inline constexpr char KRemoveOrphanedModulesStmt[] =
    "DELETE FROM plugin_modules  WHERE module_id IN        (SELECT pm.module_id           FROM "
    "plugin_modules AS pm                LEFT JOIN plugin_domains AS pd ON (pd.module_id = "
    "pm.module_id)          WHERE pd.id IS NULL)";
// Run after KRemoveOrphanedModulesStmt, or the plugins of modules removed in that pass stay.
inline constexpr char KRemoveOrphanedPluginsStmt[] =
    "DELETE FROM plugins  WHERE plugin_id IN        (SELECT p.plugin_id           FROM plugins AS "
    "p                LEFT JOIN plugin_modules AS pm ON (p.module_id = pm.module_id)          "
    "WHERE pm.module_id IS NULL)";
// Leaves modules without links for the two orphan statements above.
inline constexpr char KRemovePluginDomainsForArchAndDomainStmt[] =
    "DELETE FROM plugin_domains  WHERE module_id IN        (SELECT pm.module_id           FROM "
    "plugin_modules AS pm          WHERE pm.arch = :arch            AND pm.processor & "
    ":processor_mask <> 0)    AND id = :domain_id";
inline constexpr char KRemovePluginsForModuleStmt[] =
    "DELETE FROM plugins  WHERE module_id = :module_id";
// The LIKE test ignores ASCII case and the GLOB tests do not. A 'pre' parameter after ? or &
// counts at the end or before another &: 'x?pre' and 'x?a=1&pre&b' match, 'x?prefix' does not.
inline constexpr char KResetScannerVersionForPreliminaryDeviceIdStmt[] =
    "UPDATE files    SET scanner_version = 0  WHERE file_type = :file_type    AND (device_id "
    "LIKE 'device:undefined:%'         OR device_id GLOB '*[?&]pre'         OR device_id GLOB "
    "'*[?&]pre&*')";
// Plugins in any scan state, as long as the domain link is enabled.
inline constexpr char KSelectAllPluginsForArchQuery[] =
    KESTRUN_PLUGIN_SELECT_LIST " WHERE pm.arch = :arch    AND pm.processor & :processor_mask <> 0 "
                               "   AND pd.enabled = 1";
inline constexpr char KSelectAllPluginsQuery[] = KESTRUN_PLUGIN_SELECT_LIST " WHERE pd.enabled = 1";
inline constexpr char KSelectAllPluginsByProcessorQuery[] =
    KESTRUN_PLUGIN_SELECT_LIST " WHERE pd.enabled = 1    AND pm.processor & :processor_mask <> 0";
// Both the module and the plugin must have scanstate 1, the value KConfirmPluginStmt writes for a
// plugin.
inline constexpr char KSelectOkPluginsForArchQuery[] =
    KESTRUN_PLUGIN_SELECT_LIST " WHERE pm.arch = :arch    AND pm.processor & :processor_mask <> 0 "
                               "   AND pd.enabled = 1    AND pm.scanstate = 1    AND p.scanstate "
                               "= 1";
// Links of the same modules to other domains keep their value.
inline constexpr char KSetDomainEnabledStmt[] =
    " UPDATE plugin_domains     SET enabled = :enabled   WHERE id = :domain_id     AND module_id "
    "IN         (SELECT pm.module_id            FROM plugin_domains AS pd                 JOIN "
    "plugin_modules AS pm ON pd.module_id = pm.module_id           WHERE pm.arch = :arch          "
    "   AND pm.processor & :processor_mask <> 0)";
inline constexpr char KSetPluginEnabledStateStmt[] =
    " UPDATE plugins     SET enabled = :enabled   WHERE plugin_id = :plugin_id";
// With no such link, nothing changes.
inline constexpr char KSetRelativePathInDomainStmt[] =
    "UPDATE plugin_domains    SET relpath = :relpath  WHERE module_id = :module_id    AND id = :id";
// A module at 0 or 4 gets 2 when one of its plugins is at 2 or 3 and none is at 1 or 0. Plugins
// {2, 4} give 2, plugins {2, 1} leave the module as it was, and a module with no plugins never
// qualifies.
inline constexpr char KUpdateFailedModulesScanStateStmt[] =
    "UPDATE plugin_modules    SET scanstate = 2  WHERE scanstate IN (0, 4)    AND module_ID IN "
    "(SELECT module_id                        FROM plugins                       WHERE scanstate "
    "IN (2, 3)                      EXCEPT                      SELECT module_id                 "
    "       FROM plugins                       WHERE scanstate IN (1, 0))    AND processor & "
    ":processor_mask <> 0";
// Puts the module back to state 0, where the state-0 statements below see it again.
inline constexpr char KUpdateModuleForRescanStmt[] =
    "UPDATE plugin_modules    SET fingerprint = :fingerprint,        scanstate = 0  WHERE "
    "module_id = :module_id";
inline constexpr char KUpdateModuleScanStateStmt[] =
    "UPDATE plugin_modules    SET scanstate = :scanstate  WHERE module_id = :module_id";
// The LIMIT 1 subquery picks one state-0 module before the plugin and processor tests apply, so
// the update changes zero or one row.
inline constexpr char KUpdateOneUnconfirmedModuleScanStateStmt[] =
    "UPDATE plugin_modules    SET scanstate = 4  WHERE module_id IN (SELECT module_id             "
    "           FROM plugin_modules                       WHERE scanstate = 0                    "
    "   LIMIT 1)    AND module_id NOT IN (SELECT module_id FROM plugins)    AND processor & "
    ":processor_mask <> 0";
// At most one plugin moves from 0 to 4, chosen among plugins of modules that match the mask.
inline constexpr char KUpdateOneUnconfirmedPluginScanStateStmt[] =
    "UPDATE plugins    SET scanstate = 4  WHERE plugin_id IN (SELECT plugin_id                   "
    "     FROM plugins                       WHERE scanstate = 0                         AND "
    "module_id IN (SELECT module_id                                             FROM "
    "plugin_modules                                            WHERE processor & :processor_mask "
    "<> 0)                       LIMIT 1)";
// Only modules that are at 4 and have no plugin rows go to 2.
inline constexpr char KUpdateRetriedModuleScanStateStmt[] =
    "UPDATE plugin_modules    SET scanstate = 2  WHERE scanstate = 4    AND module_id NOT IN "
    "(SELECT module_id FROM plugins)    AND processor & :processor_mask <> 0";
inline constexpr char KUpdateRetriedPluginScanStateStmt[] =
    "UPDATE plugins    SET scanstate = 2  WHERE scanstate = 4    AND module_id IN (SELECT "
    "module_id                        FROM plugin_modules                       WHERE processor & "
    ":processor_mask <> 0)";
