/*
 * Tests the JSON form of a database schema. WriteSchemaJson and ReadSchemaJson must round-trip a
 * schema, and reading must reject texts that are not a schema of version 1.0 while skipping bad
 * parts inside a valid one. The dump file name and folder are checked, and SchemaFileTest writes
 * the schema of a real database to a file and checks that file against the database, with the
 * checking steps logged through LogCapture.
 */
#include "ControlTestSupport.h"

#include <kestrun/database/SchemaJson.h>

#include <appenv/AppEnvHolder.h>
#include <kestrun_test/FakeAppEnv.h>
#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <string>

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace sfs = std::filesystem;
using NDbSchema::TColumn;
using NDbSchema::TIndex;
using NDbSchema::TSchema;
using NDbSchema::TSchemaCheck;
using NDbSchema::TTable;
using NDbSchema::TType;

namespace {

// Column id has all three flags set and name has none but a default, so the written JSON shows
// both present and absent optional members.
TPtr<TSchema> EdgeCaseSchema() {
    TPtr<TSchema> schema = NDbSchema::NewSchema();
    TTable table;
    table.name = TString("files");
    table.sql = TString("CREATE TABLE files(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                        "name TEXT DEFAULT 'x')");
    TColumn id;
    id.name = TString("id");
    id.type = TType::Int;
    id.notNull = true;
    id.primaryKey = true;
    id.autoIncrement = true;
    TColumn name;
    name.name = TString("name");
    name.type = TType::Text;
    name.defaultValue = TString("'x'");
    table.columns = {id, name};
    schema->tables.push_back(table);
    TIndex index;
    index.name = TString("files_name");
    index.sql = TString("CREATE INDEX files_name ON files(name)");
    index.columns = {TString("name")};
    schema->indices.push_back(index);
    return schema;
}

TEST(SchemaJsonTest, WrittenFormReadsBackEqual) {
    TPtr<TSchema> schema = EdgeCaseSchema();
    // The assertions below show the written form: each flag only when true, default-value only
    // when not empty, and collation always, even when empty.
    const std::string text = NDbSchema::WriteSchemaJson(*schema).ToStdString();

    rapidjson::Document document;
    ASSERT_FALSE(document.Parse(text.c_str()).HasParseError());
    EXPECT_STREQ(document["type"].GetString(), "kestrun database schema vr. 1.0");
    const rapidjson::Value& table = document["tables"]["files"];
    EXPECT_TRUE(table["virtual?"].IsFalse());
    const rapidjson::Value& first = table["columns"][0];
    const rapidjson::Value& second = table["columns"][1];
    for (const char* flag : {"not-null?", "primary-key?", "auto-inc?"}) {
        ASSERT_TRUE(first.HasMember(flag)) << flag;
        EXPECT_TRUE(first[flag].IsTrue()) << flag;
        EXPECT_FALSE(second.HasMember(flag)) << flag;
    }
    EXPECT_FALSE(first.HasMember("default-value"));
    EXPECT_STREQ(second["default-value"].GetString(), "'x'");
    EXPECT_STREQ(first["type"].GetString(), "Int");
    EXPECT_STREQ(second["collation"].GetString(), "");
    EXPECT_STREQ(document["indices"]["files_name"]["columns"][0].GetString(), "name");
    // Members in their written order.
    std::string order;
    for (auto member = first.MemberBegin(); member != first.MemberEnd(); ++member) {
        order += std::string(member->name.GetString()) + " ";
    }
    EXPECT_EQ(order, "name type collation not-null? primary-key? auto-inc? ");

    // Both schemas are sorted before Equals, so the result does not depend on the order in which
    // tables and indices come back, and the SQL texts are compared on their own as well.
    TPtr<TSchema> read = NDbSchema::ReadSchemaJson(TString::FromUtf8(text));
    ASSERT_TRUE(read);
    read->Sort();
    schema->Sort();
    EXPECT_TRUE(read->Equals(*schema));
    EXPECT_EQ(read->tables.at(0).sql, schema->tables.at(0).sql);
    EXPECT_EQ(read->indices.at(0).sql, schema->indices.at(0).sql);
}

TEST(SchemaJsonTest, ReadingCases) {
    // Not a description at all.
    for (const char* text : {"", "not json", "[1, 2]",
                             "{\"type\": \"kestrun database schema vr. 1.1\"}", "{\"type\": 1}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(NDbSchema::ReadSchemaJson(TString::FromUtf8(text)));
    }
    TPtr<TSchema> empty =
        NDbSchema::ReadSchemaJson(TString("{\"type\": \"kestrun database schema vr. 1.0\"}"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->tables.empty());
    EXPECT_TRUE(empty->indices.empty());

    // Bad parts inside a valid schema are kept in degraded form: the number 3 among the columns
    // becomes a column with an empty name, an unknown type becomes None, and the number 5 among
    // the index columns becomes an empty name.
    TPtr<TSchema> schema = NDbSchema::ReadSchemaJson(TString::FromUtf8(R"json({
        "type": "kestrun database schema vr. 1.0",
        "tables": {
            "t": {"sql": "CREATE TABLE t(a)", "virtual?": "no", "columns": [{"name": "a"}]},
            "u": 7,
            "v": {"columns": [{"name": "c", "type": "Blob", "not-null?": true}, 3,
                              {"name": "d", "type": "Unknown"}]}
        },
        "indices": {"i": {"columns": ["a", 5, "b"], "sql": "CREATE INDEX i ON t(a, b)"}}
    })json"));
    ASSERT_TRUE(schema);
    ASSERT_EQ(schema->tables.size(), 3u);
    // "virtual?" of the wrong type stops the reading of its table: "columns" after it is lost.
    EXPECT_EQ(schema->tables[0].name, TString("t"));
    EXPECT_EQ(schema->tables[0].sql, TString("CREATE TABLE t(a)"));
    EXPECT_FALSE(schema->tables[0].isVirtual);
    EXPECT_TRUE(schema->tables[0].columns.empty());
    // A description that is no object keeps the defaults.
    EXPECT_EQ(schema->tables[1].name, TString("u"));
    EXPECT_TRUE(schema->tables[1].columns.empty());
    const std::vector<TColumn>& columns = schema->tables[2].columns;
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].type, TType::Blob);
    EXPECT_TRUE(columns[0].notNull);
    EXPECT_EQ(columns[1].name, TString());
    EXPECT_EQ(columns[2].type, TType::None);
    ASSERT_EQ(schema->indices.size(), 1u);
    EXPECT_EQ(schema->indices[0].columns,
              (std::vector<TString>{TString("a"), TString(), TString("b")}));
    EXPECT_EQ(schema->indices[0].sql, TString("CREATE INDEX i ON t(a, b)"));
}

TEST(SchemaJsonTest, DumpFileNamesAndFolderOutsideADevelopmentTree) {
    // The number is written as is, so -1 gives "Schema--1.txt".
    EXPECT_EQ(NDbSchema::SchemaDumpFileName(12).native(), "Schema-12.txt");
    EXPECT_EQ(NDbSchema::SchemaDumpFileName(-1).native(), "Schema--1.txt");

    // This environment reports that it is not a development tree, so SchemaDumpFolder gives an
    // empty path. The previous environment is restored afterwards for later tests.
    struct TNotDevelopmentTree final : kestrun_test::FakeAppEnv {
        bool IsDevelopmentTree() override { return false; }
    };
    TAppEnvPtr previous = GetAppEnv();
    SetAppEnv(TAppEnvPtr(new TNotDevelopmentTree()));
    EXPECT_TRUE(NDbSchema::SchemaDumpFolder().empty());
    SetAppEnv(std::move(previous));
}

class SchemaFileTest : public database_test::OlderDatabaseFixture {
protected:
    // The control opens lib.db in the fixture's folder with the items schema plus one index, so
    // the dump has both a table and an index.
    SchemaFileTest() : control(new database_test::TTestControl(true, table)) {
        control->schemaSql =
            std::string(database_test::KItemsSchema) + "; CREATE INDEX items_name ON items(name)";
        control->OpenFile(kestrun::filesystem::path(dir.file("lib.db")), {});
    }
    // Only names the dump file; nothing writes it until WriteSchemaFile runs.
    kestrun::filesystem::path Dump() const {
        return kestrun::filesystem::path(dir.file("dump.txt"));
    }

    TPtr<database_test::TTestControl> control;
};

TEST_F(SchemaFileTest, DumpOfTheSameDatabaseChecksEqual) {
    // The file holds exactly the JSON of a fresh reading, and checking it against the same
    // database gives Equal.
    NDbSchema::WriteSchemaFile(*control, Dump());
    const TPtr<TSchema> schema = control->GetDatabase()->ReadSchema();
    EXPECT_EQ(TString::FromUtf8(kestrun_test::read_file(Dump().native())),
              NDbSchema::WriteSchemaJson(*schema));
    EXPECT_EQ(NDbSchema::CheckSchemaFile(*control, Dump()), TSchemaCheck::Equal);
}

TEST_F(SchemaFileTest, AlteredFileDiffers) {
    NDbSchema::WriteSchemaFile(*control, Dump());
    std::string text = kestrun_test::read_file(Dump().native());
    const std::string from = "\"items_name\"";
    // Renaming the index's key in the file makes it differ from the database, and the log line
    // names the real index, items_name.
    text.replace(text.find(from), from.size(), "\"items_other\"");
    std::ofstream(Dump().native(), std::ios::binary | std::ios::trunc) << text;
    kestrun_test::LogCapture log;
    EXPECT_EQ(NDbSchema::CheckSchemaFile(*control, Dump()), TSchemaCheck::Differs);
    EXPECT_THAT(log.lines(), Contains(AllOf(HasSubstr("Database: schema differs from"),
                                            HasSubstr("items_name"))));
}

TEST_F(SchemaFileTest, UnreadableOrInvalidFileCouldNotBeChecked) {
    kestrun_test::LogCapture log;
    // No file exists yet, and then the file has the wrong type, so both checks give NotChecked and
    // each writes one log line, two in all.
    EXPECT_EQ(NDbSchema::CheckSchemaFile(*control, Dump()), TSchemaCheck::NotChecked);
    std::ofstream(Dump().native(), std::ios::binary) << "{\"type\": \"other\"}";
    EXPECT_EQ(NDbSchema::CheckSchemaFile(*control, Dump()), TSchemaCheck::NotChecked);
    EXPECT_EQ(database_test::CountOf(log.lines(), "Database: schema could not be checked against"),
              2);
}

} // namespace
