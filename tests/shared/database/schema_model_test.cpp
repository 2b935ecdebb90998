/*
 * Tests cover three parts of the schema model: the fixed mapping between type names and numeric
 * values, how Sort orders a schema, and when two schemas compare equal. The Column, Table and
 * Index builders set only a name and a type or column list. The tests place their results into a
 * schema from NewSchema, so every other field keeps its default. Sort folds only ASCII letters for
 * table, column and index names, while index column lists keep raw code-unit order. Equality
 * ignores case in names, collations and defaults, and ignores stored SQL. It still compares
 * element by element in order.
 */
#include <kestrun/database/NDbSchema.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using NDbSchema::TColumn;
using NDbSchema::TIndex;
using NDbSchema::TSchema;
using NDbSchema::TTable;
using NDbSchema::TType;
using ::testing::ElementsAre;

namespace {

// The default type is Text, so Column(u"b") is a text column, and every other field stays at its
// default.
TColumn Column(const char16_t* name, TType type = TType::Text) {
    TColumn column;
    column.name = TString(name);
    column.type = type;
    return column;
}

TTable Table(const char16_t* name, std::vector<TColumn> columns = {}) {
    TTable table;
    table.name = TString(name);
    table.columns = std::move(columns);
    return table;
}

TIndex Index(const char16_t* name, std::vector<TString> columns = {}) {
    TIndex index;
    index.name = TString(name);
    index.columns = std::move(columns);
    return index;
}

// The names are converted to u16string so that ElementsAre can match them against u"" literals.
std::vector<std::u16string> TableNames(const TSchema& schema) {
    std::vector<std::u16string> names;
    for (const TTable& table : schema.tables) {
        names.push_back(table.name.wstring());
    }
    return names;
}

std::vector<std::u16string> Texts(const std::vector<TString>& texts) {
    std::vector<std::u16string> result;
    for (const TString& text : texts) {
        result.push_back(text.wstring());
    }
    return result;
}

// Each case pins one value in both directions: TypeFromName of the name gives the number, and
// TypeName of the number gives the same name back.
TEST(SchemaTypeTest, NamesAndValuesAreFixed) {
    const struct {
        const char* name;
        int32_t value;
    } cases[] = {{"None", 0}, {"Blob", 1}, {"Bool", 2},    {"DateTime", 3},
                 {"Date", 4}, {"Int", 5},  {"Numeric", 6}, {"Text", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int32_t>(NDbSchema::TypeFromName(c.name)), c.value);
        EXPECT_STREQ(NDbSchema::TypeName(static_cast<TType>(c.value)), c.name);
    }
    // Exactly the name, case included.
    for (const char* other : {"int", "INT", "Int ", "", "Integer", "text"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(NDbSchema::TypeFromName(other), TType::None);
    }
    // A null name maps to None. Numbers one past Text (8) and below None (-1) get an empty name.
    EXPECT_EQ(NDbSchema::TypeFromName(nullptr), TType::None);
    EXPECT_STREQ(NDbSchema::TypeName(static_cast<TType>(8)), "");
    EXPECT_STREQ(NDbSchema::TypeName(static_cast<TType>(-1)), "");
}

TEST(SchemaSortTest, NamesFoldOnlyAsciiLettersWhileIndexColumnsKeepCodeUnits) {
    // A new schema is held by exactly one reference and starts with no tables and no indices.
    TPtr<TSchema> schema = NDbSchema::NewSchema();
    ASSERT_TRUE(schema);
    EXPECT_EQ(schema->ReferenceCount(), 1);
    EXPECT_TRUE(schema->tables.empty());
    EXPECT_TRUE(schema->indices.empty());

    // '_' lies between the upper- and the lower-case letters: folding onto lower case puts it
    // first. Letters beyond A-Z do not fold (U+00C9 before U+00E9, both after 'z').
    schema->tables = {Table(u"b", {Column(u"b"), Column(u"A"), Column(u"c")}),
                      Table(u"\u00e9a"),
                      Table(u"A"),
                      Table(u"\u00c9b"),
                      Table(u"_x"),
                      Table(u"c"),
                      Table(u"Z")};
    // Both the indices and their column lists are given out of order, so that Sort has to reorder
    // them at both levels.
    schema->indices = {Index(u"i_b", {TString(u"b"), TString(u"A"), TString(u"c")}),
                       Index(u"I_A", {TString(u"a"), TString(u"B"), TString(u"_")})};
    // Sort reorders the tables, each table's columns, the indices and each index's columns.
    schema->Sort();

    // Worked: after folding, '_' (0x5F) sorts below 'a' (0x61), so "_x" comes first. U+00C9 (0xC9)
    // is not folded and sorts before U+00E9 (0xE9); both sort above 'z' (0x7A).
    EXPECT_THAT(TableNames(*schema),
                ElementsAre(u"_x", u"A", u"b", u"c", u"Z", u"\u00c9b", u"\u00e9a"));
    std::vector<std::u16string> columns;
    // After sorting, tables[2] is "b", and its columns were folded into the order "A", "b", "c".
    for (const TColumn& column : schema->tables[2].columns) {
        columns.push_back(column.name.wstring());
    }
    EXPECT_THAT(columns, ElementsAre(u"A", u"b", u"c"));
    ASSERT_EQ(schema->indices.size(), 2u);
    // "I_A" folds to "i_a", which sorts below "i_b", so the index order is reversed.
    EXPECT_EQ(schema->indices[0].name, TString(u"I_A"));
    // Index columns by code unit: upper case first, '_' between the cases.
    EXPECT_THAT(Texts(schema->indices[0].columns), ElementsAre(u"B", u"_", u"a"));
    EXPECT_THAT(Texts(schema->indices[1].columns), ElementsAre(u"A", u"b", u"c"));
}

// SortColumns on a single table or index follows the same rules as Sort. Table columns fold ("a"
// before "B"). Index columns compare by code unit ("B" is 0x42, "a" is 0x61).
TEST(SchemaSortTest, SortColumnsOfOneElementFollowTheSameOrders) {
    TTable table = Table(u"t", {Column(u"B"), Column(u"a")});
    table.SortColumns();
    EXPECT_EQ(table.columns[0].name, TString(u"a"));
    TIndex index = Index(u"i", {TString(u"a"), TString(u"B")});
    index.SortColumns();
    EXPECT_THAT(Texts(index.columns), ElementsAre(u"B", u"a"));
}

// One change to a copy of a base schema, and whether the two still compare equal.
struct EqualityCase {
    const char* name;
    // change edits the second copy of Base in place. equal is the expected result of Equals, and
    // Differs is expected to return its negation.
    std::function<void(TSchema&)> change;
    bool equal;
};

class SchemaEqualityTest : public ::testing::TestWithParam<EqualityCase> {
protected:
    // Each call builds a new schema, so a case changes only its own copy. Base sets flags,
    // collation, default, virtual flag and SQL so that a case can flip exactly one field.
    static TPtr<TSchema> Base() {
        TPtr<TSchema> schema = NDbSchema::NewSchema();
        TColumn id = Column(u"id", TType::Int);
        id.primaryKey = true;
        id.autoIncrement = true;
        TColumn title = Column(u"title");
        title.notNull = true;
        title.collation = TString(u"NOCASE");
        title.defaultValue = TString(u"'Untitled'");
        TTable items = Table(u"items", {id, title});
        items.sql = TString(u"CREATE TABLE items(...)");
        TTable search = Table(u"search", {Column(u"body")});
        search.isVirtual = true;
        schema->tables = {items, search};
        TIndex index = Index(u"items_title", {TString(u"title"), TString(u"id")});
        index.sql = TString(u"CREATE INDEX items_title ON items(title, id)");
        schema->indices = {index};
        return schema;
    }
};

TEST_P(SchemaEqualityTest, ComparesAsSpecified) {
    const TPtr<TSchema> base = Base();
    TPtr<TSchema> changed = Base();
    // Both directions of Equals are checked, which shows the comparison is symmetric.
    GetParam().change(*changed);
    EXPECT_EQ(base->Equals(*changed), GetParam().equal);
    EXPECT_EQ(changed->Equals(*base), GetParam().equal);
    EXPECT_EQ(base->Differs(*changed), !GetParam().equal);
}

// The name generator uses each case's name, so gtest needs these names to be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaEqualityTest,
    ::testing::Values(
        EqualityCase{"Unchanged", [](TSchema&) {}, true},
        EqualityCase{"TableNameCase", [](TSchema& s) { s.tables[0].name = TString(u"ITEMS"); },
                     true},
        EqualityCase{"ColumnNameCase",
                     [](TSchema& s) { s.tables[0].columns[1].name = TString(u"Title"); }, true},
        EqualityCase{"CollationCase",
                     [](TSchema& s) { s.tables[0].columns[1].collation = TString(u"nocase"); },
                     true},
        EqualityCase{
            "DefaultValueCase",
            [](TSchema& s) { s.tables[0].columns[1].defaultValue = TString(u"'UNTITLED'"); }, true},
        EqualityCase{"IndexNameCase",
                     [](TSchema& s) { s.indices[0].name = TString(u"Items_Title"); }, true},
        EqualityCase{"TableSql", [](TSchema& s) { s.tables[0].sql = TString(u"other"); }, true},
        EqualityCase{"IndexSql", [](TSchema& s) { s.indices[0].sql = TString(); }, true},
        EqualityCase{"IndexColumnCase",
                     [](TSchema& s) { s.indices[0].columns[0] = TString(u"Title"); }, false},
        EqualityCase{
            "IndexColumnOrder",
            [](TSchema& s) { std::swap(s.indices[0].columns[0], s.indices[0].columns[1]); }, false},
        EqualityCase{"IndexColumnMissing", [](TSchema& s) { s.indices[0].columns.pop_back(); },
                     false},
        EqualityCase{"ColumnType", [](TSchema& s) { s.tables[0].columns[0].type = TType::Numeric; },
                     false},
        EqualityCase{"NotNull", [](TSchema& s) { s.tables[0].columns[1].notNull = false; }, false},
        EqualityCase{"PrimaryKey", [](TSchema& s) { s.tables[0].columns[0].primaryKey = false; },
                     false},
        EqualityCase{"AutoIncrement",
                     [](TSchema& s) { s.tables[0].columns[0].autoIncrement = false; }, false},
        EqualityCase{"CollationName",
                     [](TSchema& s) { s.tables[0].columns[1].collation = TString(u"BINARY"); },
                     false},
        EqualityCase{"VirtualFlag", [](TSchema& s) { s.tables[1].isVirtual = false; }, false},
        EqualityCase{"ExtraColumn",
                     [](TSchema& s) { s.tables[1].columns.push_back(Column(u"more")); }, false},
        EqualityCase{"ExtraTable", [](TSchema& s) { s.tables.push_back(Table(u"more")); }, false},
        EqualityCase{"MissingIndex", [](TSchema& s) { s.indices.clear(); }, false},
        EqualityCase{"TablesInAnotherOrder",
                     [](TSchema& s) { std::swap(s.tables[0], s.tables[1]); }, false},
        EqualityCase{"ColumnsInAnotherOrder",
                     [](TSchema& s) { std::swap(s.tables[0].columns[0], s.tables[0].columns[1]); },
                     false}),
    [](const ::testing::TestParamInfo<EqualityCase>& info) { return info.param.name; });

// The two schemas hold the same tables and indices, but in different orders and letter case.
// Because equality compares in order, they match only after both are sorted. Worked: both sort to
// tables a/A then b/B, with columns X then y. Indices sort to i/I then j/J, with columns p then q.
TEST(SchemaEqualityOrderTest, SameTablesInOtherOrdersAreEqualOnceBothAreSorted) {
    TPtr<TSchema> first = NDbSchema::NewSchema();
    TPtr<TSchema> second = NDbSchema::NewSchema();
    first->tables = {Table(u"A"), Table(u"b", {Column(u"y"), Column(u"X")})};
    first->indices = {Index(u"i"), Index(u"j", {TString(u"q"), TString(u"p")})};
    second->tables = {Table(u"B", {Column(u"x"), Column(u"Y")}), Table(u"a")};
    second->indices = {Index(u"J", {TString(u"p"), TString(u"q")}), Index(u"I")};
    EXPECT_TRUE(first->Differs(*second));
    first->Sort();
    // Sorting one side alone still leaves the tables in different orders.
    EXPECT_TRUE(first->Differs(*second));
    second->Sort();
    EXPECT_TRUE(first->Equals(*second));
}

TEST(SchemaEqualityOrderTest, NamesCompareThroughFullLowerCasing) {
    // Lower-casing for equality is not limited to A-Z.
    TTable left = Table(u"\u00c4pfel");
    TTable right = Table(u"\u00e4PFEL");
    EXPECT_TRUE(left.Equals(right));
}

} // namespace
