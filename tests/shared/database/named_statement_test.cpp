#include "OlderDatabaseSupport.h"

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/NamedStatementRegistry.h>
#include <kestrun/database/TDatabaseControl.h>

#include <core/TException.h>
#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

inline constexpr char KCountQuery[] = "SELECT count(*) FROM t";
// The same text as its own array: another statement.
inline constexpr char KCountQueryCopy[] = "SELECT count(*) FROM t";
inline constexpr char KInsertStmt[] = "INSERT INTO t(v) VALUES (:v)";
inline constexpr char KBadStmt[] = "SELEKT 1";
// The literal is split because a hex escape takes every hex digit after it, so without the break
// the "e" would join the escape before it.
inline constexpr char KNonAsciiQuery[] = "SELECT 'Gr\xc3\xbc\xc3\x9f"
                                         "e $1'";
inline constexpr char KEmpty[] = "";

// Exposes SetDatabase so the fixture can hand in its own connection; BeginTransaction does
// nothing.
class TTestDatabaseControl final : public TDatabaseControl {
public:
    TTestDatabaseControl() : TDatabaseControl(false) {}
    using TDatabaseControl::SetDatabase;
    int GetSchemaVersion() override { return 1; }
    void BeginTransaction(kestrun::database::Transaction&, bool) override {}
};

class NamedStatementTest : public database_test::OlderDatabaseFixture {
protected:
    // Table t exists before the control sees the connection, so the statements below compile.
    NamedStatementTest() : control(new TTestDatabaseControl()) {
        database = OpenDatabase();
        database->Execute("CREATE TABLE t(v TEXT)");
        control->SetDatabase(database);
    }

    // The text of the last statement compiled on the connection.
    std::string LastCompiled() const {
        const std::vector<std::string> calls = api->callsOf({"sqlite3_prepare_v2"});
        // sizeof counts the terminating zero, so this drops the call name and the space after it:
        // the name has 18 characters and sizeof gives 19.
        return calls.empty() ? std::string() : calls.back().substr(sizeof("sqlite3_prepare_v2"));
    }

    TInterfacePtr<IDatabase> database;
    TPtr<TTestDatabaseControl> control;
};

TEST_F(NamedStatementTest, CompiledTextIsTheNameCommentFollowedByTheSql) {
    // An empty name still yields an empty comment, and empty SQL yields the comment alone.
    const struct {
        const char* name;
        const char* sql;
        const char* compiled;
    } cases[] = {
        {"KCountQuery", KCountQuery, "/*KCountQuery*/SELECT count(*) FROM t"},
        {"", KCountQueryCopy, "/**/SELECT count(*) FROM t"},
        {"KEmpty", KEmpty, "/*KEmpty*/"},
        {"KNonAsciiQuery", KNonAsciiQuery,
         "/*KNonAsciiQuery*/SELECT 'Gr\xc3\xbc\xc3\x9f"
         "e $1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compiled);
        control->RegisterStatement({c.name, c.sql});
        EXPECT_EQ(LastCompiled(), c.compiled);
        // Each registration is found again through the same array it was given.
        EXPECT_NE(control->FindStatement(c.sql), nullptr);
    }
    // The text reaches SQLite as UTF-8, and the "$1" in it is no placeholder.
    TDbStatement* statement = control->FindStatement(KNonAsciiQuery);
    // The registered statement runs like any other and returns one row whose column holds the
    // string literal.
    ASSERT_TRUE(statement->Step());
    TString value;
    statement->GetColumn(0, value);
    EXPECT_EQ(value, TString(u"Gr\u00fc\u00dfe $1"));
    // Reset so the registry's statement is not left in the middle of a query.
    statement->Reset();
}

TEST_F(NamedStatementTest, FoundStatementsBindStepAndResetAgain) {
    control->RegisterStatement({"KInsertStmt", KInsertStmt});
    control->RegisterStatement({"KCountQuery", KCountQuery});
    TDbStatement* insert = control->FindStatement(KInsertStmt);
    ASSERT_NE(insert, nullptr);
    // Bind returns the statement, so binding and executing chain, and the same registered
    // statement is reused for the second row.
    insert->Bind(":v", TString(u"one"))->Execute();
    insert->Bind(":v", TString(u"two"))->Execute();
    TDbStatement* count = control->FindStatement(KCountQuery);
    ASSERT_TRUE(count->Step());
    int32_t rows = 0;
    count->GetColumn(0, rows);
    count->Reset();
    EXPECT_EQ(rows, 2);
    // The const and non-const accessors hand back the same registry object.
    EXPECT_EQ(&control->GetStatementRegistry(),
              &static_cast<const TDatabaseControl&>(*control).GetStatementRegistry());
}

TEST_F(NamedStatementTest, RegisteringTwiceReplacesAndReleasesTheFirstStatement) {
    control->RegisterStatement({"KCountQuery", KCountQuery});
    TPtr<TDbStatement> first = control->FindStatement(KCountQuery);
    // The local pointer holds the first statement. After the replacement its count drops by one,
    // so the registry gave up its own reference.
    const int32_t references = first->ReferenceCount();
    control->RegisterStatement({"KCountQuery", KCountQuery});
    TDbStatement* second = control->FindStatement(KCountQuery);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.Get());
    EXPECT_EQ(first->ReferenceCount(), references - 1);
}

TEST_F(NamedStatementTest, StatementsAreFoundByAddressNeverByText) {
    // The two arrays share text but not an address, and the rest of the test depends on that.
    ASSERT_NE(static_cast<const void*>(KCountQuery), static_cast<const void*>(KCountQueryCopy));
    EXPECT_EQ(control->FindStatement(KCountQuery), nullptr);

    control->RegisterStatement({"KCountQuery", KCountQuery});
    const std::string sameText = KCountQuery;
    // Neither the copy nor a std::string with equal text finds the statement registered for
    // KCountQuery.
    EXPECT_EQ(control->FindStatement(KCountQueryCopy), nullptr);
    EXPECT_EQ(control->FindStatement(sameText.c_str()), nullptr);

    control->RegisterStatement({"KCountQueryCopy", KCountQueryCopy});
    TDbStatement* original = control->FindStatement(KCountQuery);
    TDbStatement* copy = control->FindStatement(KCountQueryCopy);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(original, copy);

    // ClearStatements forgets every registration.
    control->ClearStatements();
    EXPECT_EQ(control->FindStatement(KCountQuery), nullptr);
    EXPECT_EQ(control->FindStatement(KCountQueryCopy), nullptr);
}

TEST_F(NamedStatementTest, FailingRegistrationLogsBothLinesThrowsAndKeepsTheRegistry) {
    control->RegisterStatement({"KCountQuery", KCountQuery});
    TDbStatement* kept = control->FindStatement(KCountQuery);
    {
        kestrun_test::LogCapture log;
        try {
            control->RegisterStatement({"KBadStmt", KBadStmt});
            FAIL() << "no exception";
        } catch (const TException& e) {
            // The connection's message for the failed compile is read here; it must appear both in
            // the exception text and in the log.
            const std::string message = database->GetErrorMessage();
            EXPECT_THAT(e.GetText().ToStdString(), HasSubstr("Prepare Statement: " + message));
            EXPECT_EQ(e.GetKeyName(), "sErrorDatabaseError");
            EXPECT_THAT(log.lines(), Contains(HasSubstr("Registry: Failed: " + message)));
            // The logged statement is the compiled form, with the comment included.
            EXPECT_THAT(log.lines(),
                        Contains(HasSubstr("Registry: Bad stmt: /*KBadStmt*/SELEKT 1")));
        }
    }
    // The failed statement is not stored, and the earlier one stays in place.
    EXPECT_EQ(control->FindStatement(KBadStmt), nullptr);
    EXPECT_EQ(control->FindStatement(KCountQuery), kept);

    // A replacement that fails leaves the earlier statement in place.
    database->Execute("DROP TABLE t");
    EXPECT_THROW(control->RegisterStatement({"KCountQuery", KCountQuery}), TException);
    EXPECT_EQ(control->FindStatement(KCountQuery), kept);
}

TEST_F(NamedStatementTest, PrepareCompilesTheTextAsGivenAndKeepsNothing) {
    NamedStatementRegistry& registry = control->GetStatementRegistry();
    TPtr<TDbStatement> out;
    const TString text(u"SELECT 'Gr\u00fc\u00dfe \u2713 \U0001F600'");
    // Prepare fills out and returns a reference to that same pointer.
    TPtr<TDbStatement>& result = registry.Prepare(out, text);
    EXPECT_EQ(&result, &out);
    ASSERT_TRUE(out);
    EXPECT_EQ(LastCompiled(), text.ToStdString());
    ASSERT_TRUE(out->Step());
    TString value;
    out->GetColumn(0, value);
    EXPECT_EQ(value, TString(u"Gr\u00fc\u00dfe \u2713 \U0001F600"));
    // The statement is released before out is reused below.
    SReleaseStatement(out);

    registry.Prepare(out, KCountQuery);
    EXPECT_EQ(LastCompiled(), KCountQuery);
    // Nothing is kept: Find with the same array returns null.
    EXPECT_EQ(registry.Find(KCountQuery), nullptr);

    kestrun_test::LogCapture log;
    EXPECT_THROW(registry.Prepare(out, TString(u"SELECT FROM")), TException);
    // The bad text is logged as given, with no comment in front.
    EXPECT_THAT(log.lines(), Contains(HasSubstr("Registry: Bad stmt: SELECT FROM")));
}

TEST_F(NamedStatementTest, WithoutAConnectionRegistrationThrows) {
    // Once the connection is closed, registration throws.
    database->Close();
    EXPECT_THROW(control->RegisterStatement({"KCountQuery", KCountQuery}), TException);
    TPtr<TTestDatabaseControl> empty(new TTestDatabaseControl());
    EXPECT_EQ(empty->GetDatabase(), nullptr);
    kestrun_test::LogCapture log;
    // A control never given a connection has none, and registering on it throws after logging the
    // compiled text.
    EXPECT_THROW(empty->RegisterStatement({"KCountQuery", KCountQuery}), TException);
    EXPECT_THAT(log.lines(), Contains(HasSubstr("Registry: Bad stmt: /*KCountQuery*/")));
    EXPECT_EQ(empty->FindStatement(KCountQuery), nullptr);
}

} // namespace
