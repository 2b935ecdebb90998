/*
 * Tests the keyword tree queries against a small SQLite file built in a temporary directory. The
 * fixture opens a raw connection and registers str2fourcc in its constructor, fills the tables in
 * SetUp, and wraps the connection in a Database only on first use. The three queries turn a path
 * into a keyword's file id, a file id into its path, and list the keywords in use; cacheAll
 * prepares their statements in the database's statement cache first, which the death test shows
 * the free functions need. Other tests cover a missing or cyclic root, statement caching and
 * lifetime, failed compilation, interrupts and error logging, then SplitAtBar and TrimEach on
 * their own.
 */
#include <kestrun/velm_library/KeywordTreeQueries.h>

#include "velm_test_support.h"

#include <kestrun/database/DatabaseError.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrun::velm_library;
using kestrun::database::Database;
using testing::UnorderedElementsAre;

// The file database's own function, as the queries need it: the four-character code of a text
// of up to four letters, padded with "-".
void str2fourcc(sqlite3_context* context, int, sqlite3_value** arguments) {
    const unsigned char* text = sqlite3_value_text(arguments[0]);
    // Bytes are shifted in first-to-highest, so "wav" packs as ('w' << 24) | ('a' << 16) | ('v' <<
    // 8) | '-'; letters past the fourth are never read.
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        // Once the terminating NUL is reached the pointer stops advancing, so every later position
        // gets '-'; a NULL text gives "----".
        const unsigned char c = (text != nullptr && *text != 0) ? *text++ : '-';
        code = (code << 8) | c;
    }
    sqlite3_result_int(context, static_cast<int>(code));
}

// Items and keyword nodes share the files table and differ by file_type; ancestors lists every
// ancestor of each keyword explicitly, up to and including the root 10.
constexpr const char* kSchema = R"(
CREATE TABLE files(file_id INTEGER PRIMARY KEY, parent_id INTEGER, name TEXT,
                   file_type INTEGER, place_id INTEGER, flags INTEGER);
CREATE TABLE keywords(file_id INTEGER, keyw_id INTEGER);
CREATE TABLE places(file_id INTEGER);
CREATE TABLE ancestors(file_id INTEGER, ancestor_id INTEGER);
)";

// One place (1) with a shown item (2), a hidden item (3) and an item outside every place (4);
// the keyword tree below the root 10.
constexpr const char* kRows = R"(
INSERT INTO files VALUES (1, 0, 'music', str2fourcc('fldr'), 0, 2),
                         (2, 1, 'a.wav', str2fourcc('wav'), 1, 1),
                         (3, 1, 'b.wav', str2fourcc('wav'), 1, 0),
                         (4, 0, 'c.wav', str2fourcc('wav'), 0, 1),
                         (10, 0, '<keywords>', str2fourcc('fldr'), 0, 0),
                         (11, 10, 'Genre', str2fourcc('keyw'), 0, 0),
                         (12, 11, 'Rock', str2fourcc('keyw'), 0, 0),
                         (13, 11, 'Jazz', str2fourcc('keyw'), 0, 0),
                         (14, 10, 'Mood', str2fourcc('keyw'), 0, 0),
                         (15, 10, 'a|b', str2fourcc('keyw'), 0, 0),
                         (17, 10, 'Unused', str2fourcc('keyw'), 0, 0),
                         (18, 14, 'Hidden', str2fourcc('keyw'), 0, 0),
                         (19, 10, 'Outside', str2fourcc('keyw'), 0, 0),
                         (20, 14, 'Calm', str2fourcc('keyw'), 0, 0),
                         (21, 11, 'Blues', str2fourcc('wav'), 0, 0);
INSERT INTO places VALUES (1);
INSERT INTO keywords VALUES (2, 12), (2, 20), (3, 18), (4, 19), (1, 15);
INSERT INTO ancestors VALUES (11, 10), (12, 11), (12, 10), (13, 11), (13, 10), (14, 10),
                             (15, 10), (17, 10), (18, 14), (18, 10), (19, 10), (20, 14),
                             (20, 10);
)";

class KeywordTreeTest : public testing::Test {
protected:
    // str2fourcc must be registered here, before SetUp runs kRows, because the INSERT statements
    // call it.
    KeywordTreeTest() {
        const std::string path = dir_.file("files.db");
        if (sqlite3_open_v2(path.c_str(), &connection_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path);
        }
        sqlite3_db_config(connection_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_create_function(connection_, "str2fourcc", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                nullptr, &str2fourcc, nullptr, nullptr);
    }
    // The Database is released before the raw connection it was built on is closed; dir_ outlives
    // both because members are destroyed after this body runs.
    ~KeywordTreeTest() override {
        database_.reset();
        sqlite3_close(connection_);
    }

    // ASSERT in a void helper returns only from the helper; in SetUp that fatal failure still
    // keeps the test body from running.
    void exec(const char* sql) {
        char* message = nullptr;
        const int result = sqlite3_exec(connection_, sql, nullptr, nullptr, &message);
        ASSERT_EQ(result, SQLITE_OK) << (message != nullptr ? message : "") << "\n" << sql;
    }

    void SetUp() override {
        exec(kSchema);
        exec(kRows);
    }

    // Built lazily so a test can change the schema or rows with exec before any statement is
    // prepared against them.
    Database& database() {
        if (!database_) {
            std::error_code error;
            database_ = std::make_shared<Database>(connection_, error, 0u, nullptr, "keywords");
            EXPECT_FALSE(error) << error.message();
        }
        return *database_;
    }

    // The statements of all three queries in the cache.
    void cacheAll() {
        std::error_code error;
        database();
        ASSERT_TRUE(makeKeywordByFileIdFunction(database_, error)) << error.message();
        ASSERT_TRUE(makeKeywordsInUseFunction(database_, error)) << error.message();
        ASSERT_TRUE(makeKeywordIdByPathFunction(database_, error)) << error.message();
    }

    std::int32_t findId(const std::string& path) {
        std::error_code error;
        const std::int32_t id = findKeywordIdByPath(database(), path, error);
        EXPECT_FALSE(error) << path << ": " << error.message();
        return id;
    }

    Keyword byId(std::int32_t fileId) {
        std::error_code error;
        Keyword keyword = loadKeywordByFileId(database(), fileId, error);
        EXPECT_FALSE(error) << fileId << ": " << error.message();
        return keyword;
    }

    std::vector<Keyword> inUse() {
        std::error_code error;
        std::vector<Keyword> keywords = loadKeywordsInUse(database(), error);
        EXPECT_FALSE(error) << error.message();
        return keywords;
    }

    // A statement of another query stays active, so an interrupt reaches the next step.
    void interruptNextStep() {
        ASSERT_EQ(sqlite3_prepare_v2(connection_, "SELECT file_id FROM files", -1, &busy_, nullptr),
                  SQLITE_OK);
        // Leaving the statement on a row keeps it active until endInterrupt finalizes it.
        ASSERT_EQ(sqlite3_step(busy_), SQLITE_ROW);
        sqlite3_interrupt(connection_);
    }
    void endInterrupt() {
        // Finalizing ends the last active statement, which lets the pending interrupt lapse, so
        // later queries run normally again.
        sqlite3_finalize(busy_);
        busy_ = nullptr;
    }

    kestrun_test::TempDir dir_{"velm-keywords"};
    sqlite3* connection_ = nullptr;
    sqlite3_stmt* busy_ = nullptr;
    std::shared_ptr<Database> database_;
};

// "" maps to the root 10 because it has no levels; "Genre|Blues" fails because row 21 is not of
// the keyword type, and "a|b" is split into two levels, so row 15 named 'a|b' can never be reached
// by path.
TEST_F(KeywordTreeTest, FindsKeywordsByPath) {
    cacheAll();
    struct Case {
        std::string path;
        std::int32_t id;
    };
    const Case cases[] = {
        {"Genre", 11},      {"Genre|Rock", 12}, {" Genre |\tRock\r\n", 12},
        {"", 10},           // no levels: the root
        {"Genre|", 0},      // a child with the empty name
        {"|Genre", 0},      // the same at the top
        {"Rock", 0},        // not a first-level keyword
        {"Genre|Blues", 0}, // a row of another file type
        {"a|b", 0},         // a name holding the bar is split
        {"Mood|Calm|x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findId(c.path), c.id) << "'" << c.path << "'";
    }
}

// The path is built from the names up to the root, so the root itself gives an empty path and row
// 15 keeps its bar unescaped; an item or an unknown id gives a default Keyword.
TEST_F(KeywordTreeTest, LoadsAKeywordByFileId) {
    cacheAll();
    EXPECT_EQ(byId(12), (Keyword{12, "Genre|Rock", false}));
    EXPECT_EQ(byId(18), (Keyword{18, "Mood|Hidden", false}));
    EXPECT_EQ(byId(15), (Keyword{15, "a|b", false}));
    EXPECT_EQ(byId(10), (Keyword{10, "", false}));
    EXPECT_EQ(byId(2), Keyword{}); // an item outside the tree
    EXPECT_EQ(byId(999), Keyword{});
}

TEST_F(KeywordTreeTest, KeywordsInUseWithTheirAncestorsNeverTheRoot) {
    cacheAll();
    // Not: Jazz and Unused (unassigned), Hidden (its item is not shown), Outside (its item lies
    // in no place), the root (every keyword's ancestor).
    EXPECT_THAT(inUse(),
                UnorderedElementsAre(Keyword{11, "Genre", false}, Keyword{12, "Genre|Rock", false},
                                     Keyword{14, "Mood", false}, Keyword{20, "Mood|Calm", false},
                                     Keyword{15, "a|b", false}));
}

// With the root row gone every lookup fails quietly, even the empty path, and no keyword counts as
// in use.
TEST_F(KeywordTreeTest, WithoutAKeywordRootNothingIsFound) {
    exec("DELETE FROM files WHERE file_id = 10");
    cacheAll();
    for (const char* path : {"", "Genre", "Genre|Rock"}) {
        EXPECT_EQ(findId(path), 0) << path;
    }
    for (const std::int32_t id : {10, 11, 12}) {
        EXPECT_EQ(byId(id), Keyword{}) << id;
    }
    EXPECT_TRUE(inUse().empty());
}

// The first update puts the root below its own grandchild, the second makes it its own parent;
// results stay as before, so the queries stop at the root instead of looping. The in-use list is
// compared as a permutation since its order is not fixed.
TEST_F(KeywordTreeTest, ARootBelowItsOwnKeywordsEnds) {
    cacheAll();
    const std::vector<Keyword> before = inUse();
    for (const char* cycle : {"UPDATE files SET parent_id = 12 WHERE file_id = 10",
                              "UPDATE files SET parent_id = 10 WHERE file_id = 10"}) {
        SCOPED_TRACE(cycle);
        exec(cycle);
        EXPECT_EQ(byId(12), (Keyword{12, "Genre|Rock", false}));
        EXPECT_EQ(byId(10), (Keyword{10, "", false}));
        EXPECT_EQ(findId("Genre|Rock"), 12);
        std::vector<Keyword> after = inUse();
        EXPECT_TRUE(std::is_permutation(after.begin(), after.end(), before.begin(), before.end()));
    }
}

TEST_F(KeywordTreeTest, MakeFunctionsCacheTheirStatementsOnce) {
    // The error starts as SQLITE_BUSY so the test shows a successful make clears it.
    std::error_code error = kestrun::database::make_error_code(SQLITE_BUSY);
    database();
    const KeywordByFileIdFunction byFileId = makeKeywordByFileIdFunction(database_, error);
    ASSERT_TRUE(byFileId);
    EXPECT_FALSE(error);
    EXPECT_TRUE(database_->statementCache()->find(KKeywordByFileIdQuery));
    // Making the by-file-id function caches only its own statement, not the root query.
    EXPECT_FALSE(database_->statementCache()->find(KKeywordRootQuery));
    const auto cached = database_->statementCache()->find(KKeywordByFileIdQuery);
    ASSERT_TRUE(makeKeywordByFileIdFunction(database_, error));
    // A second make reuses the cached statement instead of preparing another.
    EXPECT_EQ(database_->statementCache()->find(KKeywordByFileIdQuery), cached);

    EXPECT_EQ(byFileId(20, error), (Keyword{20, "Mood|Calm", false}));
    const KeywordIdByPathFunction byPath = makeKeywordIdByPathFunction(database_, error);
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath("Mood|Calm", error), 20);
    const KeywordsInUseFunction used = makeKeywordsInUseFunction(database_, error);
    ASSERT_TRUE(used);
    EXPECT_EQ(used(error).size(), 5u);

    // The functions keep the database alive.
    std::weak_ptr<Database> weak = database_;
    database_.reset();
    // After the fixture drops its pointer the Database is still alive, held by the function
    // objects.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(byFileId(12, error), (Keyword{12, "Genre|Rock", false}));
}

TEST_F(KeywordTreeTest, AStatementThatDoesNotCompileGivesNoFunction) {
    // Dropping keywords makes only the in-use query fail to compile: it gives no function, reports
    // SQLITE_ERROR and leaves nothing in the cache.
    exec("DROP TABLE keywords");
    database();
    std::error_code error;
    EXPECT_FALSE(makeKeywordsInUseFunction(database_, error));
    EXPECT_EQ(error, kestrun::database::make_error_code(SQLITE_ERROR));
    EXPECT_FALSE(database_->statementCache()->find(KKeywordsInUseQuery));
    // The others do not read that table.
    EXPECT_TRUE(makeKeywordByFileIdFunction(database_, error));
    EXPECT_FALSE(error);
}

// Each query is interrupted in turn: it returns its empty result and SQLITE_INTERRUPT, and no line
// of the capture may start an error report.
TEST_F(KeywordTreeTest, InterruptedQueriesGiveEmptyResultsWithoutAnErrorLine) {
    cacheAll();
    kestrun_test::LogCapture log;
    const std::error_code interrupted = kestrun::database::make_error_code(SQLITE_INTERRUPT);

    interruptNextStep();
    std::error_code error;
    EXPECT_EQ(findKeywordIdByPath(database(), "Genre|Rock", error), 0);
    EXPECT_EQ(error, interrupted);
    endInterrupt();

    interruptNextStep();
    error.clear();
    EXPECT_TRUE(loadKeywordsInUse(database(), error).empty());
    EXPECT_EQ(error, interrupted);
    endInterrupt();

    interruptNextStep();
    error.clear();
    EXPECT_EQ(loadKeywordByFileId(database(), 12, error), Keyword{});
    EXPECT_EQ(error, interrupted);
    endInterrupt();

    // A caller's interrupted code stops the lookup before any statement runs.
    error = interrupted;
    EXPECT_EQ(findKeywordIdByPath(database(), "Genre", error), 0);
    // The check covers the whole capture, the three interrupted queries and the early stop alike.
    for (const std::string& line : log.lines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("ERROR: "))) << line;
    }
    // Afterwards the queries work again.
    EXPECT_EQ(findId("Genre|Rock"), 12);
}

TEST_F(KeywordTreeTest, AStatementThatCannotBeHadLogsAnErrorLine) {
    cacheAll();
    // A child lookup still in use: its statement cannot be bound again.
    std::error_code error;
    {
        // Stepping this statement to a row keeps it busy, so the lookup's own use of the same
        // cached child query fails.
        auto running = database().prepare(KKeywordChildByNameQuery, error,
                                          kestrun::database::NamedValue{":keyw_name", "Rock"},
                                          kestrun::database::NamedValue{":parentid", 11});
        ASSERT_TRUE(running);
        ASSERT_TRUE(running->step(error));
        kestrun_test::LogCapture log;
        EXPECT_EQ(findKeywordIdByPath(database(), "Genre", error), 0);
        ASSERT_TRUE(error);
        EXPECT_THAT(log.lines(), testing::Contains("ERROR: " + error.message()));
    }
    kestrun_test::LogCapture log;
    // A caller's SQLITE_BUSY also stops the lookup, but unlike an interrupt it logs exactly one
    // error line.
    error = kestrun::database::make_error_code(SQLITE_BUSY);
    EXPECT_EQ(findKeywordIdByPath(database(), "Genre", error), 0);
    EXPECT_THAT(log.lines(), testing::ElementsAre("ERROR: " + error.message()));
}

// No cacheAll and no schema here, so the cached statement is missing and the library assertion
// naming "pStmt" fires.
TEST(KeywordTreeDeathTest, AQueryWithoutItsCachedStatementAborts) {
    kestrun_test::TempDir dir{"velm-keywords"};
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dir.file("files.db").c_str(), &connection,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    std::error_code error;
    Database database(connection, error, 0u, nullptr, "keywords");
    EXPECT_VELM_ASSERTION(loadKeywordByFileId(database, 1, error), "pStmt");
    database.close();
    sqlite3_close(connection);
}

struct SplitCase {
    const char* name;
    std::string_view text;
    std::vector<std::string_view> split;
    std::vector<std::string_view> trimmed;
};

class SplitAtBarTest : public testing::TestWithParam<SplitCase> {};

// Each row checks the raw pieces, then the same pieces after trimming.
TEST_P(SplitAtBarTest, SplitsThenTrims) {
    const std::vector<std::string_view> pieces = SplitAtBar(GetParam().text);
    EXPECT_EQ(pieces, GetParam().split);
    EXPECT_EQ(TrimEach(pieces), GetParam().trimmed);
}

// Empty text yields no pieces here, unlike NKeywordPath::Split; trimming removes spaces, tabs, CR
// and LF but keeps vertical tab and form feed.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitAtBarTest,
    testing::Values(SplitCase{"Empty", "", {}, {}}, SplitCase{"OneLevel", "a", {"a"}, {"a"}},
                    SplitCase{"TwoLevels", "a|b", {"a", "b"}, {"a", "b"}},
                    SplitCase{"TrailingBar", "a|", {"a", ""}, {"a", ""}},
                    SplitCase{"LeadingBar", "|a", {"", "a"}, {"", "a"}},
                    SplitCase{"BarAlone", "|", {"", ""}, {"", ""}},
                    SplitCase{"Blanks", " a |\tb c\r\n", {" a ", "\tb c\r\n"}, {"a", "b c"}},
                    SplitCase{"OnlyBlanks", " \t|\r\n ", {" \t", "\r\n "}, {"", ""}},
                    SplitCase{"OtherSpaceKept", "\va\f", {"\va\f"}, {"\va\f"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

} // namespace
