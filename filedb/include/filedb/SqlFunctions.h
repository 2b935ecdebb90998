#pragma once
// The file database's vocabulary inside SQL: four-character codes, metadata keys, sorting
// weights, short type names and the natural order "cmp_logical". Registered on every connection
// before any statement is prepared; the older database layer reaches the registration through
// its hook (InstallSqlFunctionRegistration).

#include <kestrun/database/IDatabase.h>

#include <sqlite3.h>

#include <cstdint>

// Registers "str2fourcc", "fourcc2str", "metadatakeyid", "metadatakeytype", "metadatakeyname",
// "metadatakeyistransient", the collation "cmp_logical", "sortingWeight_default",
// "sortingWeight_drumsLabel", "sortingWeight_oxelLabel" and "fileTypeShortName", in that order,
// through the file database's SQLite table. Registration results are not examined: a function
// that failed to register makes the first statement using it fail to prepare.
void RegisterSqlFunctions(sqlite3* connection);

// Makes IDatabase::RegisterSqlFunctions call RegisterSqlFunctions.
void InstallSqlFunctionRegistration();

// The file-kind bit of a four-character file type (cut to 32 bits); 0, with the "Unknown file
// typeId: " line, for a code the file-type table lacks.
int32_t FileKindOfFileType(void* context, int64_t fileType);

// The record for IDatabase::CreateFunction under "map_filetype_to_filekind"; valid for the whole
// process.
const TDbIntFunction* FileKindFunction();

inline constexpr char KFileKindFunctionName[] = "map_filetype_to_filekind";
