#pragma once
// Readers that turn the rows of prepared statements into records. Each takes a counted reference
// to a statement that the caller has bound, steps it with its typed column getters and leaves it
// reset, so that the same prepared statement serves the next call from its first row. A row with
// fewer columns than a reader needs logs "Database: Failed: " and throws TException; database
// errors of a step pass to the caller.

#include <filedb/FileRecords.h>

#include <kestrun/database/TDbStatement.h>

#include <core/TPtr.h>
#include <core/TString.h>

#include <cstdint>
#include <vector>

// The columns of one file that most browser queries select (KESTRUN_FILE_SELECT_LIST).
inline constexpr int KFileDataColumnCount = 20;

// Steps once. On a row fills `out` wholly from the twenty columns (fields the list lacks become
// their defaults) and answers true; at the end answers false and leaves `out` unchanged.
bool SReadFileDataRow(TPtr<TDbStatement>& statement, FileDataRecord& out);
// Every row, in row order.
std::vector<FileDataRecord> SQueryToFileDataVector(TPtr<TDbStatement> statement);
// Rows of the plug-in list statements (eleven columns), each a 'plug' record.
std::vector<FileDataRecord> SQueryToPluginFileDataVector(TPtr<TDbStatement> statement);
// Steps once over file id, use count and colours. On a row sets use count and colours, empties
// the path and the user metadata and answers true; at the end answers false and leaves `out`
// unchanged.
bool SReadFileUserDataRow(TPtr<TDbStatement>& statement, TFileUserData& out);
// The current row, already stepped by the caller, read without a column check; the keyword sets
// stay empty. Does not reset the statement.
TFileExportData SQueryToFileExportData(const TPtr<TDbStatement>& statement);
// Adds the non-empty 'Keyw' and 'UKey' values of the rows (value, key) to the record's sets.
void SQueryToExportableMetadata(TFileExportData& data, TPtr<TDbStatement> statement);
// One record per file id, in the order the ids first appear, with the keyword values of all the
// file's rows merged.
std::vector<TFileExportData> SQueryToFileExportDataVector(TPtr<TDbStatement> statement);
// One record per pack, in the order the packs first appear, with the values of its metadata rows.
// A download or page address that is not a valid URI throws TUri's exception.
std::vector<TPackInfo> SQueryToPackInfoVector(TPtr<TDbStatement> statement);
// Rows of the plug-in scan select list, one record each, in row order.
std::vector<TPluginData> SQueryToPluginDataVector(TPtr<TDbStatement> statement);
// Column 0 of every row.
std::vector<std::int32_t> SQueryToFileIdVector(TPtr<TDbStatement> statement);

// "Instrument", "Audio Effect" or "Midi Effect" for the device types 1, 2 and 4; else empty.
TString SDeviceTypeDisplayName(std::int32_t deviceType);
