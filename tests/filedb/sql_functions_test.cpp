/*
 * Checks the SQL functions and the cmp_logical collation that a file database registers on its
 * SQLite handle. Expressions run through filedb_test::Evaluate, whose results come back as typed
 * strings such as "int:", "text:", "null", "error:" or "prepare-failed". Each fixture opens a
 * fresh file database in its own temporary folder, so no test sees another's tables. The tests
 * cover each function's answers and errors, argument counts refused when a statement is prepared,
 * which functions may appear in index expressions, natural ordering, and the hook through which a
 * plain database gets the same functions.
 */
#include "FileDatabaseTestSupport.h"

#include <filedb/FileDatabaseSqliteApi.h>
#include <filedb/SqlFunctions.h>

#include <kestrun/database/SqlFunctionRegistration.h>
#include <kestrun/velm_library/FileTypeOrderings.h>
#include <kestrun_test/LogCapture.h>
#include <quarnix/FourCC.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using filedb_test::Evaluate;
using filedb_test::Rows;

// Builds the string Evaluate reports for an integer result, e.g. Int(1886156135) gives
// "int:1886156135".
std::string Int(int64_t value) {
    return "int:" + std::to_string(value);
}

class SqlFunctionsTest : public ::testing::Test {
protected:
    // Raw handle of the fixture database; Evaluate and Rows run their SQL directly on it.
    sqlite3* Handle() { return mDatabase->GetHandle(); }

    // Declared before mDatabase so the folder exists when OpenFileDatabase uses it, and is
    // destroyed only after the database is released.
    kestrun_test::TempDir mDir{"kestrun-filedb-functions"};
    TInterfacePtr<IDatabase> mDatabase = filedb_test::OpenFileDatabase(mDir);
};

// One row of a table-driven test: name labels a failure, and expected uses Evaluate's typed string
// form.
struct ExpressionCase {
    const char* name;
    const char* expression;
    std::string expected;
};

TEST_F(SqlFunctionsTest, EachFunctionAnswersItsTable) {
    // str2fourcc gives this error for anything that is not exactly four bytes of text. An integer
    // is read as its decimal text: 1234 becomes "1234" and gives 0x31323334 = 825373492, while
    // 12345 has five digits and fails.
    const std::string notFourBytes = "error:argument must be a 4-char long string";
    // Expected weights, kinds and key ids come from the same C++ functions, not from fixed
    // numbers, so each SQL form is checked against its library counterpart.
    const std::vector<ExpressionCase> cases = {
        // Four-character codes of texts and integers; a high first byte gives a negative code.
        {"plug", "str2fourcc('plug')", Int(1886156135)},
        {"integer argument", "str2fourcc(1234)", Int(825373492)},
        {"high first byte",
         "str2fourcc('\xC3\xA9"
         "ab')",
         Int(static_cast<int32_t>(0xC3A96162u))},
        {"three bytes", "str2fourcc('abc')", notFourBytes},
        {"five bytes", "str2fourcc('abcde')", notFourBytes},
        {"null", "str2fourcc(NULL)", notFourBytes},
        {"five digits", "str2fourcc(12345)", notFourBytes},
        {"round trip", "fourcc2str(str2fourcc('xmp-'))", "text:xmp-"},
        {"code to text", "fourcc2str(1886156135)", "text:plug"},
        {"zero", "fourcc2str(0)", "text:    "},
        {"control byte", "fourcc2str(str2fourcc('a' || char(1) || 'bc'))", "text:a bc"},
        {"byte above 127", "fourcc2str(0x80616263)", "text: abc"},
        {"byte 127 kept", "fourcc2str(0x7F414243)",
         "text:\x7F"
         "ABC"},
        {"cut to 32 bits", "fourcc2str(4294967296 + 1886156135)", "text:plug"},
        {"text reads as number", "fourcc2str('1886156135 plug')", "text:plug"},
        {"real truncated", "fourcc2str(1886156135.9)", "text:plug"},
        {"null code", "fourcc2str(NULL)", "text:    "},
        // Metadata keys: exact names, unknown names and ids.
        {"key id", "metadatakeyid('keyword')", Int(SFourCC("Keyw"))},
        {"key name case", "metadatakeyid('Keyword')", "null"},
        {"unknown key name", "metadatakeyid('no-such-key')", "null"},
        {"null key name", "metadatakeyid(NULL)", "null"},
        {"string key", "metadatakeytype(str2fourcc('Keyw'))", "text:string"},
        {"integer key", "metadatakeytype(str2fourcc('FoHC'))", "text:int"},
        {"unknown key type", "metadatakeytype(str2fourcc('zzzz'))", "text:"},
        {"key name", "metadatakeyname(str2fourcc('UKey'))", "text:user-keyword"},
        {"unknown key id name", "metadatakeyname(12)", "text:"},
        {"transient key", "metadatakeyistransient(str2fourcc('Keyw'))", Int(1)},
        {"kept key", "metadatakeyistransient(str2fourcc('UKey'))", Int(0)},
        {"unknown key transient", "metadatakeyistransient(str2fourcc('zzzz'))", Int(0)},
        // Weights, short names and file kinds.
        {"default weight", "sortingWeight_default(str2fourcc('aiff'), 0)",
         Int(sortingWeight_default(static_cast<uint32_t>(SFourCC("aiff"))))},
        {"drums weight", "sortingWeight_drumsLabel(str2fourcc('aiff'), 0)",
         Int(sortingWeight_drumsLabel(static_cast<uint32_t>(SFourCC("aiff")), 0))},
        {"device environment weight", "sortingWeight_oxelLabel(str2fourcc('aiff'), 0)",
         Int(sortingWeight_oxelLabel(static_cast<uint32_t>(SFourCC("aiff")), 0))},
        {"short name", "fileTypeShortName(str2fourcc('aiff'), 0, 0)", "text:AIFF"},
        {"file kind", "map_filetype_to_filekind(str2fourcc('aiff'))",
         Int(fileKindForFileType(static_cast<uint32_t>(SFourCC("aiff"))))},
    };
    // EXPECT rather than ASSERT, so every failing case is reported under its own name instead of
    // stopping at the first.
    for (const ExpressionCase& c : cases) {
        EXPECT_EQ(Evaluate(Handle(), c.expression), c.expected) << c.name;
    }
}

TEST_F(SqlFunctionsTest, KeyConditionOfAnUnknownNameMatchesNoRow) {
    // The row with a NULL key is there because metadatakeyid of an unknown name yields NULL, and
    // NULL = NULL is not true in SQL, so that row must still not match.
    mDatabase->Execute("CREATE TABLE md(key INTEGER, value TEXT);"
                       "INSERT INTO md VALUES(str2fourcc('Keyw'), 'drums'), (NULL, 'none');");
    EXPECT_EQ(Rows(Handle(), "SELECT value FROM md WHERE key = metadatakeyid('keyword')"),
              (std::vector<std::string>{"drums"}));
    EXPECT_TRUE(
        Rows(Handle(), "SELECT value FROM md WHERE key = metadatakeyid('nothing')").empty());
}

// For each type, the result with subtype 0 is the reference. Integers, a negative number, a
// four-character code and NULL as the second argument must all give the same weight, including for
// the arbitrary code 'zzzz'.
TEST_F(SqlFunctionsTest, WeightsAreBlindToTheSubtype) {
    for (const char* type : {"aiff", "wav-", "alc-", "zzzz"}) {
        const std::string code = std::string("str2fourcc('") + type + "')";
        const std::string first = Evaluate(Handle(), "sortingWeight_default(" + code + ", 0)");
        for (const char* subtype : {"1", "-7", "str2fourcc('midi')", "NULL"}) {
            EXPECT_EQ(Evaluate(Handle(), "sortingWeight_default(" + code + ", " + subtype + ")"),
                      first)
                << type << " " << subtype;
        }
    }
}

TEST_F(SqlFunctionsTest, TheKindOfNullIsZeroWithItsLogLine) {
    // The capture collects log lines only while it is alive, so the lines are read before it goes
    // out of scope.
    kestrun_test::LogCapture capture;
    EXPECT_EQ(Evaluate(Handle(), "map_filetype_to_filekind(NULL)"), Int(0));
    const std::vector<std::string> lines = capture.lines();
    // A count of exactly one checks both that the NULL type is logged as id 0 and that it is
    // logged only once per call.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Unknown file typeId: 0") != std::string::npos;
                            }),
              1);
}

// Each function is registered with a fixed argument count, so SQLite refuses any other count when
// the statement is prepared, before anything runs.
TEST_F(SqlFunctionsTest, OtherArgumentCountsAreRefusedAtPreparation) {
    for (const char* expression :
         {"str2fourcc('plug', 1)", "fourcc2str()", "metadatakeyid('a', 'b')",
          "sortingWeight_default(1)", "sortingWeight_oxelLabel(1, 2, 3)", "fileTypeShortName(1, 2)",
          "map_filetype_to_filekind(1, 2)"}) {
        EXPECT_EQ(Evaluate(Handle(), expression), "prepare-failed") << expression;
    }
}

// SQLite accepts only deterministic functions in an index expression. Creating the index on
// map_filetype_to_filekind fails, and Execute turns that failure into TDatabaseException.
TEST_F(SqlFunctionsTest, DeterministicFunctionsServeIndexesAndTheFileKindDoesNot) {
    mDatabase->Execute("CREATE TABLE f(type TEXT)");
    EXPECT_NO_THROW(mDatabase->Execute("CREATE INDEX f_code ON f(str2fourcc(type))"));
    EXPECT_NO_THROW(
        mDatabase->Execute("CREATE INDEX f_weight ON f(sortingWeight_default(type, 0))"));
    EXPECT_THROW(mDatabase->Execute("CREATE INDEX f_kind ON f(map_filetype_to_filekind(type))"),
                 IDatabase::TDatabaseException);
}

TEST_F(SqlFunctionsTest, NaturalOrderUnderTheCollation) {
    // The index is created before the inserts, so it is built in cmp_logical order; the rows are
    // inserted in an order unlike the expected one.
    mDatabase->Execute("CREATE TABLE names(name TEXT COLLATE cmp_logical);"
                       "CREATE INDEX names_name ON names(name);"
                       "INSERT INTO names VALUES ('Track 10'), ('track 2'), ('a1'), ('a'),"
                       " ('B'), ('x007'), ('x7a'), ('x10');");
    // Case is ignored (a, a1, B) and digit runs compare by value: "track 2" comes before "Track
    // 10", and x007 and x7a share the run value 7, so both precede x10.
    EXPECT_EQ(
        Rows(Handle(), "SELECT name FROM names ORDER BY name"),
        (std::vector<std::string>{"a", "a1", "B", "track 2", "Track 10", "x007", "x7a", "x10"}));
    const std::vector<ExpressionCase> cases = {
        {"case blind", "'ABC' = 'abc' COLLATE cmp_logical", Int(1)},
        {"digits by value", "'track 2' < 'Track 10' COLLATE cmp_logical", Int(1)},
        {"prefix first", "'a' < 'a1' COLLATE cmp_logical", Int(1)},
        // Runs of digits wrap modulo 2^64 (stored indexes depend on this order).
        {"digit run wraps", "'18446744073709551617' < '2' COLLATE cmp_logical", Int(1)},
        {"non-ASCII case blind", "'\xC3\x89t\xC3\xA9' = '\xC3\xA9T\xC3\xA9' COLLATE cmp_logical",
         Int(1)},
    };
    for (const ExpressionCase& c : cases) {
        EXPECT_EQ(Evaluate(Handle(), c.expression), c.expected) << c.name;
    }
    // The index answers in the collation's order.
    EXPECT_EQ(Rows(Handle(), "SELECT name FROM names WHERE name = 'TRACK 2'"),
              (std::vector<std::string>{"track 2"}));
}

TEST(SqlFunctionRegistrationTest, TheOlderLayerReachesTheFunctionsThroughItsHook) {
    // The hook is process-wide; the previous value is kept so it can be restored at the end, and
    // the EXPECTs before that do not abort the test.
    const TSqlFunctionRegistration previous = SetSqlFunctionRegistration(nullptr);
    kestrun_test::TempDir dir("kestrun-filedb-hook");
    TInterfacePtr<IDatabase> database = CreateDatabase();
    database->SetFilePath(kestrun::filesystem::path(dir.file("plain.db")));
    database->Open();
    database->RegisterSqlFunctions();
    // With no hook installed, RegisterSqlFunctions adds nothing, so str2fourcc is unknown and
    // preparation fails.
    EXPECT_EQ(Evaluate(database->GetHandle(), "str2fourcc('plug')"), "prepare-failed");
    InstallSqlFunctionRegistration();
    // Installing sets the hook to the filedb RegisterSqlFunctions, so registering again on the
    // same open handle adds the functions.
    EXPECT_EQ(GetSqlFunctionRegistration(), &RegisterSqlFunctions);
    database->RegisterSqlFunctions();
    EXPECT_EQ(Evaluate(database->GetHandle(), "str2fourcc('plug')"), Int(1886156135));
    database->Close();
    SetSqlFunctionRegistration(previous);
}

} // namespace
