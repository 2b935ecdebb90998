/*
 * Tests a database's prepared statements against table t, which the fixture fills with three rows
 * before each test. prepareStatements compiles texts into the statement cache, and prepare takes a
 * cached statement, binds named values and returns an optional cursor. The cursor's step and
 * readColumn then walk the rows. The fixture's api records each sqlite call and can force a return
 * code, so tests check exact call sequences and error codes, and LogCapture shows which failures
 * reach the log. Each test relies on the constructor having cached the three texts below.
 */
#include "DatabaseTestSupport.h"

#include <kestrun/database/DatabaseError.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace kdb = kestrun::database;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// With :id bound to 1 the ">=" matches all three rows, and they come back in id order.
const std::string kSelectById = "SELECT id, name FROM t WHERE id >= :id ORDER BY id";
const std::string kSelectByIdAndName = "SELECT id FROM t WHERE id = :id AND name = :name";
// Both uses of :v share one parameter, so typeof reports the storage type of the bound value.
const std::string kEcho = "SELECT :v, typeof(:v)";

class PreparedStatementTest : public database_test::DatabaseFixture {
protected:
    // The rows are inserted on the raw connection before the database is built, and all three
    // texts must compile here so that each test's prepare finds them in the cache.
    PreparedStatementTest() {
        connection->exec("INSERT INTO t(id, name) VALUES(1, 'one'), (2, NULL), (3, 'three')");
        database = makeDatabase();
        std::error_code error;
        EXPECT_TRUE(
            database->prepareStatements({kSelectById, kSelectByIdAndName, kEcho}, error));
    }
    ~PreparedStatementTest() override { database.reset(); }

    std::unique_ptr<kdb::Database> database;
};

TEST_F(PreparedStatementTest, StepsAndReadsEveryRowThenStartsAgain) {
    // The second round gets the first row again, which shows that running a cursor to its end
    // leaves the cached statement ready to start over.
    for (int round = 0; round < 2; ++round) {
        std::error_code error;
        auto cursor = database->prepare(kSelectById, error, kdb::NamedValue{":id", 1});
        ASSERT_TRUE(cursor.has_value());
        std::vector<std::pair<std::int64_t, std::string>> rows;
        while (cursor->step(error)) {
            std::int64_t id = 0;
            // Seeding with "stale" makes the NULL in row 2 visible: the read must overwrite it
            // with an empty string, not leave it alone.
            std::string name = "stale";
            // Each readColumn reads the next column in order, so id comes from column 0 and name
            // from column 1.
            cursor->readColumn(&id);
            cursor->readColumn(&name);
            rows.emplace_back(id, name);
        }
        // A step that returns false with error still clear means the rows ran out normally.
        EXPECT_FALSE(error);
        // NULL reads as an empty text and the column index moves on all the same.
        EXPECT_THAT(rows, ElementsAre(std::pair<std::int64_t, std::string>{1, "one"},
                                      std::pair<std::int64_t, std::string>{2, ""},
                                      std::pair<std::int64_t, std::string>{3, "three"}));
    }
}

TEST_F(PreparedStatementTest, PrepareUsesTheCacheAndEndingACursorResets) {
    // Drops the calls made while the fixture compiled its texts, so the list starts with this
    // test's own calls.
    api->clearCalls();
    {
        std::error_code error;
        auto cursor = database->prepare(kSelectByIdAndName, error, kdb::NamedValue{":id", 3},
                                        kdb::NamedValue{":name", std::string_view("three")});
        ASSERT_TRUE(cursor.has_value());
        ASSERT_TRUE(cursor->step(error));
        std::int32_t id = 0;
        cursor->readColumn(&id);
        EXPECT_EQ(id, 3);
    }
    // No sqlite3_prepare_v2 appears because the text is cached. Each name is looked up and then
    // bound at its index, 1 and then 2. Leaving the scope resets the statement but does not
    // finalize it.
    EXPECT_THAT(api->callsOf({"sqlite3_prepare_v2", "sqlite3_bind_parameter_index",
                              "sqlite3_bind_int", "sqlite3_bind_text", "sqlite3_step",
                              "sqlite3_reset", "sqlite3_finalize"}),
                ElementsAre("sqlite3_bind_parameter_index :id", "sqlite3_bind_int 1",
                            "sqlite3_bind_parameter_index :name", "sqlite3_bind_text 2",
                            "sqlite3_step " + kSelectByIdAndName,
                            "sqlite3_reset " + kSelectByIdAndName));
    // Bindings persist across resets.
    std::error_code error;
    // No values are passed, so nothing is bound; the step can only find a row by using the 3 and
    // 'three' bound above.
    auto again = database->prepare(kSelectByIdAndName, error);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->step(error));
}

TEST_F(PreparedStatementTest, UnknownParameterFailsWithRangeAndIsLogged) {
    kestrun_test::LogCapture log;
    std::error_code error;
    // kSelectById has no :x, so binding fails with SQLITE_RANGE and no cursor is returned. The log
    // line names the parameter and the query text.
    auto cursor = database->prepare(kSelectById, error, kdb::NamedValue{":x", 1});
    EXPECT_FALSE(cursor.has_value());
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_RANGE));
    EXPECT_THAT(log.lines(),
                ElementsAre(AllOf(HasSubstr("test: Binding parameter ':x' failed: 2nd parameter "
                                            "to sqlite3_bind out of range ("),
                                  HasSubstr(") [Query: " + kSelectById + "]"))));
}

TEST_F(PreparedStatementTest, FirstFailingParameterEndsTheBinding) {
    kestrun_test::LogCapture log;
    std::error_code error;
    // Binding stops at :nope, so :name is never bound and sqlite3_bind_text is never called.
    auto cursor = database->prepare(kSelectByIdAndName, error, kdb::NamedValue{":nope", 1},
                                    kdb::NamedValue{":name", std::string_view("one")});
    EXPECT_FALSE(cursor.has_value());
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_RANGE));
    EXPECT_TRUE(api->callsOf({"sqlite3_bind_text"}).empty());
}

TEST_F(PreparedStatementTest, ErrorSetOnEntryGivesNoCursorWithoutParameters) {
    // An error already set on entry makes prepare return no cursor and leaves the error as it was,
    // even with nothing to bind.
    std::error_code error = kdb::make_error_code(SQLITE_BUSY);
    EXPECT_FALSE(database->prepare(kSelectById, error).has_value());
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_BUSY));
}

// Holds the value bound to :v, the text expected back from column 0 and the typeof name expected
// from column 1; name becomes the suffix of the test name.
struct EchoCase {
    const char* name;
    kdb::BoundValue value;
    const char* text;
    const char* type;
};

class BoundValueTest : public PreparedStatementTest,
                       public ::testing::WithParamInterface<EchoCase> {};

// Holds no terminating NUL, so every view of it passes its length explicitly.
const char kBlobBytes[] = {'a', 'b', 'c'};

// Reading column 0 into a std::string turns numbers into their text, so int32 -7 reads back as
// "-7".
TEST_P(BoundValueTest, EveryAlternativeBindsAsItsType) {
    std::error_code error;
    auto cursor = database->prepare(kEcho, error, kdb::NamedValue{":v", GetParam().value});
    ASSERT_TRUE(cursor.has_value()) << error.message();
    ASSERT_TRUE(cursor->step(error));
    std::string text;
    std::string type;
    cursor->readColumn(&text);
    cursor->readColumn(&type);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(type, GetParam().type);
}

// Null reads back as empty text of type null, and true binds as integer 1. 1 << 40 = 1099511627776
// is too big for int32, so it needs the 64-bit bind. The blob reads back as its bytes "abc", and a
// zero-length blob stays type blob rather than null.
INSTANTIATE_TEST_SUITE_P(
    Alternatives, BoundValueTest,
    ::testing::Values(
        EchoCase{"null", kdb::BoundValue(), "", "null"},
        EchoCase{"boolTrue", kdb::BoundValue(true), "1", "integer"},
        EchoCase{"int32", kdb::BoundValue(std::int32_t{-7}), "-7", "integer"},
        EchoCase{"int64", kdb::BoundValue(std::int64_t{1} << 40), "1099511627776", "integer"},
        EchoCase{"double", kdb::BoundValue(2.5), "2.5", "real"},
        // Only the view's length counts, not a NUL after it.
        EchoCase{"utf8", kdb::BoundValue(std::string_view("abcdef", 3)), "abc", "text"},
        // Three UTF-16 units are six bytes.
        EchoCase{"utf16", kdb::BoundValue(std::u16string_view(u"a\u00e9\u20acXYZ", 3)),
                 "a\xc3\xa9\xe2\x82\xac", "text"},
        EchoCase{"blob", kdb::BoundValue(kdb::BlobView(kBlobBytes, 3)), "abc", "blob"},
        EchoCase{"emptyBlob", kdb::BoundValue(kdb::BlobView(kBlobBytes, 0)), "", "blob"}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return info.param.name; });

TEST_F(PreparedStatementTest, BoundBlobViewIsClearedAndValuelessValueThrows) {
    // Takes the statement straight from the cache, so bind is called without a cursor around it.
    std::shared_ptr<kdb::PreparedStatement> statement = database->statementCache()->find(kEcho);
    ASSERT_NE(statement, nullptr);
    kdb::NamedValue blob{":v", kdb::BlobView(kBlobBytes, 3)};
    std::error_code error;
    statement->bind(blob, error);
    EXPECT_FALSE(error);
    // Alternative 7 holds the BlobView; after binding, the view inside the NamedValue has null
    // data and size 0.
    ASSERT_EQ(blob.value.index(), 7u);
    EXPECT_EQ(kestrun::estd::get<7>(blob.value).data(), nullptr);
    EXPECT_EQ(kestrun::estd::get<7>(blob.value).size(), 0);

    // reset() leaves the variant without a value, and bind throws bad_variant_access instead of
    // binding anything.
    kdb::NamedValue valueless{":v", std::int32_t{1}};
    valueless.value.reset();
    EXPECT_THROW(statement->bind(valueless, error), kestrun::estd::bad_variant_access);
}

TEST_F(PreparedStatementTest, PrepareStatementsStopsAtTheFirstFailure) {
    kestrun_test::LogCapture log;
    const std::string first = "SELECT 1";
    const std::string broken = "SELEC 2";
    const std::string third = "SELECT 3";
    api->clearCalls();
    std::error_code error;
    // Texts compile in order. "SELEC 2" fails with SQLITE_ERROR, so "SELECT 1" stays cached and
    // "SELECT 3" is never compiled, as the two recorded prepare calls show.
    EXPECT_FALSE(database->prepareStatements({first, broken, third}, error));
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_ERROR));
    EXPECT_NE(database->statementCache()->find(first), nullptr);
    EXPECT_EQ(database->statementCache()->find(broken), nullptr);
    EXPECT_EQ(database->statementCache()->find(third), nullptr);
    EXPECT_THAT(api->callsOf({"sqlite3_prepare_v2"}),
                ElementsAre("sqlite3_prepare_v2 SELECT 1", "sqlite3_prepare_v2 SELEC 2"));
    EXPECT_THAT(log.lines(),
                ElementsAre(AllOf(HasSubstr("test: Preparing statement failed: SQL error or "
                                            "missing database ("),
                                  HasSubstr(")\n in statement: SELEC 2"))));
    // Texts already cached are not compiled again.
    api->clearCalls();
    // error still holds SQLITE_ERROR from the call above, so the check that follows shows that a
    // successful call clears it.
    EXPECT_TRUE(database->prepareStatements({first, third}, error));
    EXPECT_FALSE(error);
    EXPECT_THAT(api->callsOf({"sqlite3_prepare_v2"}), ElementsAre("sqlite3_prepare_v2 SELECT 3"));
}

TEST_F(PreparedStatementTest, CacheKeepsTheFirstEntryOfAText) {
    kdb::StatementCache* cache = database->statementCache();
    std::shared_ptr<kdb::PreparedStatement> cached = cache->find(kEcho);
    std::error_code error;
    // prepareStatement compiles a second statement for the same text outside the cache. insert
    // keeps the first entry, so find still returns the original pointer.
    cache->insert(kEcho, database->prepareStatement(kEcho.c_str(), error));
    EXPECT_EQ(cache->find(kEcho), cached);
    // After a null statement is inserted, find still returns null for that text.
    cache->insert("SELECT 9", nullptr);
    EXPECT_EQ(cache->find("SELECT 9"), nullptr);
    // Only the exact bytes match.
    EXPECT_EQ(cache->find(kEcho + " "), nullptr);
}

TEST_F(PreparedStatementTest, InterruptedStepGivesNineWithoutALogLine) {
    // The recursive query never ends on its own, so steps keep returning rows until something
    // stops them.
    const std::string endless =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n";
    std::error_code error;
    ASSERT_TRUE(database->prepareStatements({endless}, error));
    kestrun_test::LogCapture log;
    auto cursor = database->prepare(endless, error);
    ASSERT_TRUE(cursor.has_value());
    ASSERT_TRUE(cursor->step(error));
    // Interrupts the raw connection the cursor runs on, and the loop below then steps until step
    // returns false.
    api->sqlite3_interrupt(connection->get());
    while (cursor->step(error)) {
    }
    // SQLITE_INTERRUPT is 9. Unlike the constraint failure below, it writes no log line.
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_INTERRUPT));
    EXPECT_TRUE(log.lines().empty());

    // A substituted interruption is no corruption either.
    api->inject("sqlite3_step", kSelectById, SQLITE_INTERRUPT);
    auto other = database->prepare(kSelectById, error, kdb::NamedValue{":id", 1});
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(other->step(error));
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_INTERRUPT));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PreparedStatementTest, FailedStepIsLogged) {
    // The fixture's rows already use id 1, so running this insert with :id 1 violates a constraint
    // on t.
    const std::string insert = "INSERT INTO t(id, name) VALUES(:id, 'dup')";
    std::error_code error;
    ASSERT_TRUE(database->prepareStatements({insert}, error));
    kestrun_test::LogCapture log;
    auto cursor = database->prepare(insert, error, kdb::NamedValue{":id", 1});
    ASSERT_TRUE(cursor.has_value());
    // The failed step returns false and sets SQLITE_CONSTRAINT, and the log line carries SQLite's
    // message.
    EXPECT_FALSE(cursor->step(error));
    EXPECT_EQ(error, kdb::make_error_code(SQLITE_CONSTRAINT));
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr(
                                 "test: Database query failed: Abort due to constraint violation (")));
}

using PreparedStatementDeathTest = PreparedStatementTest;

// Each block runs in a child process. dup2 copies stderr onto stdout, so the failing check's line
// reaches the stream EXPECT_DEATH matches.
TEST_F(PreparedStatementDeathTest, ProgrammingErrorsStop) {
    std::error_code error;
    // The log line of the failure goes to standard output.
    EXPECT_DEATH(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            database->prepare("SELECT 42", error);
        },
        "'pStmt'");
    // A null text stops prepareStatement on its check of sqlText.
    EXPECT_DEATH(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            database->prepareStatement(nullptr, error);
        },
        "'sqlText'");
    // kSelectByIdAndName returns one column, so the second readColumn moves past the column count
    // and stops on the check against mColumn.
    EXPECT_DEATH(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            auto cursor = database->prepare(kSelectByIdAndName, error, kdb::NamedValue{":id", 1},
                                            kdb::NamedValue{":name", std::string_view("one")});
            cursor->step(error);
            std::int32_t id = 0;
            cursor->readColumn(&id);
            cursor->readColumn(&id);
        },
        "sqlite3_column_count\\(mpSqlStatement\\) > mColumn");
}

} // namespace
