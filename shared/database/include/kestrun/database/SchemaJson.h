#pragma once
// The text form of a schema description: a JSON document that a database's schema is dumped to
// and checked against, for development and test tooling around a database.

#include <core/TPtr.h>
#include <core/TString.h>
#include <kestrun/database/NDbSchema.h>
#include <kestrun/filesystem/Path.h>
#include <quarnix/NJson.h>

#include <vector>

class TDatabaseControl;

namespace NDbSchema {

// The document's "type" member.
inline constexpr char KSchemaJsonType[] = "kestrun database schema vr. 1.0";

// The document, pretty-printed, elements in the order the schema holds them.
TString WriteSchemaJson(const TSchema& schema);
// The schema the text describes; empty for a text that is not JSON, a root that is not an object
// or another "type". A member of the wrong JSON type ends the reading of the object holding it.
TPtr<TSchema> ReadSchemaJson(const TString& text);

// The schema of the control's database, written as a text file (".txt" added unless the path
// has a text extension). Failures of the file layer leave as TException.
void WriteSchemaFile(TDatabaseControl& control, const kestrun::filesystem::path& file);
// "Schema-<n>.txt".
kestrun::filesystem::path SchemaDumpFileName(int n);
// "DatabaseSchema" in the test-files folder of a development tree, created; else empty.
kestrun::filesystem::path SchemaDumpFolder();

enum class TSchemaCheck {
    Equal,
    Differs,
    // The file could not be read, did not describe a schema, or the database's schema could not
    // be read.
    NotChecked,
};

// Compares the database's schema with a description file, both sorted first. A difference is
// logged with the first element that differs; a check that could not be made is logged with why.
TSchemaCheck CheckSchemaFile(TDatabaseControl& control, const kestrun::filesystem::path& file);

// The readers bound to member names; each answers whether it accepted the value, and leaves the
// field as it was when not.
bool ReadStringValue(const NJson::TValue& value, TString& field);
bool ReadBoolValue(const NJson::TValue& value, bool& field);
bool ReadStringArrayValue(const NJson::TValue& value, std::vector<TString>& field);
bool ReadTypeValue(const NJson::TValue& value, TType& field);
bool ReadColumnsValue(const NJson::TValue& value, std::vector<TColumn>& field);
bool ReadTablesValue(const NJson::TValue& value, std::vector<TTable>& field);
bool ReadIndicesValue(const NJson::TValue& value, std::vector<TIndex>& field);
// One column object; a value that is not an object gives the default column.
TColumn ReadColumn(const NJson::TValue& value);

NJson::TMapSpec& AddStringMapping(NJson::TMapSpec& map, const char* name, TString* field);
NJson::TMapSpec& AddBoolMapping(NJson::TMapSpec& map, const char* name, bool* field);

// Writers: each adds one element or member to the enclosing object or array.
void AddBoolMember(NJson::TValue& object, const TString& key, bool value,
                   NJson::TAllocator& allocator);
void AddTextMember(NJson::TValue& object, const TString& key, const TString& value,
                   NJson::TAllocator& allocator);
void WriteColumn(NJson::TValue& columns, const TColumn& column, NJson::TAllocator& allocator);
void WriteTable(NJson::TValue& tables, const TTable& table, NJson::TAllocator& allocator);
void WriteIndex(NJson::TValue& indices, const TIndex& index, NJson::TAllocator& allocator);

} // namespace NDbSchema
