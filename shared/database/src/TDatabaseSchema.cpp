// Reading the tables and indices of an open database from SQLite's catalogue.

#include "TDatabase.h"

#include <core/TNarrowString.h>
#include <core/TStringConversions.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Names read from the file are bound, never written into the SQL, so that any name reads.
constexpr char KCatalogueQuery[] =
    "SELECT type,name,tbl_name,sql FROM sqlite_master WHERE type IN ('table', 'index')";
constexpr char KTableInfoQuery[] =
    "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)";
constexpr char KIndexInfoQuery[] = "SELECT seqno, cid, name FROM pragma_index_info(?1)";

// These suffixes are appended to a virtual table's name to recognise the full-text index's own
// storage tables.
const char* const KFtsShadowSuffixes[] = {"_content", "_segments", "_segdir", "_docsize", "_stat"};

// Maps a null C string to an empty one, for messages and names passed to C calls.
const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Exact comparison; callers upper-case the text first so that the listed spellings match.
bool IsAnyOf(const TString& text, std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates) {
        if (text == candidate) {
            return true;
        }
    }
    return false;
}

bool StartsWithAnyOf(const TString& text, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes) {
        if (text.StartsWith(prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Returns null when no connection is open, and throws when the catalogue query cannot be prepared.
// A failure to read a single table or index yields an entry with no columns rather than an error.
// A shadow table is only recognised if its virtual table's catalogue row was read before it,
// because the list of virtual tables grows while the rows are stepped.
TPtr<NDbSchema::TSchema> TDatabase::ReadSchema() {
    if (!IsOpen()) {
        return nullptr;
    }
    TPtr<NDbSchema::TSchema> schema = NDbSchema::NewSchema();
    TPtr<TDbStatement> catalogue = Prepare(KCatalogueQuery);
    if (!catalogue) {
        // A file that is no database fails here already.
        const int code = GetErrorCode();
        // The error code and message are read before MarkCorrupted runs.
        const TString message = TString::FromMultiByte(OrEmpty(GetErrorMessage()));
        if (IsCorruptionCode(code)) {
            MarkCorrupted();
        }
        throw TDatabaseException(code, message);
    }
    std::vector<TString> virtualTables;
    while (catalogue->Step()) {
        catalogue->RequireColumns(4);
        TString type, name, tableName, sql;
        catalogue->GetColumn(0, type);
        catalogue->GetColumn(1, name);
        catalogue->GetColumn(2, tableName);
        catalogue->GetColumn(3, sql);
        if (type == "table") {
            // This is a case-sensitive substring test on the stored CREATE text, so a statement
            // written in lower case is read as an ordinary table.
            if (sql.Contains("CREATE VIRTUAL TABLE")) {
                schema->tables.push_back(ReadVirtualTable(tableName, sql));
                virtualTables.push_back(tableName);
            } else if (!IsFtsShadowTable(tableName, virtualTables) && !IsInternalName(tableName)) {
                schema->tables.push_back(ReadTable(tableName, sql));
            }
        } else if (type == "index" && !IsInternalName(name)) {
            schema->indices.push_back(ReadIndex(name, sql));
        }
    }
    SReleaseStatement(catalogue);
    return schema;
}

// Returns null if preparing fails, and the readers then treat that as a table or index with no
// rows. The name is bound to ?1 instead of being pasted into the SQL, so quotes or spaces in a
// name do no harm.
TPtr<TDbStatement> TDatabase::PrepareWithName(const char* sql, const TString& name) {
    TPtr<TDbStatement> statement = Prepare(sql);
    if (statement) {
        statement->Bind("?1", name);
    }
    return statement;
}

NDbSchema::TTable TDatabase::ReadTable(const TString& name, const TString& sql) {
    NDbSchema::TTable table;
    table.name = name;
    table.sql = sql;
    const TNarrowString tableName = name.ToUtf8();
    TPtr<TDbStatement> info = PrepareWithName(KTableInfoQuery, name);
    // A null statement ends the loop at once, which leaves the table with an empty column list.
    while (info && info->Step()) {
        info->RequireColumns(6);
        int32_t number = 0;
        int32_t notNull = 0;
        int32_t primaryKey = 0;
        NDbSchema::TColumn column;
        TString declaredType;
        info->GetColumn(0, number);
        info->GetColumn(1, column.name);
        info->GetColumn(2, declaredType);
        info->GetColumn(3, notNull);
        info->GetColumn(4, column.defaultValue);
        info->GetColumn(5, primaryKey);

        const char* metadataType = nullptr;
        const char* collation = nullptr;
        int metadataNotNull = 0;
        int metadataPrimaryKey = 0;
        int autoIncrement = 0;
        const TNarrowString columnName = column.name.ToUtf8();
        // Only the collation and the auto-increment flag are taken from here; a failure leaves
        // them unset.
        mApi->sqlite3_table_column_metadata(mConnection, nullptr, OrEmpty(tableName.Data()),
                                            OrEmpty(columnName.Data()), &metadataType, &collation,
                                            &metadataNotNull, &metadataPrimaryKey, &autoIncrement);
        // The declared text is mapped as written, so an empty declared type gives None.
        column.type = ParseColumnType(declaredType);
        column.collation = collation != nullptr ? TString::FromUtf8(collation) : TString();
        column.notNull = notNull != 0;
        column.primaryKey = primaryKey != 0;
        column.autoIncrement = autoIncrement != 0;
        table.columns.push_back(std::move(column));
    }
    SReleaseStatement(info);
    return table;
}

NDbSchema::TTable TDatabase::ReadVirtualTable(const TString& name, const TString& sql) {
    NDbSchema::TTable table;
    table.name = name;
    table.isVirtual = true;
    table.sql = sql;
    TPtr<TDbStatement> info = PrepareWithName(KTableInfoQuery, name);
    while (info && info->Step()) {
        info->RequireColumns(6);
        NDbSchema::TColumn column;
        info->GetColumn(1, column.name);
        column.type = NDbSchema::TType::Text;
        column.notNull = true;
        table.columns.push_back(std::move(column));
    }
    SReleaseStatement(info);
    return table;
}

NDbSchema::TIndex TDatabase::ReadIndex(const TString& name, const TString& sql) {
    NDbSchema::TIndex index;
    index.name = name;
    index.sql = sql;
    TPtr<TDbStatement> info = PrepareWithName(KIndexInfoQuery, name);
    while (info && info->Step()) {
        info->RequireColumns(3);
        TString columnName;
        info->GetColumn(2, columnName);
        index.columns.push_back(std::move(columnName));
    }
    SReleaseStatement(info);
    return index;
}

// The text is upper-cased and then tested in a fixed order, and the first match wins. For example,
// "varchar(40)" becomes "VARCHAR(40)", which matches the VARCHAR prefix and gives Text.
// "decimal(10,2)" gives Numeric. The integer names must match exactly, so "INT(11)" or "UNSIGNED
// BIGINT" fall through to None.
NDbSchema::TType TDatabase::ParseColumnType(const TString& declaredType) {
    using NDbSchema::TType;
    const TString type = declaredType.ToUpper();
    if (IsAnyOf(type,
                {"INT", "INTEGER", "TINYINT", "SMALLINT", "MEDIUMINT", "BIGINT", "INT2", "INT8"})) {
        return TType::Int;
    }
    if (type == "TEXT" || StartsWithAnyOf(type, {"CHARACTER", "VARCHAR", "NCHAR", "NVARCHAR"}) ||
        type == "CLOB") {
        return TType::Text;
    }
    // Floating-point names map to None, the same result as an unknown type.
    if (IsAnyOf(type, {"REAL", "DOUBLE", "FLOAT"})) {
        return TType::None;
    }
    if (type == "NUMERIC" || type.StartsWith("DECIMAL")) {
        return TType::Numeric;
    }
    if (type == "DATE") {
        return TType::Date;
    }
    if (type == "DATETIME") {
        return TType::DateTime;
    }
    if (type == "BLOB") {
        return TType::Blob;
    }
    // This is a prefix test, so "BOOLEANX" also gives Bool.
    if (type.StartsWith("BOOLEAN")) {
        return TType::Bool;
    }
    return TType::None;
}

// The test is case-insensitive, so "SQLITE_stat1" also counts as internal.
bool TDatabase::IsInternalName(const TString& name) {
    return name.ToLower().StartsWith("sqlite_");
}

// For a virtual table "docs", the name "docs_segdir" matches, because it starts with "docs" and
// equals "docs" + "_segdir" ignoring case. The name "docs_extra" does not match.
bool TDatabase::IsFtsShadowTable(const TString& name, const std::vector<TString>& virtualTables) {
    for (const TString& table : virtualTables) {
        if (!name.StartsWith(table)) {
            continue;
        }
        for (const char* suffix : KFtsShadowSuffixes) {
            if (name.EqualsNoCase(table + suffix)) {
                return true;
            }
        }
    }
    return false;
}
