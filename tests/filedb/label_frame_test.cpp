// What every label query component shares: the search-text rule, the file-kind exclusion, the
// version text, the full-text syntax of the SQLite in use, and a component of its own that
// registers a plain and a search form and runs them over a real file database.

#include "FileDbBuilder.h"
#include "RecordTexts.h"

#include <filedb/LabelQuery.h>
#include <filedb/LabelSqlBlocks.h>
#include <filedb/RowReaders.h>
#include <filedb/SearchText.h>
#include <filedb/THotSwapFilter.h>
#include <filedb/TLabelDbComponent.h>
#include <filedb/VersionText.h>

#include <kestrun_test/CaseName.h>

#include <core/TException.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace {

using filedb_test::Names;
using filedb_test::Texts;

using filedb_test::FileDbBuilder;
using filedb_test::TTestFileDatabase;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// One case for SearchTextWeight: a name for the test label, the text to weigh and whether that
// text should pick the search form over the plain one.
struct WeightCase {
    const char* name;
    std::string text;
    bool search;
};

// Concatenates piece times times; a zero or negative count gives an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Read together, the cases expect that a text weighing at least 3 picks the search form. An ASCII
// letter or blank weighs 1, as does kana, jamo, Cyrillic or Georgian. An ideograph, Hangul
// syllable or pictograph weighs 2. Any text over 8 bytes is searched without decoding. For
// example, one ideograph plus "a" is 2 + 1 = 3, so search, while "a\xE4" is 1 + 1 = 2, so plain.
const std::vector<WeightCase>& WeightCases() {
    const std::string ideograph = "\xE4\xB8\xAD";          // U+4E2D
    const std::string hiragana = "\xE3\x81\x82";           // U+3042
    const std::string katakanaExt = "\xE3\x87\xB0";        // U+31F0
    const std::string hangul = "\xED\x95\x9C";             // U+D55C
    const std::string jamo = "\xE1\x84\x80";               // U+1100
    const std::string compatJamo = "\xE3\x84\xB1";         // U+3131
    const std::string sun = "\xE2\x98\x80";                // U+2600, pictograph
    const std::string grin = "\xF0\x9F\x98\x80";           // U+1F600, pictograph
    const std::string rocket = "\xF0\x9F\x9A\x80";         // U+1F680, pictograph
    const std::string squared = "\xF0\x9F\x88\x80";        // U+1F200, enclosed ideograph
    const std::string extB = "\xF0\xA0\x80\x80";           // U+20000
    const std::string cjkCompat = "\xEF\xA4\x80";          // U+F900
    const std::string cjkPunct = "\xE3\x80\x81";           // U+3001
    const std::string radical = "\xE2\xBA\x80";            // U+2E80
    const std::string cyrillic = "\xD0\x96";               // U+0416
    const std::string georgian = "\xE1\x83\x90";           // U+10D0, last rows of the first range
    const std::string euro = "\xE2\x82\xAC";               // U+20AC, every other code point
    const std::string kanaSupplement = "\xF0\x9B\x80\x80"; // U+1B000
    // Built once on first call and shared by reference, so the parameter generator and every test
    // instance see the same vector.
    static const std::vector<WeightCase> cases = {
        {"Empty", "", false},
        {"TwoLetters", "ab", false},
        {"ThreeLetters", "abc", true},
        {"EightLetters", Repeat("a", 8), true},
        {"NineLetters", Repeat("a", 9), true},
        {"OneIdeograph", ideograph, false},
        {"TwoIdeographs", Repeat(ideograph, 2), true},
        // Nine bytes: longer than 8, decided without decoding.
        {"ThreeIdeographs", Repeat(ideograph, 3), true},
        {"TwoKana", Repeat(hiragana, 2), false},
        {"ThreeKana", Repeat(hiragana, 3), true},
        {"TwoKanaExtension", Repeat(katakanaExt, 2), false},
        {"TwoKanaSupplement", Repeat(kanaSupplement, 2), false},
        {"OneHangulSyllable", hangul, false},
        {"HangulSyllableAndLetter", hangul + "a", true},
        {"TwoJamo", Repeat(jamo, 2), false},
        {"TwoCompatibilityJamo", Repeat(compatJamo, 2), false},
        {"OnePictograph", sun, false},
        {"PictographAndLetter", sun + "a", true},
        {"OneEmoji", grin, false},
        {"TwoEmoji", Repeat(grin, 2), true},
        {"RocketAndLetter", rocket + "a", true},
        {"EnclosedIdeographAndLetter", squared + "a", true},
        {"ExtensionBIdeographAndLetter", extB + "a", true},
        {"CompatibilityIdeographAndLetter", cjkCompat + "a", true},
        {"IdeographicPunctuationAndLetter", cjkPunct + "a", true},
        {"RadicalAndLetter", radical + "a", true},
        {"TwoCyrillic", Repeat(cyrillic, 2), false},
        {"ThreeCyrillic", Repeat(cyrillic, 3), true},
        {"TwoGeorgian", Repeat(georgian, 2), false},
        {"TwoEuroSigns", Repeat(euro, 2), false},
        {"ThreeBlanks", "   ", true},
        // A malformed or truncated sequence counts 1 and ends the count.
        {"LetterLoneContinuationTwoLetters",
         "a\x80"
         "bc",
         false},
        {"LoneContinuationFirst",
         "\x80"
         "abc",
         false},
        {"TruncatedIdeographAfterLetters", "ab\xE4\xB8", true},
        {"TruncatedIdeographThenLetters", "a\xE4", false},
        {"TruncatedFourByteAfterIdeograph", ideograph + "\xF0\x9F", true},
        {"InvalidLeadByte",
         "\xFF"
         "abc",
         false},
        {"LongMalformedTextIsNotDecoded", Repeat("\x80", 9), true},
    };
    return cases;
}

class SearchTextWeightTest : public ::testing::TestWithParam<WeightCase> {};

TEST_P(SearchTextWeightTest, DecidesTheForm) {
    // The whole weighing rule lives in SearchTextWeight. This test only compares its boolean
    // answer with the expected form.
    EXPECT_EQ(SearchTextWeight(GetParam().text), GetParam().search);
}

// Each instance is named after the case's name field, which must therefore be unique and a valid
// test name.
INSTANTIATE_TEST_SUITE_P(Texts, SearchTextWeightTest, ::testing::ValuesIn(WeightCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// SExcludeFileKinds keeps value & ~mask. With the mask 0x9B46 the complement is 0x64B9, so 0x38C4
// becomes 0x2080 and 0x7FFF becomes 0x64B9 itself. A value with no excluded bits, such as 0x4000
// or 0, passes unchanged.
TEST(FileKindExclusion, ClearsTheExcludedBits) {
    EXPECT_EQ(KExcludedFileKindMask, 0x9B46);
    EXPECT_EQ(SExcludeFileKinds(0x38C4), 0x2080);
    EXPECT_EQ(SExcludeFileKinds(0x4000), 0x4000);
    EXPECT_EQ(SExcludeFileKinds(0x7FFF), 0x64B9);
    EXPECT_EQ(SExcludeFileKinds(0), 0);
}

// These expectations make IsSet depend on the first two fields only. A nonzero third field alone,
// as in {0, 0, 0x20}, still leaves the filter unset.
TEST(HotSwapFilter, UnsetWhenKindAndDeviceTypeAreZero) {
    EXPECT_FALSE(THotSwapFilter{}.IsSet());
    EXPECT_FALSE((THotSwapFilter{0, 0, 0x20}).IsSet());
    EXPECT_TRUE((THotSwapFilter{0, 1, 0}).IsSet());
    EXPECT_TRUE((THotSwapFilter{3, 0, 0}).IsSet());
}

// The largest int32 major number is printed in full, so the conversion must not truncate or wrap.
TEST(VersionText, JoinsTheNumbersWithDots) {
    EXPECT_EQ(SVersionToText(0, 0, 0), TString("0.0.0"));
    EXPECT_EQ(SVersionToText(1, 12, 3), TString("1.12.3"));
    EXPECT_EQ(SVersionToText(11, 2, 0), TString("11.2.0"));
    EXPECT_EQ(SVersionToText(2147483647, 0, 10), TString("2147483647.0.10"));
}

TEST(FullTextSyntax, SqliteHasTheParenthesisSyntax) {
    std::vector<std::string> options;
    // sqlite3_compileoption_get returns null past the last option, which ends the loop. The names
    // it returns lack the SQLITE_ prefix, hence the bare option names below.
    for (int i = 0; const char* option = ::sqlite3_compileoption_get(i); ++i) {
        options.emplace_back(option);
    }
    // The search form binds the caller's text as a full-text query. The parenthesis and NOT syntax
    // used in the tests below therefore needs these two build options.
    EXPECT_THAT(options, ::testing::Contains("ENABLE_FTS3_PARENTHESIS"));
    EXPECT_THAT(options, ::testing::Contains("ENABLE_FTS4"));
}

// A label component of the tests: the visible files of a folder, plain or with a search match.
inline constexpr char KTestFolderFilesQuery[] = KESTRUN_FILE_SELECT_LIST
    " FROM files AS f WHERE f.parent_id = :parentid AND " KESTRUN_SQL_VISIBLE("f");
inline constexpr char KTestFolderFiles_FilterSearchQuery[] = KESTRUN_FILE_SELECT_LIST
    " FROM files AS f WHERE f.parent_id = :parentid AND " KESTRUN_SQL_VISIBLE(
        "f") " AND " KESTRUN_SQL_SEARCH_MATCH("f");
// Unlike the two forms above, this count applies no visibility filter. It therefore includes
// hidden files.
inline constexpr char KTestCountFolderFilesQuery[] =
    "SELECT COUNT(*) FROM files AS f WHERE f.parent_id = :parentid";

// Registration and lookup both go through these entries. A query must later pass the very same
// pointer, not an equal string.
constexpr std::array<TNamedStatement, 3> KTestLabelStatements = {{
    {"KTestFolderFilesQuery", KTestFolderFilesQuery},
    {"KTestFolderFiles_FilterSearchQuery", KTestFolderFiles_FilterSearchQuery},
    {"KTestCountFolderFilesQuery", KTestCountFolderFilesQuery},
}};

class TTestLabelDbComponent final : public TLabelDbComponent {
public:
    using TLabelDbComponent::TLabelDbComponent;

    void RegisterStatements() override {
        // Prepares every named statement on the component's database. The fixture's preparation
        // test shows each text prefixed with its name in a comment.
        SRegisterNamedStatements(*mDatabase, KTestLabelStatements);
    }

    std::vector<FileDataRecord> FolderFiles(int folderId, const std::string& searchText,
                                            bool* searchForm = nullptr) {
        // TLabelQuery chooses between the two forms from searchText. IsSearchForm reports that
        // choice, which the tests read through the optional out-parameter.
        TLabelQuery query(*mDatabase, searchText, KTestFolderFilesQuery,
                          KTestFolderFiles_FilterSearchQuery);
        if (searchForm != nullptr) {
            *searchForm = query.IsSearchForm();
        }
        // Both forms use :parentid, so the same bind serves whichever form was chosen.
        query->Bind(":parentid", std::int32_t{folderId});
        return query.Read(SQueryToFileDataVector);
    }

    int CountFolderFiles(int folderId) {
        TLabelQuery query(*mDatabase, KTestCountFolderFilesQuery);
        query->Bind(":parentid", std::int32_t{folderId});
        // The reader steps at most once. With no row the count stays 0. The statement is released
        // before the count is returned, so the next call can reuse it.
        return query.Read([](TPtr<TDbStatement> statement) {
            int count = 0;
            if (statement->Step()) {
                statement->RequireColumns(1);
                statement->GetColumn(0, count);
            }
            SReleaseStatement(statement);
            return count;
        });
    }
};

// Every statement prepared on the connection, by its SQL text.
std::vector<std::string> PreparedTexts(sqlite3* handle) {
    // sqlite3_next_stmt walks every statement prepared on the connection. sqlite3_sql gives the
    // text each was prepared from, including any leading comment.
    std::vector<std::string> texts;
    for (sqlite3_stmt* s = ::sqlite3_next_stmt(handle, nullptr); s != nullptr;
         s = ::sqlite3_next_stmt(handle, s)) {
        texts.emplace_back(::sqlite3_sql(s));
    }
    return texts;
}

class LabelComponentTest : public ::testing::Test {
protected:
    // The component starts unbound. The builder's callback replaces it with one bound to the real
    // database and installs it in the sounds-label slot. Declaring component before db means it is
    // constructed before the builder that calls into it.
    LabelComponentTest()
        : component(nullptr), db([this](TTestFileDatabase& database) {
              component = TTestLabelDbComponent(&database);
              database.SetComponent(TFileDatabaseComponentSlot::SoundsLabel, &component);
          }) {
        // The folder ends up with six files. Four are visible and indexed, one is hidden but
        // indexed, and one is visible but unindexed. So the plain form lists 5, a search for
        // "kick" finds 2 and the unfiltered count is 6.
        folder = db.Place("/Music/Library", 0);
        for (const char* name : {"Kick 01.wav", "Kick 02.wav", "Snare.wav", "Hat.wav"}) {
            db.SearchRow(db.File(folder, name));
        }
        // Hidden: never listed.
        db.SearchRow(db.File(folder, "Kick hidden.wav", {.flags = 2}));
        // Without a search row: only the plain form lists it.
        db.File(folder, "Kick unindexed.wav");
    }

    TTestLabelDbComponent component;
    FileDbBuilder db;
    int folder = 0;
};

TEST_F(LabelComponentTest, RegistersNamedTextsFoundByTheirAddress) {
    const std::vector<std::string> texts = PreparedTexts(db.Handle());
    for (const TNamedStatement& statement : KTestLabelStatements) {
        // Lookup by the registered pointer must succeed. The prepared SQL must carry the
        // statement's name as a comment in front of its text.
        EXPECT_NE(db.Database().FindStatement(statement.sql), nullptr) << statement.name;
        EXPECT_THAT(texts,
                    ::testing::Contains(std::string("/*") + statement.name + "*/" + statement.sql));
    }
    // An equal text at another address is another statement.
    const std::string copy = KTestFolderFilesQuery;
    // The copy holds the same characters at another address. Lookup fails, and building a query
    // from it throws.
    EXPECT_EQ(db.Database().FindStatement(copy.c_str()), nullptr);
    EXPECT_THROW(TLabelQuery(db.Database(), copy.c_str()), TException);
}

TEST_F(LabelComponentTest, ShortSearchTextListsTheWholeLabel) {
    // Every text here weighs under 3: empty, two letters, one letter, one ideograph. So each takes
    // the plain form and lists all five visible files.
    for (const std::string text : {"", "ab", "k", "\xE4\xB8\xAD"}) {
        bool search = true;
        EXPECT_THAT(Names(component.FolderFiles(folder, text, &search)),
                    UnorderedElementsAre("Kick 01.wav", "Kick 02.wav", "Snare.wav", "Hat.wav",
                                         "Kick unindexed.wav"))
            << kestrun_test::CaseName(text);
        EXPECT_FALSE(search);
    }
}

TEST_F(LabelComponentTest, LongerSearchTextRunsTheSearchForm) {
    bool search = false;
    EXPECT_THAT(Names(component.FolderFiles(folder, "kick", &search)),
                UnorderedElementsAre("Kick 01.wav", "Kick 02.wav"));
    EXPECT_TRUE(search);
    // The caller's text is a full-text query, bound as it is.
    EXPECT_THAT(Names(component.FolderFiles(folder, "kick NOT 02", &search)),
                UnorderedElementsAre("Kick 01.wav"));
    EXPECT_THAT(Names(component.FolderFiles(folder, "(snare OR hat)", &search)),
                UnorderedElementsAre("Snare.wav", "Hat.wav"));
    EXPECT_THAT(Names(component.FolderFiles(folder, "sna*", &search)),
                UnorderedElementsAre("Snare.wav"));
    // Blanks weigh enough for the search form, and match nothing.
    EXPECT_THAT(component.FolderFiles(folder, "   ", &search), IsEmpty());
    EXPECT_TRUE(search);
    // The same prepared statements serve the next calls.
    EXPECT_EQ(component.FolderFiles(folder, "kick").size(), 2u);
    EXPECT_EQ(component.FolderFiles(folder, "").size(), 5u);
    EXPECT_EQ(component.CountFolderFiles(folder), 6);
}

class MalformedSearchTextTest : public LabelComponentTest,
                                public ::testing::WithParamInterface<std::string> {};

// A syntax error in the full-text query must answer an empty list. It must not mark the database
// corrupted or leave a ".corrupt" file beside it, and a following valid search must still find
// Snare.wav.
TEST_P(MalformedSearchTextTest, AnswersNothingAndKeepsTheDatabase) {
    bool search = false;
    EXPECT_THAT(component.FolderFiles(folder, GetParam(), &search), IsEmpty());
    EXPECT_TRUE(search);
    EXPECT_FALSE(db.Database().IsDatabaseMarkedCorrupted());
    EXPECT_FALSE(std::ifstream(db.FilePath() + ".corrupt").good());
    // The statement was reset and serves the next search.
    EXPECT_EQ(component.FolderFiles(folder, "snare").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedSearchTextTest,
                         ::testing::Values("(kick", "kick)", "kick AND", "\"kick", "NOT kick",
                                           "a AND (b OR", "kick OR OR snare"),
                         [](const auto& info) { return kestrun_test::CaseName(info.param); });

// Five thousand chained ANDs make a query too deep to parse. Like a syntax error, it answers
// nothing and does not mark the database corrupted.
TEST_F(LabelComponentTest, SearchTextTooDeepAnswersNothing) {
    std::string text = "kick";
    for (int i = 0; i < 5000; ++i) {
        text += " AND kick";
    }
    EXPECT_THAT(component.FolderFiles(folder, text), IsEmpty());
    EXPECT_FALSE(db.Database().IsDatabaseMarkedCorrupted());
}

TEST_F(LabelComponentTest, OtherFailuresOfTheSearchFormPassToTheCaller) {
    // Dropping the search table makes the search form fail for a reason other than query syntax.
    // That failure surfaces to the caller as a TException instead of an empty list.
    db.Exec("DROP TABLE search_aggregation");
    // The statements were compiled against the dropped table; SQLite recompiles them and fails.
    EXPECT_THROW(component.FolderFiles(folder, "kick"), TException);
}

} // namespace
