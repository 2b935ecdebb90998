// The pack component over a real database: which statement a filter and a search text choose,
// what each lists, and the synchronisation of the stored packs with the packs the caller knows.

#include "FileDbBuilder.h"

#include <filedb/RowReaders.h>
#include <filedb/TPackLabelDbComponent.h>

#include <kestrun/database/Transaction.h>
#include <kestrun_test/CaseName.h>

#include <core/TException.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using filedb_test::FileDbBuilder;
using filedb_test::FileRow;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// File kind given to every preset row below; 0x20 comes back as the third filter value in several
// choice cases.
constexpr std::int32_t KPresetKind = 0x20;
// Device id of the drum kit, the one preset the chain-in-instrument cases must not count.
constexpr char KDrumGroup[] = "device:kestrun:instr:DrumGroupDevice";

// type is a four-character code plus its terminator; in these tests "apck" packs come back from
// the available-packs statement and "upck" packs from the unavailable one. Unique id and page
// address are built from the name, so two calls with one name give equal packs.
TPackInfo Pack(const std::string& name, const char (&type)[5], const std::string& version = "1.0") {
    TPackInfo pack;
    pack.mName = TString::FromUtf8(name);
    pack.mUniqueId = TString::FromUtf8("id." + name);
    pack.mVendor = TString::FromUtf8("Vendor");
    pack.mVersion = TString::FromUtf8(version);
    pack.mFileType = SFourCC(type);
    pack.mDownloadSize = 1000;
    pack.mInstallationSize = 2000;
    pack.mPageUrl = TString::FromUtf8("https://example.org/packs/" + name);
    return pack;
}

// Name -> direct_match of the packs read.
std::map<std::string, bool> Listed(const std::vector<TPackInfo>& packs) {
    // A name read twice keeps the flag of its last row.
    std::map<std::string, bool> listed;
    for (const TPackInfo& pack : packs) {
        listed[pack.mName.ToStdString()] = pack.mDirectMatch;
    }
    return listed;
}

// The name of the registered statement that the first step of `statement` ran, from the
// "/*name*/" prefix of its prepared text.
std::string ChosenStatementName(sqlite3* handle, TPtr<TDbStatement> statement) {
    // Resets the step counter of every statement prepared on the connection, so after one Step
    // only statements that ran have a count above zero.
    for (sqlite3_stmt* s = ::sqlite3_next_stmt(handle, nullptr); s != nullptr;
         s = ::sqlite3_next_stmt(handle, s)) {
        ::sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
    }
    statement->Step();
    std::string name;
    for (sqlite3_stmt* s = ::sqlite3_next_stmt(handle, nullptr); s != nullptr;
         s = ::sqlite3_next_stmt(handle, s)) {
        const std::string sql = ::sqlite3_sql(s);
        if (::sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0) > 0 && sql.rfind("/*", 0) == 0) {
            name = sql.substr(2, sql.find("*/") - 2);
        }
    }
    SReleaseStatement(statement);
    return name;
}

class PackLabelTest : public ::testing::Test {
protected:
    // Alpha and Beta are stored packs. Gamma, Delta, Hidden and User are pack folders of kinds 6,
    // 0, 0 and 1, and each holds a search-indexed preset of device type 1 or 2; the Drum Kit in
    // Gamma alone gets no search row.
    PackLabelTest() {
        alpha = db.Database().AddOrUpdatePack(Pack("Alpha", "apck"));
        beta = db.Database().AddOrUpdatePack(Pack("Beta", "upck"));
        // Gamma: a pack folder whose only instrument preset has no device id (as a migration
        // left it), beside the drum group's preset.
        gamma = PackFolder("/Packs/Gamma", 6);
        FileRow piano;
        piano.fileKind = KPresetKind;
        piano.deviceType = 1;
        db.SearchRow(db.File(gamma, "Grand Piano.kdg", piano));
        FileRow drums = piano;
        drums.deviceId = KDrumGroup;
        db.File(gamma, "Drum Kit.kdg", drums);
        // Delta: an audio effect.
        delta = PackFolder("/Packs/Delta", 0);
        FileRow wash;
        wash.fileKind = KPresetKind;
        wash.deviceType = 2;
        db.SearchRow(db.File(delta, "Wash.kdv", wash));
        // A pack folder that is hidden, and one that is a place of another kind: never listed.
        const int hidden = PackFolder("/Packs/Hidden", 0);
        // flags 1 hides this folder; the cases show that neither it nor the kind-1 User folder is
        // ever listed, though both hold a piano.
        db.Exec("UPDATE files SET flags = 1 WHERE file_id = ?1", {std::int64_t{hidden}});
        db.SearchRow(db.File(hidden, "Hidden Piano.kdg", piano));
        db.SearchRow(db.File(PackFolder("/Packs/User", 1), "User Piano.kdg", piano));
    }

    int PackFolder(const std::string& path, int kind) {
        // Gives the place the 'lfld' file type these tests use for every pack folder; str2fourcc
        // is evaluated inside the SQL.
        const int id = db.Place(path, kind);
        db.Exec("UPDATE files SET file_type = str2fourcc('lfld') WHERE file_id = ?1",
                {std::int64_t{id}});
        return id;
    }

    TPackLabelDbComponent& Component() { return db.Database().PackLabel(); }
    std::vector<TPackInfo> Stored(const char* sql) {
        // Looks the registered statement up by its text constant and reads every row as a pack.
        return SQueryToPackInfoVector(TPtr<TDbStatement>(db.Database().FindStatement(sql)));
    }

    FileDbBuilder db;
    int alpha = 0;
    int beta = 0;
    int gamma = 0;
    int delta = 0;
};

// One row of the choice table: the filter, the search text, the name of the statement LoadPacks
// must pick, and the expected name-to-direct-match map. name becomes the test's suffix.
struct ChoiceCase {
    const char* name;
    THotSwapFilter filter;
    std::string search;
    const char* statement;
    std::map<std::string, bool> listed;
};

const std::vector<ChoiceCase>& ChoiceCases() {
    // The table shows the following. A filter of {0, 0, x}, or one whose first value is above
    // three, acts as no filter, and a two-letter search acts as none. A search that hits a pack
    // name lists that pack as a direct match, while one that hits a preset inside a pack folder
    // lists the folder with direct match false. Stored packs appear only with no filter set.
    // Adding 0x20 to the instrument filter brings in Delta, and 0x9B46 lists nothing.
    static const std::vector<ChoiceCase> cases = {
        {"Unset",
         {},
         "",
         "KLoadAllPacksQuery",
         {{"Alpha", true}, {"Beta", true}, {"Gamma", true}, {"Delta", true}}},
        {"UnsetShortText",
         {},
         "ab",
         "KLoadAllPacksQuery",
         {{"Alpha", true}, {"Beta", true}, {"Gamma", true}, {"Delta", true}}},
        {"KindZeroDeviceZeroIsUnset",
         {0, 0, 0x20},
         "",
         "KLoadAllPacksQuery",
         {{"Alpha", true}, {"Beta", true}, {"Gamma", true}, {"Delta", true}}},
        {"KindAboveThree",
         {4, 1, 0x20},
         "",
         "KLoadAllPacksQuery",
         {{"Alpha", true}, {"Beta", true}, {"Gamma", true}, {"Delta", true}}},
        {"UnsetSearchPackName", {}, "alpha", "KLoadAllPacks_SearchQuery", {{"Alpha", true}}},
        {"UnsetSearchInsidePackFolder",
         {},
         "piano",
         "KLoadAllPacks_SearchQuery",
         {{"Gamma", false}}},
        {"KindAboveThreeSearch",
         {7, 0, 0},
         "wash",
         "KLoadAllPacks_SearchQuery",
         {{"Delta", false}}},
        {"FileKind",
         {2, 0, 0x20},
         "",
         "KLoadAllPacksQuery_FilterByFileTypeQuery",
         {{"Gamma", false}, {"Delta", false}}},
        {"AnythingWithExcludedKinds",
         {3, 0, 0x9B46},
         "",
         "KLoadAllPacksQuery_FilterByFileTypeQuery",
         {}},
        {"FileKindSearch",
         {2, 0, 0x20},
         "wash",
         "KLoadAllPacks_SearchAndFilterByFileTypeQuery",
         {{"Delta", false}}},
        // The piano without a device id counts; the drum group does not.
        {"ChainInInstrument",
         {1, 1, 0},
         "",
         "KLoadAllPacks_ChainInInstrumentHotswapQuery",
         {{"Gamma", false}}},
        {"ChainInInstrumentSearch",
         {1, 1, 0},
         "piano",
         "KLoadAllPacks_ChainInInstrumentSearchHotswapQuery",
         {{"Gamma", false}}},
        {"ChainInInstrumentSearchDrumGroupOnly",
         {1, 1, 0},
         "drum",
         "KLoadAllPacks_ChainInInstrumentSearchHotswapQuery",
         {}},
        {"Instrument", {0, 1, 0}, "", "KLoadAllPacks_InstrumentHotswapQuery", {{"Gamma", false}}},
        {"InstrumentOrFileKind",
         {0, 1, 0x20},
         "",
         "KLoadAllPacks_InstrumentHotswapQuery",
         {{"Gamma", false}, {"Delta", false}}},
        {"InstrumentSearch",
         {0, 1, 0x20},
         "wash",
         "KLoadAllPacks_InstrumentSearchHotswapQuery",
         {{"Delta", false}}},
        {"AudioEffect", {0, 2, 0}, "", "KLoadAllPacks_HotswapQuery", {{"Delta", false}}},
        {"AudioEffectSearch", {0, 2, 0}, "piano", "KLoadAllPacks_SearchHotswapQuery", {}},
    };
    // Built once on first call, so the instantiation below and every test share one table.
    return cases;
}

// gtest makes a fresh fixture for each parameter, so every case runs on the same new library.
class PackChoiceTest : public PackLabelTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PackChoiceTest, ChoosesAndLists) {
    const ChoiceCase& c = GetParam();
    // The first step of the statement LoadPacks returns names the choice; LoadPackInfos is checked
    // on its own for the rows it lists.
    EXPECT_EQ(ChosenStatementName(db.Handle(), Component().LoadPacks(c.search, c.filter)),
              c.statement);
    EXPECT_EQ(Listed(Component().LoadPackInfos(c.search, c.filter)), c.listed);
}

// Case names become test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Filters, PackChoiceTest, ::testing::ValuesIn(ChoiceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackLabelTest, MalformedSearchTextListsNothing) {
    // Each text is malformed as a search expression: an open quote, unbalanced parentheses or a
    // trailing AND.
    for (const std::string text : {"\"piano", "(piano", "piano)", "piano AND"}) {
        EXPECT_THAT(Component().LoadPackInfos(text, {}), IsEmpty()) << kestrun_test::CaseName(text);
        EXPECT_THAT(Component().LoadPackInfos(text, {0, 1, 0x20}), IsEmpty());
    }
    // A failed search must neither mark the database corrupted nor write a .corrupt file beside
    // it, and a valid search must still work afterwards.
    EXPECT_FALSE(db.Database().IsDatabaseMarkedCorrupted());
    EXPECT_FALSE(std::ifstream(db.FilePath() + ".corrupt").good());
    EXPECT_EQ(Listed(Component().LoadPackInfos("piano", {})).size(), 1u);
}

TEST_F(PackLabelTest, StoredPacksReadBack) {
    const std::vector<TPackInfo> available = Stored(KLoadAllAvailablePacksQuery);
    // Only Alpha, of type apck, is available and only Beta, of type upck, is unavailable; the pack
    // folders are not stored packs.
    ASSERT_EQ(available.size(), 1u);
    EXPECT_EQ(available[0].mFileId, alpha);
    EXPECT_EQ(available[0].mVersion, TString("1.0"));
    EXPECT_EQ(available[0].mPageUrl.Text(), TString("https://example.org/packs/Alpha"));
    EXPECT_FALSE(SPackDiffers(available[0], available[0]));
    const std::vector<TPackInfo> unavailable = Stored(KLoadAllUnavailablePacksQuery);
    ASSERT_EQ(unavailable.size(), 1u);
    EXPECT_EQ(unavailable[0].mFileId, beta);
}

TEST_F(PackLabelTest, SynchronizeWithTheStoredListChangesNothing) {
    const std::vector<TPackInfo> stored = Stored(KLoadAllAvailablePacksQuery);
    // total_changes counts rows written on the connection, so an equal count afterwards shows that
    // no pack was rewritten.
    const int before = ::sqlite3_total_changes(db.Handle());
    Component().SynchronizeAvailablePacks(stored);
    EXPECT_EQ(::sqlite3_total_changes(db.Handle()), before);
}

TEST_F(PackLabelTest, SynchronizeWritesChangedAndNewPacksAndDeletesTheRest) {
    db.Database().AddOrUpdatePack(Pack("Omega", "apck"));
    std::vector<TPackInfo> given = Stored(KLoadAllAvailablePacksQuery);
    ASSERT_EQ(given.size(), 2u);
    given.erase(std::remove_if(given.begin(), given.end(),
                               [](const TPackInfo& p) { return p.mName == TString("Omega"); }),
                given.end());
    // With Omega removed, only Alpha is left, at index 0.
    given[0].mVersion = TString("2.0");
    given.push_back(Pack("Zeta", "apck"));
    Component().SynchronizeAvailablePacks(given);

    const std::vector<TPackInfo> stored = Stored(KLoadAllAvailablePacksQuery);
    std::map<std::string, std::string> versions;
    for (const TPackInfo& pack : stored) {
        versions[pack.mName.ToStdString()] = pack.mVersion.ToStdString();
    }
    // Alpha's new version is written, Zeta is added, and Omega, missing from the given list, is
    // deleted from files.
    EXPECT_EQ(versions, (std::map<std::string, std::string>{{"Alpha", "2.0"}, {"Zeta", "1.0"}}));
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE name = 'Omega'"), 0);
    // The unavailable packs are another list.
    EXPECT_EQ(Stored(KLoadAllUnavailablePacksQuery).size(), 1u);
}

TEST_F(PackLabelTest, SynchronizeWithNothingDeletesEveryPackOfThatList) {
    // An empty list deletes Beta's row and leaves the available list as it was.
    Component().SynchronizeUnavailablePacks({});
    EXPECT_THAT(Stored(KLoadAllUnavailablePacksQuery), IsEmpty());
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE file_id = ?1", {std::int64_t{beta}}), 0);
    EXPECT_EQ(Stored(KLoadAllAvailablePacksQuery).size(), 1u);
}

TEST_F(PackLabelTest, SynchronizeRollsBackEveryChangeOnFailure) {
    db.Exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON files WHEN old.name = 'Alpha' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Zeta would be written first; the delete of Alpha then fails.
    EXPECT_THROW(Component().SynchronizeAvailablePacks({Pack("Zeta", "apck")}), TException);
    // The whole synchronisation rolls back: Zeta is gone and Alpha stays.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE name = 'Zeta'"), 0);
    EXPECT_EQ(Stored(KLoadAllAvailablePacksQuery).size(), 1u);
}

TEST_F(PackLabelTest, OfTwoStoredPacksOfOneNameOnlyTheFirstIsConsidered) {
    // Two packs of one name are put under the "<packs>" row.
    const int root =
        static_cast<int>(db.Scalar("SELECT file_id FROM files WHERE name = '<packs>'"));
    FileRow row;
    row.fileType = SFourCC("apck");
    const int first = db.File(root, "Twin", row);
    const int second = db.File(root, "Twin", row);
    Component().SynchronizeAvailablePacks({});
    // The second never entered the map: it is not deleted.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE file_id IN (?1, ?2)",
                        {std::int64_t{first}, std::int64_t{second}}),
              1);
    // The empty list still deletes Alpha, and only one of the two Twins is deleted.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE name = 'Alpha'"), 0);
}

TEST(PackComparison, AddressesCompareByTheirPartsAndAuthorityMark) {
    TPackInfo a = Pack("Alpha", "apck");
    TPackInfo b = a;
    EXPECT_FALSE(SPackDiffers(a, b));
    b.mDownloadUrl = TString("https://example.org/a");
    EXPECT_TRUE(SPackDiffers(a, b));
    a.mDownloadUrl = TString("https://example.org/a");
    EXPECT_FALSE(SPackDiffers(a, b));
    b.mPageUrl = TString("https:example.org/packs/Alpha");
    EXPECT_TRUE(SPackDiffers(a, b));
    b = a;
    b.mDirectMatch = !a.mDirectMatch;
    EXPECT_TRUE(SPackDiffers(a, b));
    b = a;
    b.mInstallationSize += 1;
    EXPECT_TRUE(SPackDiffers(a, b));
}

} // namespace
