#pragma once
// Texts shared by the import and export of user data and by the schema migration, which marks the
// files of an older database the same way the export marks them.

// Every file that carries a colour becomes pending for export (flag 32). Executed directly, not
// as a named statement.
inline constexpr char KSetPendingExportFlagForAllColoredFilesSql[] =
    "UPDATE files    SET flags = flags | 32  WHERE colors <> 1 ";
