/*
 * Exercises the fts4 search table that uses the custom tokenizer. A fixed list of searches is run
 * against five inserted rows. The tests also check that registering the tokenizer from a literal
 * blob through fts3_tokenizer is refused, whether called directly or from a view or trigger stored
 * in the file and run after a reopen. The bound lookup must still hand back the module pointer. A
 * connection opened without the file-database setup cannot query the table, and two threads, each
 * with its own connection, must keep getting the same results.
 */
#include "FileDatabaseTestSupport.h"

#include <filedb/KestrunTokenizer.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using filedb_test::Evaluate;
using filedb_test::Rows;

// SQLite refused the text or failed the statement.
bool Failed(const std::string& result) {
    // Evaluate reports a failed prepare as "prepare-failed" and a failed step as text starting
    // with "error:"; either one counts as a failure here.
    return result == "prepare-failed" || result.rfind("error:", 0) == 0;
}

// The prefix option builds extra prefix indexes for 2, 4 and 6 characters, which the star searches
// can use.
constexpr char KCreateSearchTable[] =
    "CREATE VIRTUAL TABLE search_aggregation USING fts4 (sys, tags, tokenize=KestrunTokenizer, "
    "prefix=\"2,4,6\")";

// Each pair holds a search text and the sys texts it must match, in rowid order. For example,
// "foobarbaz" and "barbaz" find FooBarBaz.aif but "foobar" finds nothing. The vector is static, so
// the threaded test can turn an element's address into its index.
const std::vector<std::pair<std::string, std::vector<std::string>>>& Searches() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> searches = {
        {"kick", {"Vol12 Kick.wav"}},
        {"KICK", {"Vol12 Kick.wav"}},
        {"bar", {"FooBarBaz.aif"}},
        {"barbaz", {"FooBarBaz.aif"}},
        {"foobarbaz", {"FooBarBaz.aif"}},
        {"foobar", {}},
        {"12", {"Vol12 Kick.wav"}},
        {"vol12", {"Vol12 Kick.wav"}},
        {"fo*", {"FooBarBaz.aif"}},
        {"fooba*", {"FooBarBaz.aif"}},
        {"barb*", {"FooBarBaz.aif"}},
        {"wav", {"Vol12 Kick.wav", "snare_01.wav"}},
        {"snare", {"snare_01.wav"}},
        {"01", {"snare_01.wav"}},
        {"\xE6\x96\x87", {"\xE4\xB8\xAD\xE6\x96\x87 pad"}},
        {"c#", {"C# minor"}},
        {"c", {"C# minor"}},
        {"minor", {"C# minor"}},
        {"tags:kick", {}},
        {"tags:drums", {"Vol12 Kick.wav", "snare_01.wav"}},
    };
    return searches;
}

class FullTextSearchTest : public ::testing::Test {
protected:
    static void Fill(IDatabase& database) {
        database.Execute(KCreateSearchTable);
        // The five rows get rowids in insertion order, which is the order Search sorts by; only
        // the two wav rows carry a tags value.
        database.Execute("INSERT INTO search_aggregation(sys, tags) VALUES "
                         "('FooBarBaz.aif', ''), ('Vol12 Kick.wav', 'Drums'),"
                         " ('snare_01.wav', 'drums'), ('\xE4\xB8\xAD\xE6\x96\x87 pad', ''),"
                         " ('C# minor', '')");
    }

    // The matching texts in insertion order; the search text is bound.
    static std::vector<std::string> Search(sqlite3* connection, const std::string& text) {
        return Rows(connection,
                    "SELECT sys FROM search_aggregation WHERE search_aggregation MATCH ?1 "
                    "ORDER BY rowid",
                    {text});
    }

    // Each test works on files.db inside this temporary folder, so tests do not share a database.
    kestrun_test::TempDir mDir{"kestrun-filedb-fts"};
};

TEST_F(FullTextSearchTest, TheSearchTableIsFilledAndSearched) {
    TInterfacePtr<IDatabase> database = filedb_test::OpenFileDatabase(mDir);
    Fill(*database.Get());
    for (const auto& [text, expected] : Searches()) {
        EXPECT_EQ(Search(database->GetHandle(), text), expected) << text;
    }
}

TEST_F(FullTextSearchTest, TheLiteralRegistrationIsRefusedOnOurConnections) {
    TInterfacePtr<IDatabase> database = filedb_test::OpenFileDatabase(mDir);
    Fill(*database.Get());
    sqlite3* connection = database->GetHandle();
    // The literal form passes a blob as the pointer argument, which the test connections must
    // refuse.
    const std::string literal = "fts3_tokenizer('KestrunTokenizer', X'4141414141414141')";
    EXPECT_TRUE(Failed(Evaluate(connection, literal)));
    // Also when a view or a trigger stored in the file tries it.
    database->Execute(("CREATE VIEW stored_view AS SELECT " + literal).c_str());
    database->Execute(("CREATE TABLE log(x); CREATE TRIGGER stored_trigger AFTER INSERT ON log "
                       "BEGIN SELECT " +
                       literal + "; END;")
                          .c_str());
    // Closing and reopening makes a freshly opened connection meet the stored view and trigger.
    database->Close();

    database = filedb_test::OpenFileDatabase(mDir);
    connection = database->GetHandle();
    EXPECT_TRUE(Failed(Evaluate(connection, "* FROM stored_view")));
    // The insert fires the stored trigger, whose refused call surfaces as a database exception.
    EXPECT_THROW(database->Execute("INSERT INTO log VALUES (1)"), IDatabase::TDatabaseException);
    // The tokenizer is still ours.
    EXPECT_EQ(Search(connection, "barbaz"), (std::vector<std::string>{"FooBarBaz.aif"}));
    // The bound form, as the layer uses it, hands over our module.
    sqlite3_stmt* lookup = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(connection, "SELECT fts3_tokenizer(?1)", -1, &lookup, nullptr),
              SQLITE_OK);
    // SQLITE_STATIC is enough because KTokenizerName outlives the statement.
    sqlite3_bind_text(lookup, 1, KTokenizerName, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(lookup), SQLITE_ROW);
    const void* registered = nullptr;
    // The result must be a blob exactly one pointer wide; it is copied out with memcpy before the
    // statement is finalized.
    ASSERT_EQ(sqlite3_column_bytes(lookup, 0), static_cast<int>(sizeof(registered)));
    std::memcpy(&registered, sqlite3_column_blob(lookup, 0), sizeof(registered));
    sqlite3_finalize(lookup);
    EXPECT_EQ(registered, KestrunTokenizerModule());
}

TEST_F(FullTextSearchTest, TheTableNeedsTheTokenizerRegistered) {
    {
        TInterfacePtr<IDatabase> database = filedb_test::OpenFileDatabase(mDir);
        Fill(*database.Get());
    }
    // This connection opens the same file without going through the file-database layer, so the
    // tokenizer the table names is missing and MATCH fails.
    TInterfacePtr<IDatabase> plain = CreateDatabase();
    plain->SetFilePath(kestrun::filesystem::path(mDir.file("files.db")));
    plain->Open();
    EXPECT_TRUE(Failed(Evaluate(plain->GetHandle(), "count(*) FROM search_aggregation WHERE "
                                                    "search_aggregation MATCH 'kick'")));
}

TEST_F(FullTextSearchTest, TwoConnectionsOnTwoThreadsSearchAtOnce) {
    {
        TInterfacePtr<IDatabase> database = filedb_test::OpenFileDatabase(mDir);
        Fill(*database.Get());
    }
    // There is one list of results per thread; each list ends up with one entry per search.
    std::vector<std::vector<std::string>> results[2];
    // Each thread opens its own connection. Round 0 records the results, and rounds 1 to 199
    // compare against them by index. The first mismatch appends a marker and stops, which makes
    // the final comparison fail.
    auto run = [this](std::vector<std::vector<std::string>>& out) {
        TInterfacePtr<IDatabase> database = filedb_test::OpenFileDatabase(mDir);
        for (int round = 0; round < 200; ++round) {
            for (const auto& search : Searches()) {
                std::vector<std::string> found = Search(database->GetHandle(), search.first);
                if (round == 0) {
                    out.push_back(found);
                } else if (found != out[&search - &Searches()[0]]) {
                    out.push_back({"differs in round " + std::to_string(round)});
                    return;
                }
            }
        }
    };
    // std::ref makes the thread write into the array element itself rather than into a copy.
    std::thread first(run, std::ref(results[0]));
    std::thread second(run, std::ref(results[1]));
    first.join();
    second.join();
    // The expected lists are the second members of Searches, in the same order as the threads
    // recorded them.
    std::vector<std::vector<std::string>> expected;
    for (const auto& search : Searches()) {
        expected.push_back(search.second);
    }
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
}

} // namespace
