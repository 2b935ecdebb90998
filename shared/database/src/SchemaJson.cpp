/*
 * Writes a database schema as JSON, reads it back, and checks a live database against such a file.
 * Writing emits a "type" marker, a "tables" object and an "indices" object, each keyed by name;
 * reading fills a TSchema through JSON map specs whose reader functions check each member's JSON
 * type. CheckSchemaFile reads the file and the database's schema, sorts both so they compare
 * position by position, and logs the first difference. Any problem reading the file or the
 * database yields NotChecked with a warning rather than an exception. Dump file names and the dump
 * folder are only available in a development tree.
 */
#include <kestrun/database/SchemaJson.h>

#include <kestrun/database/TDatabaseControl.h>
#include <kestrun/database/TextFiles.h>

#include <appenv/AppEnvHolder.h>
#include <core/TException.h>
#include <core/TStringLogLine.h>
#include <diagnostics/DebugOptions.h>
#include <kestrun/logging/LogFunction.h>
#include <quarnix/NFileSystem.h>

#include <exception>
#include <string>
#include <utility>

namespace fs = kestrun::filesystem;

namespace NDbSchema {

namespace {

using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

// Registers a reader under a member name; ReadObject then hands that member's JSON value to the
// reader together with the field's address.
template <class TField>
void AddMapping(NJson::TMapSpec& map, const char* name, TField* field,
                typename NJsonImpl::TMapSpecMapping<TField>::TReader reader) {
    map[TString(name)] =
        TPtr<NJson::TAbstractMapSpecMapping>(new NJsonImpl::TMapSpecMapping<TField>(field, reader));
}

TString Quoted(const TString& name) {
    return TString("\"") + name + TString("\"");
}

// The first element in which two sorted schemas differ, for the log.
TString FirstDifference(const TSchema& file, const TSchema& database) {
    // Tables are compared up to the shorter list first, so a mismatch inside the common part is
    // named before any difference in count.
    const size_t tables = std::min(file.tables.size(), database.tables.size());
    for (size_t i = 0; i < tables; ++i) {
        if (!file.tables[i].Equals(database.tables[i])) {
            return TString("table ") + Quoted(database.tables[i].name) + TString(" against ") +
                   Quoted(file.tables[i].name) + TString(" of the file");
        }
    }
    // Every shared table matched, so the extra or missing tables are reported by count.
    if (file.tables.size() != database.tables.size()) {
        return TString("the database has ") + TString::FromInt64(database.tables.size()) +
               TString(" tables, the file ") + TString::FromInt64(file.tables.size());
    }
    const size_t indices = std::min(file.indices.size(), database.indices.size());
    for (size_t i = 0; i < indices; ++i) {
        if (!file.indices[i].Equals(database.indices[i])) {
            return TString("index ") + Quoted(database.indices[i].name) + TString(" against ") +
                   Quoted(file.indices[i].name) + TString(" of the file");
        }
    }
    // Reaching this point means all tables matched and no shared index differed, so the index
    // counts are reported.
    return TString("the database has ") + TString::FromInt64(database.indices.size()) +
           TString(" indices, the file ") + TString::FromInt64(file.indices.size());
}

// Logs the reason as a warning and gives NotChecked, so every failing path of CheckSchemaFile both
// reports and returns in one step.
TSchemaCheck NotChecked(const fs::path& file, const std::string& why) {
    LogLine line = log_default(LogLevel::warn);
    line << "Database: schema could not be checked against " << file << ": " << why;
    return TSchemaCheck::NotChecked;
}

} // namespace

void AddBoolMember(NJson::TValue& object, const TString& key, bool value,
                   NJson::TAllocator& allocator) {
    object.AddMember(NJson::MakeStringValue(key, allocator), NJson::TValue(value), allocator);
}

void AddTextMember(NJson::TValue& object, const TString& key, const TString& value,
                   NJson::TAllocator& allocator) {
    object.AddMember(NJson::MakeStringValue(key, allocator),
                     NJson::MakeStringValue(value, allocator), allocator);
}

// Only true flags and a nonempty default value are written; ReadColumn leaves an absent member at
// the value of a fresh TColumn.
void WriteColumn(NJson::TValue& columns, const TColumn& column, NJson::TAllocator& allocator) {
    NJson::TValue object(rapidjson::kObjectType);
    AddTextMember(object, TString("name"), column.name, allocator);
    AddTextMember(object, TString("type"), TString(TypeName(column.type)), allocator);
    AddTextMember(object, TString("collation"), column.collation, allocator);
    if (column.notNull) {
        AddBoolMember(object, TString("not-null?"), true, allocator);
    }
    if (column.primaryKey) {
        AddBoolMember(object, TString("primary-key?"), true, allocator);
    }
    if (column.autoIncrement) {
        AddBoolMember(object, TString("auto-inc?"), true, allocator);
    }
    if (column.defaultValue.Length() != 0) {
        AddTextMember(object, TString("default-value"), column.defaultValue, allocator);
    }
    columns.PushBack(object, allocator);
}

// Each table becomes a member named after the table, holding its flag, its SQL and its column
// array in column order.
void WriteTable(NJson::TValue& tables, const TTable& table, NJson::TAllocator& allocator) {
    NJson::TValue object(rapidjson::kObjectType);
    AddBoolMember(object, TString("virtual?"), table.isVirtual, allocator);
    AddTextMember(object, TString("sql"), table.sql, allocator);
    NJson::TValue columns(rapidjson::kArrayType);
    for (const TColumn& column : table.columns) {
        WriteColumn(columns, column, allocator);
    }
    object.AddMember("columns", columns, allocator);
    tables.AddMember(NJson::MakeStringValue(table.name, allocator), object, allocator);
}

void WriteIndex(NJson::TValue& indices, const TIndex& index, NJson::TAllocator& allocator) {
    NJson::TValue object(rapidjson::kObjectType);
    AddTextMember(object, TString("sql"), index.sql, allocator);
    NJson::TValue columns(rapidjson::kArrayType);
    for (const TString& column : index.columns) {
        columns.PushBack(NJson::MakeStringValue(column, allocator), allocator);
    }
    object.AddMember("columns", columns, allocator);
    indices.AddMember(NJson::MakeStringValue(index.name, allocator), object, allocator);
}

// With sorted input the output lists tables and indices in that order, since both are written in
// vector order.
TString WriteSchemaJson(const TSchema& schema) {
    NJson::TDocument document;
    document.SetObject();
    NJson::TAllocator& allocator = document.GetAllocator();
    NJson::AddStringMember(document, "type", KSchemaJsonType, allocator);
    NJson::TValue tables(rapidjson::kObjectType);
    for (const TTable& table : schema.tables) {
        WriteTable(tables, table, allocator);
    }
    document.AddMember("tables", tables, allocator);
    NJson::TValue indices(rapidjson::kObjectType);
    for (const TIndex& index : schema.indices) {
        WriteIndex(indices, index, allocator);
    }
    document.AddMember("indices", indices, allocator);
    return NJson::SerializeToString(document, true);
}

// Gives false for a non-string value, leaving the field as it was.
bool ReadStringValue(const NJson::TValue& value, TString& field) {
    if (!value.IsString()) {
        return false;
    }
    // Up to the first NUL, as the text ends there for the model too.
    field = TString::FromUtf8(value.GetString());
    return true;
}

bool ReadBoolValue(const NJson::TValue& value, bool& field) {
    if (!value.IsBool()) {
        return false;
    }
    field = value.GetBool();
    return true;
}

// Non-string elements become empty names but keep their position, so the array length is
// preserved.
bool ReadStringArrayValue(const NJson::TValue& value, std::vector<TString>& field) {
    if (!value.IsArray()) {
        return false;
    }
    field.assign(value.Size(), TString());
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
        if (value[i].IsString()) {
            field[i] = TString::FromUtf8(value[i].GetString());
        }
    }
    return true;
}

// A string naming no known type is accepted and stored as TType::None.
bool ReadTypeValue(const NJson::TValue& value, TType& field) {
    if (!value.IsString()) {
        return false;
    }
    field = TypeFromName(value.GetString());
    return true;
}

TColumn ReadColumn(const NJson::TValue& value) {
    TColumn column;
    NJson::TMapSpec map;
    AddStringMapping(map, "name", &column.name);
    AddMapping(map, "type", &column.type, &ReadTypeValue);
    AddStringMapping(map, "collation", &column.collation);
    AddStringMapping(map, "default-value", &column.defaultValue);
    AddBoolMapping(map, "primary-key?", &column.primaryKey);
    AddBoolMapping(map, "auto-inc?", &column.autoIncrement);
    AddBoolMapping(map, "not-null?", &column.notNull);
    NJson::ReadObject(value, map);
    return column;
}

// Each element is read into a fresh TColumn, so members missing from one element never carry over
// from another.
bool ReadColumnsValue(const NJson::TValue& value, std::vector<TColumn>& field) {
    if (!value.IsArray()) {
        return false;
    }
    field.assign(value.Size(), TColumn());
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
        field[i] = ReadColumn(value[i]);
    }
    return true;
}

// Member order in the JSON becomes the order of the tables; CheckSchemaFile sorts them before
// comparing.
bool ReadTablesValue(const NJson::TValue& value, std::vector<TTable>& field) {
    if (!value.IsObject()) {
        return false;
    }
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        TTable table;
        table.name = TString::FromUtf8(member->name.GetString());
        NJson::TMapSpec map;
        AddBoolMapping(map, "virtual?", &table.isVirtual);
        AddMapping(map, "columns", &table.columns, &ReadColumnsValue);
        AddStringMapping(map, "sql", &table.sql);
        NJson::ReadObject(member->value, map);
        field.push_back(std::move(table));
    }
    return true;
}

bool ReadIndicesValue(const NJson::TValue& value, std::vector<TIndex>& field) {
    if (!value.IsObject()) {
        return false;
    }
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        TIndex index;
        index.name = TString::FromUtf8(member->name.GetString());
        NJson::TMapSpec map;
        AddMapping(map, "columns", &index.columns, &ReadStringArrayValue);
        AddStringMapping(map, "sql", &index.sql);
        NJson::ReadObject(member->value, map);
        field.push_back(std::move(index));
    }
    return true;
}

NJson::TMapSpec& AddStringMapping(NJson::TMapSpec& map, const char* name, TString* field) {
    AddMapping(map, name, field, &ReadStringValue);
    return map;
}

NJson::TMapSpec& AddBoolMapping(NJson::TMapSpec& map, const char* name, bool* field) {
    AddMapping(map, name, field, &ReadBoolValue);
    return map;
}

// Gives null when the text does not parse, is not an object, or carries another "type"; the type
// is checked only after all members are read.
TPtr<TSchema> ReadSchemaJson(const TString& text) {
    NJson::TDocument document;
    if (!NJson::Parse(text, document) || !document.IsObject()) {
        return nullptr;
    }
    TPtr<TSchema> schema = NewSchema();
    TString type;
    NJson::TMapSpec map;
    AddStringMapping(map, "type", &type);
    AddMapping(map, "tables", &schema->tables, &ReadTablesValue);
    AddMapping(map, "indices", &schema->indices, &ReadIndicesValue);
    NJson::ReadObject(document, map);
    if (!(type == KSchemaJsonType)) {
        return nullptr;
    }
    return schema;
}

// A database whose schema cannot be read is written as an empty schema rather than failing.
void WriteSchemaFile(TDatabaseControl& control, const fs::path& file) {
    IDatabase* database = control.GetDatabase();
    if (database == nullptr) {
        throw TException(TLocalizedText(u"Database is not open."));
    }
    TPtr<TSchema> schema = database->ReadSchema();
    SWriteTextFile(file, WriteSchemaJson(schema ? *schema : TSchema()), true);
}

// For example, 3 gives "Schema-3.txt".
fs::path SchemaDumpFileName(int n) {
    return fs::path("Schema-" + std::to_string(n) + ".txt");
}

// Outside a development tree, or without a test-files folder, an empty path is returned; otherwise
// the folder is created before it is returned.
fs::path SchemaDumpFolder() {
    TAppEnvPtr environment = GetAppEnv();
    if (!environment || !environment->IsDevelopmentTree()) {
        return fs::path();
    }
    const fs::path testFiles = TestEnv::TestFilesFolder();
    // Never a folder relative to wherever the process happens to run.
    if (testFiles.empty()) {
        return fs::path();
    }
    const fs::path folder = testFiles / "DatabaseSchema";
    NFileSystem::CreateDirectories(folder);
    return folder;
}

// Both schemas are sorted before the comparison, because the Equals methods compare tables,
// indices and columns position by position.
TSchemaCheck CheckSchemaFile(TDatabaseControl& control, const fs::path& file) {
    try {
        TPtr<TSchema> described = ReadSchemaJson(SReadTextFile(file));
        if (!described) {
            return NotChecked(file, "the file holds no schema description");
        }
        described->Sort();
        IDatabase* database = control.GetDatabase();
        TPtr<TSchema> actual = database != nullptr ? database->ReadSchema() : TPtr<TSchema>();
        if (!actual) {
            return NotChecked(file, "the database's schema cannot be read");
        }
        actual->Sort();
        if (!described->Differs(*actual)) {
            return TSchemaCheck::Equal;
        }
        LogLine line = log_default(LogLevel::warn);
        line << "Database: schema differs from " << file << ": "
             << FirstDifference(*described, *actual);
        return TSchemaCheck::Differs;
    } catch (const TException& exception) {
        return NotChecked(file, exception.What());
    } catch (const std::exception& exception) {
        return NotChecked(file, exception.what());
    }
}

} // namespace NDbSchema
