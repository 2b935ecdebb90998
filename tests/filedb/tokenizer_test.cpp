/*
 * Checks a full-text tokenizer module two ways: by calling its create, open, next, close and
 * destroy entries directly, and through SQLite's fts3tokenize virtual table on a file database,
 * holding both to one case table. A token is compared as its bytes, its byte start and exclusive
 * end in the input, and its running position. Further tests cover how a negative or given length
 * bounds the input, that malformed UTF-8 still ends with SQLITE_DONE and stays inside the input,
 * 64 KiB inputs in buffers of exactly that size, and SQLITE_NOMEM when an injected SQLite API
 * table fails allocations.
 */
#include "FileDatabaseTestSupport.h"

#include <filedb/FileDatabaseSqliteApi.h>
#include <filedb/KestrunTokenizer.h>

#include "../shared/database/RecordingSqliteApi.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using filedb_test::Rows;

// One emitted token: end is exclusive, so the text is end minus start bytes long, and position
// counts the tokens of one input from 0.
struct Token {
    std::string text;
    int start;
    int end;
    int position;

    bool operator==(const Token&) const = default;
};

// Prints a token in gtest failure output; the text goes through PrintToString so that bytes which
// are not printable appear escaped.
std::ostream& operator<<(std::ostream& out, const Token& token) {
    return out << "{" << testing::PrintToString(token.text) << ", " << token.start << ", "
               << token.end << ", " << token.position << "}";
}

// Every token of `input` through the module's own operations; `length` as SQLite would pass it.
std::vector<Token> TokensOf(const char* input, int length, int* finalResult = nullptr) {
    // The module is created with no arguments. The caller sets the tokenizer's module pointer and
    // the cursor's tokenizer pointer after create and open, as SQLite does for this interface.
    const fts3::TTokenizerModule* module = KestrunTokenizerModule();
    fts3::TTokenizer* tokenizer = nullptr;
    EXPECT_EQ(module->create(0, nullptr, &tokenizer), SQLITE_OK);
    tokenizer->module = module;
    fts3::TTokenizerCursor* cursor = nullptr;
    EXPECT_EQ(module->open(tokenizer, input, length, &cursor), SQLITE_OK);
    cursor->tokenizer = tokenizer;
    std::vector<Token> tokens;
    const char* text = nullptr;
    int bytes = 0, start = 0, end = 0, position = 0;
    int result = SQLITE_OK;
    // next is called until it answers anything but SQLITE_OK. Each token is copied at once with
    // its byte count rather than read to a NUL, since the pointer may refer to a buffer that the
    // following call reuses or grows.
    while ((result = module->next(cursor, &text, &bytes, &start, &end, &position)) == SQLITE_OK) {
        tokens.push_back({std::string(text, static_cast<size_t>(bytes)), start, end, position});
    }
    // With finalResult the caller judges the closing code itself; otherwise only SQLITE_DONE
    // counts as a clean end.
    if (finalResult != nullptr) {
        *finalResult = result;
    } else {
        EXPECT_EQ(result, SQLITE_DONE);
    }
    module->close(cursor);
    module->destroy(tokenizer);
    return tokens;
}

std::vector<Token> TokensOf(const std::string& input) {
    // The explicit size keeps embedded NUL bytes part of the input instead of ending it.
    return TokensOf(input.data(), static_cast<int>(input.size()));
}

struct TokenCase {
    std::string name;
    std::string input;
    std::vector<Token> tokens;
};

const std::vector<TokenCase>& TokenCases() {
    // Built once and returned by reference, because both the parameterised suite and the SQLite
    // test walk it. In a compound word every part is emitted, and each part but the last is
    // followed by the span from its start to the word's end: FooBarBaz gives foo 0-3, foobarbaz
    // 0-9, bar 3-6, barbaz 3-9 and baz 6-9 at positions 0 to 4. A run of two or more digits is a
    // part of its own, while a single digit stays inside its part.
    static const std::vector<TokenCase> cases = {
        {"CompoundName",
         "FooBarBaz",
         {{"foo", 0, 3, 0},
          {"foobarbaz", 0, 9, 1},
          {"bar", 3, 6, 2},
          {"barbaz", 3, 9, 3},
          {"baz", 6, 9, 4}}},
        {"TwoWords", "hello world", {{"hello", 0, 5, 0}, {"world", 6, 11, 1}}},
        {"UpperRunDoesNotSplit", "fooBAR", {{"foobar", 0, 6, 0}}},
        {"DigitRunAtTheEnd", "Vol12", {{"vol", 0, 3, 0}, {"vol12", 0, 5, 1}, {"12", 3, 5, 2}}},
        {"SingleDigitStays", "Track2", {{"track2", 0, 6, 0}}},
        {"SingleDigitInside", "a1b", {{"a1b", 0, 3, 0}}},
        {"DigitRunInside",
         "abc12def",
         {{"abc", 0, 3, 0},
          {"abc12def", 0, 8, 1},
          {"12", 3, 5, 2},
          {"12def", 3, 8, 3},
          {"def", 5, 8, 4}}},
        {"Hash", "C#", {{"c", 0, 1, 0}, {"cC", 0, 2, 1}, {"C", 1, 2, 2}}},
        {"At", "@Home", {{"`", 0, 1, 0}, {"`home", 0, 5, 1}, {"home", 1, 5, 2}}},
        {"Separators",
         "snake_case-name",
         {{"snake", 0, 5, 0}, {"case", 6, 10, 1}, {"name", 11, 15, 2}}},
        {"OtherSeparators",
         "it's a.b [c]",
         {{"it", 0, 2, 0}, {"s", 3, 4, 1}, {"a", 5, 6, 2}, {"b", 7, 8, 3}, {"c", 10, 11, 4}}},
        {"Empty", "", {}},
        {"SeparatorsOnly", " _-.'[]^`", {}},
        {"Ideographs",
         "\xE4\xB8\xAD\xE6\x96\x87",
         {{"\xE4\xB8\xAD", 0, 3, 0},
          {"\xE4\xB8\xAD\xE6\x96\x87", 0, 6, 1},
          {"\xE6\x96\x87", 3, 6, 2}}},
        {"IdeographWithOneDigit",
         "\xE4\xB8\xAD"
         "1",
         {{"\xE4\xB8\xAD"
           "1",
           0, 4, 0}}},
        {"DigitWithIdeograph", "1\xE4\xB8\xAD", {{"1\xE4\xB8\xAD", 0, 4, 0}}},
        {"Katakana",
         "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",
         {{"\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A", 0, 12, 0}}},
        // The mark stays with its base; the word rules see the mark and the next letter alone.
        {"CombiningMark",
         "e\xCC\x81te",
         {{"e\xCC\x81", 0, 3, 0}, {"e\xCC\x81te", 0, 5, 1}, {"te", 3, 5, 2}}},
        {"NonAsciiKeepsItsCase", "\xC3\x89T\xC3\xA9", {{"\xC3\x89t\xC3\xA9", 0, 5, 0}}},
        // A truncated lead byte: the decoder gives U+FFFD and the bytes are emitted as they are.
        {"TruncatedLead",
         "x\xE2"
         "a",
         {{"x", 0, 1, 0},
          {"x\xE2"
           "a",
           0, 3, 1},
          {"\xE2", 1, 2, 2},
          {"\xE2"
           "a",
           1, 3, 3},
          {"a", 2, 3, 4}}},
    };
    return cases;
}

class TokenizerCaseTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerCaseTest, ModuleGivesTheTokens) {
    EXPECT_EQ(TokensOf(GetParam().input), GetParam().tokens);
}

// Each test is named after its case, so case names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, TokenizerCaseTest, ::testing::ValuesIn(TokenCases()),
                         [](const auto& info) { return info.param.name; });

class TokenizerConnectionTest : public ::testing::Test {
protected:
    sqlite3* Handle() { return mDatabase->GetHandle(); }

    // Reads the token, start, end and position columns that fts3tokenize gives for one bound
    // input; end is quoted because END is an SQL keyword.
    std::vector<Token> TokensThroughSqlite(const std::string& input) {
        std::vector<Token> tokens;
        for (const std::string& row :
             Rows(Handle(), "SELECT token, start, \"end\", position FROM temp.t WHERE input = ?1",
                  {input})) {
            // Tokens hold no "|" (a separator), so the row splits cleanly.
            std::vector<std::string> parts;
            size_t from = 0;
            // Splits the row at every bar into the four columns in the order selected; the next
            // lines turn the last three into numbers.
            for (size_t bar = row.find('|'); bar != std::string::npos; bar = row.find('|', from)) {
                parts.push_back(row.substr(from, bar - from));
                from = bar + 1;
            }
            parts.push_back(row.substr(from));
            tokens.push_back(
                {parts[0], std::stoi(parts[1]), std::stoi(parts[2]), std::stoi(parts[3])});
        }
        return tokens;
    }

    // Members are built in declaration order, so the directory exists before the database is
    // opened in it and outlives the database at teardown.
    kestrun_test::TempDir mDir{"kestrun-filedb-tokenizer"};
    TInterfacePtr<IDatabase> mDatabase = filedb_test::OpenFileDatabase(mDir);
};

TEST_F(TokenizerConnectionTest, SqliteSeesTheSameTokens) {
    // The table lives in the temp schema, so nothing is written to the database file; the
    // connection must already know the tokenizer under this name.
    mDatabase->Execute("CREATE VIRTUAL TABLE temp.t USING fts3tokenize(KestrunTokenizer)");
    for (const TokenCase& c : TokenCases()) {
        EXPECT_EQ(TokensThroughSqlite(c.input), c.tokens) << c.name;
    }
}

TEST(TokenizerModuleTest, NegativeLengthReadsToTheNulAndNullInputIsEmpty) {
    const std::vector<Token> expected = {{"hello", 0, 5, 0}, {"world", 6, 11, 1}};
    // Both -1 and -5 read up to the first NUL, and the bytes after the embedded NUL are never
    // tokenised.
    EXPECT_EQ(TokensOf("hello world", -1), expected);
    EXPECT_EQ(TokensOf("hello world\0ignored", -5), expected);
    // A null input gives no tokens, whatever length comes with it.
    EXPECT_TRUE(TokensOf(nullptr, 12).empty());
    EXPECT_TRUE(TokensOf(nullptr, -1).empty());
    // A given length cuts the text even before its NUL.
    EXPECT_EQ(TokensOf("hello world", 5), (std::vector<Token>{{"hello", 0, 5, 0}}));
}

// Only the closing code and the token bounds are checked, not the token texts: SQLITE_DONE, each
// token non-empty, inside the input, and exactly as long as its span.
TEST(TokenizerModuleTest, InvalidUtf8NeverFails) {
    const std::vector<std::string> inputs = {
        "\x80\x80\x80"
        "abc",
        "abc\xC3",
        "\xF0\x9F\x98",
        "\xFF\xFE\xFD",
        "a\xE2\x82"
        "1b",
        "\xC0\x80"
        "12",
        "1\x80"
        "2",
        "\xED\xA0\x80"
        "x",
        std::string("a\0b", 3),
        "\xF8\x88\x80\x80\x80",
        "Ab\x80"
        "Cd",
    };
    for (const std::string& input : inputs) {
        // Exactly as long as the text, so that a read beyond it is caught by the sanitizer.
        std::unique_ptr<char[]> copy(new char[input.size()]);
        // No NUL is appended, so the tokenizer has only the length to stop at.
        std::memcpy(copy.get(), input.data(), input.size());
        int result = 0;
        const std::vector<Token> tokens =
            TokensOf(copy.get(), static_cast<int>(input.size()), &result);
        EXPECT_EQ(result, SQLITE_DONE) << testing::PrintToString(input);
        for (const Token& token : tokens) {
            EXPECT_LT(token.start, token.end);
            EXPECT_LE(token.end, static_cast<int>(input.size()));
            EXPECT_EQ(token.text.size(), static_cast<size_t>(token.end - token.start));
        }
    }
}

// oneWord is 65536 lowercase letters and one token. words is one compound of eight 8192-byte
// parts, a B then lowercase c, whose last two bytes become 42; that digit run is a ninth part, so
// the eight letter parts give themselves plus their spans to the end, 16 tokens, and 42 adds the
// 17th. ideographs fits the 12-byte Katakana sequence 5461 times, 65532 bytes, as one token.
TEST(TokenizerModuleTest, ChunkOf64KiBStaysInsideItsBuffer) {
    constexpr size_t KSize = 64 * 1024;
    struct Chunk {
        const char* name;
        std::string text;
        size_t tokens;
    };
    std::string oneWord(KSize, 'a');
    // Eight words of 8 KiB, the last ending in a digit run.
    std::string words;
    for (int i = 0; i < 8; ++i) {
        words += "B" + std::string(KSize / 8 - 1, 'c');
    }
    words.replace(KSize - 2, 2, "42");
    std::string ideographs;
    while (ideographs.size() + 12 <= KSize) {
        ideographs += "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A";
    }
    for (const Chunk& chunk : {Chunk{"one word", oneWord, 1}, Chunk{"eight words", words, 17},
                               Chunk{"katakana", ideographs, 1}}) {
        std::unique_ptr<char[]> copy(new char[chunk.text.size()]);
        std::memcpy(copy.get(), chunk.text.data(), chunk.text.size());
        const std::vector<Token> tokens = TokensOf(copy.get(), static_cast<int>(chunk.text.size()));
        EXPECT_EQ(tokens.size(), chunk.tokens) << chunk.name;
        ASSERT_FALSE(tokens.empty());
        // The last token must end exactly at the end of the buffer.
        EXPECT_EQ(tokens.back().end, static_cast<int>(chunk.text.size())) << chunk.name;
    }
}

TEST(TokenizerModuleTest, AllocationFailuresAnswerNoMemory) {
    // The raw pointer stays usable while table holds the recording object, and is kept to inject
    // failures after it has been handed over.
    auto* recording = new database_test::TRecordingSqliteApi();
    TInterfacePtr<ISqliteApi> table(recording);
    // Routes the module's SQLite calls through the recording table; the table in place before is
    // put back at the end.
    TInterfacePtr<ISqliteApi> previous = SetFileDatabaseSqliteApi(table);
    const fts3::TTokenizerModule* module = KestrunTokenizerModule();

    fts3::TTokenizer* tokenizer = nullptr;
    // Each injection is used up by the one call it breaks, which is why the third create succeeds.
    recording->inject("sqlite3_malloc64", "", 0);
    EXPECT_EQ(module->create(0, nullptr, &tokenizer), SQLITE_NOMEM);
    // A failing sqlite3_initialize is also answered with SQLITE_NOMEM rather than its own code.
    recording->inject("sqlite3_initialize", "", SQLITE_ERROR);
    EXPECT_EQ(module->create(0, nullptr, &tokenizer), SQLITE_NOMEM);
    ASSERT_EQ(module->create(0, nullptr, &tokenizer), SQLITE_OK);

    fts3::TTokenizerCursor* cursor = nullptr;
    recording->inject("sqlite3_malloc64", "", 0);
    EXPECT_EQ(module->open(tokenizer, "abc", 3, &cursor), SQLITE_NOMEM);
    ASSERT_EQ(module->open(tokenizer, "short muchlongerwordthatneedsmorebytes", -1, &cursor),
              SQLITE_OK);
    const char* text = nullptr;
    int bytes = 0, start = 0, end = 0, position = 0;
    // The first token grows the cursor's buffer to 5 + 20 = 25 bytes, the first recorded realloc.
    ASSERT_EQ(module->next(cursor, &text, &bytes, &start, &end, &position), SQLITE_OK);
    EXPECT_EQ(std::string(text, bytes), "short");
    // The buffer holds the token and 20 bytes more; the longer word must grow it.
    recording->inject("sqlite3_realloc64", "", 0);
    // The second word is 32 bytes, so the cursor asks for 32 + 20 = 52; the injected failure turns
    // that request into SQLITE_NOMEM, and the recording still lists it.
    EXPECT_EQ(module->next(cursor, &text, &bytes, &start, &end, &position), SQLITE_NOMEM);
    EXPECT_EQ(recording->callsOf({"sqlite3_realloc64"}),
              (std::vector<std::string>{"sqlite3_realloc64 25", "sqlite3_realloc64 52"}));
    module->close(cursor);
    module->destroy(tokenizer);
    SetFileDatabaseSqliteApi(previous);
}

} // namespace
