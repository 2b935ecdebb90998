/*
 * Tests ReadSchema, which reads a live database into a TSchema. Tables come back in catalogue
 * order with each column's type, collation, constraints and default, and indices come back with
 * their column lists and SQL. The fixture's api records the texts compiled and can force step
 * failures, so tests can check what SQL was run and what a failure does. The helpers turn names
 * into std::string vectors so gmock matchers can compare them with literals.
 */
#include "OlderDatabaseSupport.h"

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/NDbSchema.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using NDbSchema::TColumn;
using NDbSchema::TIndex;
using NDbSchema::TSchema;
using NDbSchema::TTable;
using NDbSchema::TType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ReadSchemaTest : public database_test::OlderDatabaseFixture {
protected:
    // Each test gets its own database from the fixture's OpenDatabase.
    ReadSchemaTest() : database(OpenDatabase()) {}

    // A null result is reported as a failure but still returned, so callers that dereference it
    // must ASSERT on it first.
    TPtr<TSchema> Read() {
        TPtr<TSchema> schema = database->ReadSchema();
        EXPECT_TRUE(schema);
        return schema;
    }

    static std::vector<std::string> TableNames(const TSchema& schema) {
        std::vector<std::string> names;
        for (const TTable& table : schema.tables) {
            names.push_back(table.name.ToStdString());
        }
        return names;
    }
    static std::vector<std::string> ColumnNames(const TTable& table) {
        std::vector<std::string> names;
        for (const TColumn& column : table.columns) {
            names.push_back(column.name.ToStdString());
        }
        return names;
    }
    static std::vector<std::string> Texts(const std::vector<TString>& texts) {
        std::vector<std::string> result;
        for (const TString& text : texts) {
            result.push_back(text.ToStdString());
        }
        return result;
    }
    // Returns a pointer into schema.tables, or nullptr when no table has that name, so the pointer
    // is valid only as long as the schema is.
    static const TTable* FindTable(const TSchema& schema, const char* name) {
        for (const TTable& table : schema.tables) {
            if (table.name == name) {
                return &table;
            }
        }
        return nullptr;
    }

    TInterfacePtr<IDatabase> database;
};

// The expected types show exact names matched without regard to case. "integer" and "INT" are both
// Int, but "INTEGERS", "UNSIGNED BIG INT", "BOOL" and the floating-point names all give None. A
// size suffix is accepted on varchar(255) but not on TEXT(10).
TEST_F(ReadSchemaTest, DeclaredTypesMapOntoTheModelsTypes) {
    const struct {
        const char* declared;
        TType type;
    } cases[] = {
        {"INT", TType::Int},
        {"integer", TType::Int},
        {"TinyInt", TType::Int},
        {"SMALLINT", TType::Int},
        {"MEDIUMINT", TType::Int},
        {"BIGINT", TType::Int},
        {"INT2", TType::Int},
        {"int8", TType::Int},
        {"UNSIGNED BIG INT", TType::None},
        {"INTEGERS", TType::None},
        {"TEXT", TType::Text},
        {"text", TType::Text},
        {"TEXT(10)", TType::None},
        {"varchar(255)", TType::Text},
        {"CHARACTER(20)", TType::Text},
        {"NCHAR(55)", TType::Text},
        {"NVARCHAR(100)", TType::Text},
        {"VARYING CHARACTER(255)", TType::None},
        {"clob", TType::Text},
        {"REAL", TType::None},
        {"double", TType::None},
        {"DOUBLE PRECISION", TType::None},
        {"FLOAT", TType::None},
        {"NUMERIC", TType::Numeric},
        {"DECIMAL(10,5)", TType::Numeric},
        {"date", TType::Date},
        {"DATETIME", TType::DateTime},
        {"BLOB", TType::Blob},
        {"BOOLEAN", TType::Bool},
        {"boolean flag", TType::Bool},
        {"BOOL", TType::None},
        {"", TType::None},
    };
    // Builds one table with a column per case, c0 to c31: "CREATE TABLE types(c0 INT, c1 integer,
    // ...". The empty last case leaves "c31 " with no declared type.
    std::string sql = "CREATE TABLE types(";
    for (size_t i = 0; i < std::size(cases); ++i) {
        sql += (i == 0 ? "c" : ", c") + std::to_string(i) + " " + cases[i].declared;
    }
    sql += ")";
    database->Execute(sql.c_str());

    const TPtr<TSchema> schema = Read();
    ASSERT_EQ(schema->tables.size(), 1u);
    const TTable& table = schema->tables[0];
    EXPECT_EQ(table.name, "types");
    EXPECT_FALSE(table.isVirtual);
    // The stored SQL is the text executed, because it has no trailing semicolon to drop.
    EXPECT_EQ(table.sql.ToStdString(), sql);
    ASSERT_EQ(table.columns.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].declared);
        EXPECT_EQ(table.columns[i].name.ToStdString(), "c" + std::to_string(i));
        EXPECT_EQ(table.columns[i].type, cases[i].type);
    }
}

TEST_F(ReadSchemaTest, ColumnsCarryTheirConstraintsAndSqlitesTablesStayOut) {
    // AUTOINCREMENT, the composite key with UNIQUE and ANALYZE each make SQLite add internal
    // tables or automatic indices, so the reading has things it must leave out.
    database->Execute(
        "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "title TEXT NOT NULL COLLATE NOCASE DEFAULT 'Untitled', size INT DEFAULT 0, plain);"
        "CREATE TABLE pairs(x TEXT, y INTEGER NOT NULL, PRIMARY KEY(x, y), UNIQUE(y));"
        "CREATE TABLE counters(id INTEGER PRIMARY KEY, n REAL DEFAULT (1.5 * 2));"
        "CREATE INDEX items_size_title ON items(size, title);"
        "INSERT INTO items(title) VALUES ('a');"
        "ANALYZE;");

    const TPtr<TSchema> schema = Read();
    // No sqlite_sequence, no sqlite_stat1, no automatic indices; catalogue order.
    EXPECT_THAT(TableNames(*schema), ElementsAre("items", "pairs", "counters"));
    ASSERT_EQ(schema->indices.size(), 1u);
    EXPECT_EQ(schema->indices[0].name, "items_size_title");
    EXPECT_THAT(Texts(schema->indices[0].columns), ElementsAre("size", "title"));
    EXPECT_EQ(schema->indices[0].sql.ToStdString(),
              "CREATE INDEX items_size_title ON items(size, title)");

    // Expected per column. x and y are both primary keys through the table-level key, and
    // counters.id is a primary key without autoIncrement because it has no AUTOINCREMENT. A column
    // with no collation reports BINARY. Defaults keep their source text: 'Untitled' keeps its
    // quotes, and (1.5 * 2) loses its outer parentheses.
    const struct {
        size_t table;
        size_t column;
        const char* name;
        TType type;
        const char* collation;
        bool notNull;
        bool primaryKey;
        bool autoIncrement;
        const char* defaultValue;
    } cases[] = {
        {0, 0, "id", TType::Int, "BINARY", false, true, true, ""},
        {0, 1, "title", TType::Text, "NOCASE", true, false, false, "'Untitled'"},
        {0, 2, "size", TType::Int, "BINARY", false, false, false, "0"},
        {0, 3, "plain", TType::None, "BINARY", false, false, false, ""},
        {1, 0, "x", TType::Text, "BINARY", false, true, false, ""},
        {1, 1, "y", TType::Int, "BINARY", true, true, false, ""},
        {2, 0, "id", TType::Int, "BINARY", false, true, false, ""},
        {2, 1, "n", TType::None, "BINARY", false, false, false, "1.5 * 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.table) + "." + c.name);
        ASSERT_LT(c.column, schema->tables[c.table].columns.size());
        const TColumn& column = schema->tables[c.table].columns[c.column];
        EXPECT_EQ(column.name.ToStdString(), c.name);
        EXPECT_EQ(column.type, c.type);
        EXPECT_EQ(column.collation.ToStdString(), c.collation);
        EXPECT_EQ(column.notNull, c.notNull);
        EXPECT_EQ(column.primaryKey, c.primaryKey);
        EXPECT_EQ(column.autoIncrement, c.autoIncrement);
        EXPECT_EQ(column.defaultValue.ToStdString(), c.defaultValue);
    }
}

TEST_F(ReadSchemaTest, FullTextTableAppearsOnceAsVirtualWithoutItsShadowTables) {
    // A shorter full-text name that "search" begins with must not hide search's shadow tables.
    database->Execute("CREATE VIRTUAL TABLE s USING fts4(x);"
                      "CREATE VIRTUAL TABLE search USING fts4(title, body);"
                      "CREATE TABLE search_notes(a);"
                      "CREATE TABLE research_content(a);");
    // Every shadow table the full-text table made.
    TPtr<TDbStatement> shadows =
        database->Prepare("SELECT count(*) FROM sqlite_master WHERE name LIKE 'search\\_%' "
                          "ESCAPE '\\' AND name != 'search_notes'");
    ASSERT_TRUE(shadows->Step());
    int32_t shadowCount = 0;
    shadows->GetColumn(0, shadowCount);
    // The counting statement is released before the schema is read.
    SReleaseStatement(shadows);
    EXPECT_EQ(shadowCount, 5);

    const TPtr<TSchema> schema = Read();
    EXPECT_THAT(TableNames(*schema),
                ElementsAre("s", "search", "search_notes", "research_content"));
    // Full-text columns come back as Text and not-null, with no collation, key or default.
    const TTable& search = schema->tables[1];
    EXPECT_TRUE(search.isVirtual);
    EXPECT_EQ(search.sql.ToStdString(), "CREATE VIRTUAL TABLE search USING fts4(title, body)");
    EXPECT_THAT(ColumnNames(search), ElementsAre("title", "body"));
    for (const TColumn& column : search.columns) {
        EXPECT_EQ(column.type, TType::Text);
        EXPECT_TRUE(column.collation.View().empty());
        EXPECT_TRUE(column.notNull);
        EXPECT_FALSE(column.primaryKey);
        EXPECT_FALSE(column.autoIncrement);
        EXPECT_TRUE(column.defaultValue.View().empty());
    }
    EXPECT_TRUE(schema->tables[0].isVirtual);
    EXPECT_FALSE(schema->tables[2].isVirtual);
    // The shadow tables' own indices are not listed either.
    EXPECT_THAT(schema->indices, IsEmpty());
}

TEST_F(ReadSchemaTest, NamesThatNeedQuotingReadTheirColumnsWithoutEnteringSql) {
    // The names hold doubled quotes, spaces, apostrophes, SQL keywords and one that would end a
    // statement and drop keep if it were pasted into SQL.
    database->Execute("CREATE TABLE \"we\"\"ird name\"(\"a b\" TEXT COLLATE NOCASE, "
                      "\"it's\" INTEGER PRIMARY KEY AUTOINCREMENT);"
                      "CREATE TABLE \"select\"(\"from\" BLOB NOT NULL);"
                      "CREATE TABLE \"x); DROP TABLE keep; --\"(c INT);"
                      "CREATE TABLE keep(k);"
                      "CREATE INDEX \"odd \"\"idx\"\"\" ON \"we\"\"ird name\"(\"it's\", \"a b\");"
                      "CREATE INDEX \"order\" ON \"select\"(\"from\");");
    // Clears the record so the loop below sees only the texts compiled by this reading.
    api->clearCalls();

    const TPtr<TSchema> schema = Read();
    EXPECT_THAT(TableNames(*schema),
                ElementsAre("we\"ird name", "select", "x); DROP TABLE keep; --", "keep"));
    const TTable& weird = schema->tables[0];
    EXPECT_THAT(ColumnNames(weird), ElementsAre("a b", "it's"));
    EXPECT_EQ(weird.columns[0].collation, "NOCASE");
    EXPECT_TRUE(weird.columns[1].autoIncrement);
    EXPECT_THAT(ColumnNames(schema->tables[1]), ElementsAre("from"));
    EXPECT_EQ(schema->tables[1].columns[0].type, TType::Blob);
    EXPECT_TRUE(schema->tables[1].columns[0].notNull);
    EXPECT_THAT(ColumnNames(schema->tables[2]), ElementsAre("c"));
    ASSERT_EQ(schema->indices.size(), 2u);
    EXPECT_EQ(schema->indices[0].name, "odd \"idx\"");
    EXPECT_THAT(Texts(schema->indices[0].columns), ElementsAre("it's", "a b"));
    EXPECT_EQ(schema->indices[1].name, "order");
    EXPECT_THAT(Texts(schema->indices[1].columns), ElementsAre("from"));

    // Only the three fixed texts were compiled: no name read from the file entered SQL.
    for (const std::string& call : api->callsOf({"sqlite3_prepare_v2"})) {
        EXPECT_THAT(call, ::testing::AnyOf(::testing::HasSubstr("FROM sqlite_master"),
                                           ::testing::HasSubstr("FROM pragma_table_info(?1)"),
                                           ::testing::HasSubstr("FROM pragma_index_info(?1)")));
    }
    // keep still exists after a second reading, so the odd name was never run as SQL.
    EXPECT_TRUE(FindTable(*Read(), "keep"));
}

TEST_F(ReadSchemaTest, AnEmptyDatabaseGivesAnEmptySchemaAndAClosedOneNone) {
    const TPtr<TSchema> schema = Read();
    EXPECT_THAT(schema->tables, IsEmpty());
    EXPECT_THAT(schema->indices, IsEmpty());
    // The reading holds the only reference to the returned schema.
    EXPECT_EQ(schema->ReferenceCount(), 1);

    database->Close();
    // A closed database and one that was never opened both give null instead of a schema.
    EXPECT_FALSE(database->ReadSchema());
    EXPECT_FALSE(NewDatabase("never-opened.db")->ReadSchema());
}

TEST_F(ReadSchemaTest, TwoReadingsOfOneDatabaseAreEqualAndSortedFromAnyOrder) {
    database->Execute("CREATE TABLE b(y, X);"
                      "CREATE TABLE a(q INTEGER);"
                      "CREATE INDEX b_xy ON b(y, X);");
    // Tables are created out of name order, and b's columns are declared "y" before "X".
    const TPtr<TSchema> first = Read();
    TPtr<TSchema> second = Read();
    EXPECT_TRUE(first->Equals(*second));
    // Sort orders tables and columns, and index columns too, by byte value, so "X" (0x58) comes
    // before "y" (0x79). That reordering is why first and second now differ.
    second->Sort();
    EXPECT_THAT(TableNames(*second), ElementsAre("a", "b"));
    EXPECT_THAT(ColumnNames(second->tables[1]), ElementsAre("X", "y"));
    EXPECT_THAT(Texts(second->indices[0].columns), ElementsAre("X", "y"));
    EXPECT_TRUE(first->Differs(*second));
}

TEST_F(ReadSchemaTest, AStepErrorLeavesWithTheLayersException) {
    database->Execute("CREATE TABLE t(a)");
    // Makes the catalogue query, whose text begins "SELECT type,name", fail with SQLITE_IOERR on
    // step, and ReadSchema turns that into TDatabaseException.
    api->inject("sqlite3_step", "SELECT type,name", SQLITE_IOERR);
    EXPECT_THROW(database->ReadSchema(), IDatabase::TDatabaseException);
    // The catalogue statement was reset: the next reading starts again.
    EXPECT_EQ(Read()->tables.size(), 1u);
}

} // namespace
