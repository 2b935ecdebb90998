// The row readers over literal SELECTs on a real file database: which column reaches which field,
// the column check, the merging of export and pack rows, plug-in rows, and statements that run
// again from their first row.

#include "FileDbBuilder.h"

#include <filedb/FileSelectList.h>
#include <filedb/RowReaders.h>

#include <kestrun_test/LogCapture.h>

#include <core/TException.h>
#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using filedb_test::FileDbBuilder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The expressions of the twenty columns of a baseline row; a case replaces one of them.
std::vector<std::string> BaselineColumns() {
    // The twenty positions, as the column cases use them, are: name, file id, modification date,
    // size, file type, subtype, use count, place id, place name, colours, device type, device id,
    // device arch (not kept), edit source, edit date, flags, feature version, distance (not kept),
    // type short name and direct match.
    return {"'Kick.wav'", "7",    "1700000000", "1234",      "str2fourcc('wav-')",
            "0",          "5",    "3",          "'Library'", "1",
            "0",          "NULL", "0",          "NULL",      "0",
            "3",          "0",    "0",          "'Wave'",    "1"};
}

// Joins the expressions with commas after SELECT and appends the tail unchanged. A tail of " UNION
// ALL " therefore lets a second Select follow, which adds a second row.
std::string Select(const std::vector<std::string>& columns, const std::string& tail = {}) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i > 0 ? ", " : "") + columns[i];
    }
    return sql + tail;
}

class RowReadersTest : public ::testing::Test {
protected:
    // Prepares the SQL through the statement registry of the builder's database. The registry
    // fills the handle passed by reference, and that handle is returned.
    TPtr<TDbStatement> Prepare(const std::string& sql) {
        TPtr<TDbStatement> statement;
        db.Database().GetStatementRegistry().Prepare(statement, sql.c_str());
        return statement;
    }

    // A real file database for each test. Statements read from the same database that Place and
    // File write into.
    FileDbBuilder db;
};

// One parameter of FileDataColumnTest. name becomes the test name suffix, column is the index into
// BaselineColumns to overwrite, expression is the SQL put there, and check holds the assertions on
// the single record read.
struct ColumnCase {
    const char* name;
    int column;
    std::string expression;
    std::function<void(const FileDataRecord&)> check;
};

const std::vector<ColumnCase>& ColumnCases() {
    // Several cases share a column to cover both sides of a bit or threshold. For colours, 1 gives
    // 0 and 33 gives 0x20, so the lowest bit is dropped. Direct match is true for any nonzero
    // value: 2 here, and the baseline's 1. Features count as current for version 15 but not for
    // 14. The two NotKept cases fill a dropped column and check that a field keeps its baseline
    // value.
    static const std::vector<ColumnCase> cases = {
        {"Name", 0, "'Snare \xC3\xA9.aif'",
         [](const FileDataRecord& r) {
             // The literal carries a UTF-8 é, so the name only matches if it is decoded as UTF-8.
             EXPECT_EQ(r.mName, TString::FromUtf8("Snare \xC3\xA9.aif"));
         }},
        {"NullName", 0, "NULL", [](const FileDataRecord& r) { EXPECT_EQ(r.mName.Length(), 0); }},
        {"FileId", 1, "2147483647",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mFileId, 2147483647); }},
        // Past 2038.
        {"ModDate", 2, "4102444800",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mModDate, 4102444800); }},
        {"FileSize", 3, "5000000000",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mFileSize, 5000000000); }},
        {"FileType", 4, "str2fourcc('aiff')",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mFileType, SFourCC("aiff")); }},
        {"Subtype", 5, "9", [](const FileDataRecord& r) { EXPECT_EQ(r.mSubtype, 9); }},
        {"UseCount", 6, "42", [](const FileDataRecord& r) { EXPECT_EQ(r.mUseCount, 42); }},
        {"PlaceId", 7, "77", [](const FileDataRecord& r) { EXPECT_EQ(r.mPlaceId, 77); }},
        {"PlaceName", 8, "'User Library'",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mPlaceName, TString("User Library")); }},
        {"NoColour", 9, "1", [](const FileDataRecord& r) { EXPECT_EQ(r.mColors, 0); }},
        {"ColourKeepsItsBits", 9, "33",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mColors, 0x20); }},
        {"DeviceType", 10, "4", [](const FileDataRecord& r) { EXPECT_EQ(r.mDeviceType, 4); }},
        {"DeviceId", 11, "'device:kestrun:instr:Instr05'",
         [](const FileDataRecord& r) {
             EXPECT_EQ(r.mDeviceId, TString("device:kestrun:instr:Instr05"));
         }},
        {"DeviceArchIsNotKept", 12, "12345",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mDeviceType, 0); }},
        {"EditSource", 13, "'cloud'",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mEditSource, TString("cloud")); }},
        {"EditDate", 14, "4102444801",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mEditDate, 4102444801); }},
        {"CloudSyncAndFeatures", 15, "1280",
         [](const FileDataRecord& r) {
             // 1280 is 1024 + 256, and with both bits set both flags are expected on. 512 alone,
             // in the next case, turns neither on.
             EXPECT_TRUE(r.mCloudSync);
             EXPECT_TRUE(r.mHasFeatures);
         }},
        {"OtherFlags", 15, "512",
         [](const FileDataRecord& r) {
             EXPECT_FALSE(r.mCloudSync);
             EXPECT_FALSE(r.mHasFeatures);
         }},
        {"FeaturesCurrent", 16, "15",
         [](const FileDataRecord& r) { EXPECT_TRUE(r.mFeaturesCurrent); }},
        {"FeaturesOutdated", 16, "14",
         [](const FileDataRecord& r) { EXPECT_FALSE(r.mFeaturesCurrent); }},
        {"DistanceIsNotKept", 17, "2.5", [](const FileDataRecord& r) { EXPECT_EQ(r.mColors, 0); }},
        {"ShortName", 18, "fileTypeShortName(str2fourcc('aiff'), 0, 0)",
         [](const FileDataRecord& r) { EXPECT_EQ(r.mFileTypeShortName, TString("AIFF")); }},
        {"NoDirectMatch", 19, "0", [](const FileDataRecord& r) { EXPECT_FALSE(r.mDirectMatch); }},
        {"AnyDirectMatch", 19, "2", [](const FileDataRecord& r) { EXPECT_TRUE(r.mDirectMatch); }},
    };
    return cases;
}

// Pairs the fixture's database with one ColumnCase per instance.
class FileDataColumnTest : public RowReadersTest,
                           public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(FileDataColumnTest, ColumnReachesItsField) {
    std::vector<std::string> columns = BaselineColumns();
    // Only the chosen column changes, so a failing case points at a single column index. The cast
    // is needed because the index is stored as int.
    columns[static_cast<size_t>(GetParam().column)] = GetParam().expression;
    // The vector reader runs the statement to its end. A SELECT without FROM yields exactly one
    // row.
    const std::vector<FileDataRecord> records = SQueryToFileDataVector(Prepare(Select(columns)));
    ASSERT_EQ(records.size(), 1u);
    GetParam().check(records[0]);
}

// Each case's name becomes its test name, so the names must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Columns, FileDataColumnTest, ::testing::ValuesIn(ColumnCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RowReadersTest, BaselineRowFillsEveryField) {
    FileDataRecord record;
    // Filled before the read so the check further down can see whether the reader replaces the
    // whole record.
    record.mDevicePath = TString("stale");
    TPtr<TDbStatement> statement = Prepare(Select(BaselineColumns()));
    // Steps the statement once and returns true when it filled the record from a row.
    ASSERT_TRUE(SReadFileDataRow(statement, record));
    EXPECT_EQ(record.mName, TString("Kick.wav"));
    EXPECT_EQ(record.mFileId, 7);
    EXPECT_EQ(record.mModDate, 1700000000);
    EXPECT_EQ(record.mFileSize, 1234);
    EXPECT_EQ(record.mFileType, SFourCC("wav-"));
    EXPECT_EQ(record.mUseCount, 5);
    EXPECT_EQ(record.mPlaceId, 3);
    EXPECT_EQ(record.mPlaceName, TString("Library"));
    EXPECT_EQ(record.mDeviceId.Length(), 0);
    EXPECT_EQ(record.mFileTypeShortName, TString("Wave"));
    EXPECT_TRUE(record.mDirectMatch);
    // Every field comes from the fresh record: a reader never keeps a plug-in's device path.
    EXPECT_EQ(record.mDevicePath.Length(), 0);

    // At the end the record stays as it was.
    EXPECT_FALSE(SReadFileDataRow(statement, record));
    EXPECT_EQ(record.mFileId, 7);
    // Released explicitly because this test keeps the statement across two reads.
    SReleaseStatement(statement);
}

TEST_F(RowReadersTest, TooFewColumnsLogAndThrow) {
    std::vector<std::string> columns = BaselineColumns();
    // Leaves nineteen of the twenty columns, one short of what the file-data reader needs.
    columns.pop_back();
    const std::string sql = Select(columns);
    // Captures log output so the failure line written before the throw can be checked.
    kestrun_test::LogCapture log;
    EXPECT_THROW(SQueryToFileDataVector(Prepare(sql)), TException);
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr("Database: Failed: ")));

    // Every reader checks its own count.
    EXPECT_THROW(SQueryToPluginFileDataVector(Prepare("SELECT 1, 2, 3")), TException);
    EXPECT_THROW(SQueryToPackInfoVector(Prepare("SELECT 1, 2, 3, 4, 5, 6")), TException);
    EXPECT_THROW(SQueryToPluginDataVector(Prepare(Select(std::vector<std::string>(13, "1")))),
                 TException);
    EXPECT_THROW(SQueryToFileExportDataVector(Prepare("SELECT 1, 2, 3, 4, 5, 6")), TException);
    TFileUserData data;
    TPtr<TDbStatement> user = Prepare("SELECT 1, 2");
    EXPECT_THROW(SReadFileUserDataRow(user, data), TException);
    // The statement was reset by the check and runs again.
    EXPECT_THROW(SReadFileUserDataRow(user, data), TException);
    SReleaseStatement(user);
}

TEST_F(RowReadersTest, StatementReadToItsEndRunsAgainFromItsFirstRow) {
    TPtr<TDbStatement> statement =
        Prepare(Select(BaselineColumns(), " UNION ALL ") + Select(BaselineColumns()));
    // A reader that left the statement at its end would return nothing on the second call. Equal
    // sizes show the statement is ready to run again after reading.
    EXPECT_EQ(SQueryToFileDataVector(statement).size(), 2u);
    EXPECT_EQ(SQueryToFileDataVector(statement).size(), 2u);

    // A statement without rows, twice.
    TPtr<TDbStatement> none = Prepare(Select(BaselineColumns(), " WHERE 0"));
    EXPECT_THAT(SQueryToFileDataVector(none), IsEmpty());
    EXPECT_THAT(SQueryToFileDataVector(none), IsEmpty());

    // A one-column statement, the shape the file-id reader takes. ElementsAre also checks that the
    // row order is kept.
    TPtr<TDbStatement> ids = Prepare("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3");
    EXPECT_THAT(SQueryToFileIdVector(ids), ElementsAre(1, 2, 3));
    EXPECT_THAT(SQueryToFileIdVector(ids), ElementsAre(1, 2, 3));
    SReleaseStatement(statement);
    SReleaseStatement(none);
    SReleaseStatement(ids);
}

TEST_F(RowReadersTest, FileDataRowsComeInRowOrderFromRealRows) {
    // The records carry the last part of this path, "Library", as the place name.
    const int place = db.Place("/Music/Library", 0);
    // Colours 0x41 read back as 0x40 below, with the lowest bit dropped as in the column cases.
    db.File(place, "b.wav", {.colors = 0x41});
    // Flags 3 | 1024 together with feature version 15 turn on both mHasFeatures and
    // mFeaturesCurrent for a.aif.
    db.File(place, "a.aif", {.fileType = SFourCC("aiff"), .flags = 3 | 1024, .feVersion = 15});
    // KESTRUN_FILE_SELECT_LIST is a string literal joined to the rest of the SQL and gives the
    // columns the file-data reader expects. Descending name order puts b.wav first, so the results
    // show the reader keeps the statement's row order.
    const std::vector<FileDataRecord> records = SQueryToFileDataVector(Prepare(
        KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE f.parent_id = " + std::to_string(place) +
        " ORDER BY f.name DESC"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mName, TString("b.wav"));
    EXPECT_EQ(records[0].mColors, 0x40);
    EXPECT_EQ(records[0].mPlaceId, place);
    EXPECT_EQ(records[0].mPlaceName, TString("Library"));
    EXPECT_EQ(records[0].mFileTypeShortName, TString("Wave"));
    EXPECT_EQ(records[1].mName, TString("a.aif"));
    EXPECT_TRUE(records[1].mHasFeatures);
    EXPECT_TRUE(records[1].mFeaturesCurrent);
}

TEST_F(RowReadersTest, PluginListRowsBecomePluginRecords) {
    // Eleven columns, in order: id, name, a type the reader replaces, place id, place name, device
    // path, device id, an unchecked value, colours, use count and short name. In the second row,
    // NULLs come back empty and colours 1 become 0.
    const std::vector<FileDataRecord> records = SQueryToPluginFileDataVector(
        Prepare("SELECT 11, 'Roomlet', str2fourcc('vst3'), 4, '<plugins>', 'Maker::Effects', "
                "'device:vst3:audiofx:abc', 2, 33, 6, 'VST3' "
                "UNION ALL SELECT 12, NULL, 0, 0, NULL, NULL, NULL, 0, 1, 0, NULL"));
    ASSERT_EQ(records.size(), 2u);
    const FileDataRecord& r = records[0];
    EXPECT_EQ(r.mFileId, 11);
    EXPECT_EQ(r.mName, TString("Roomlet"));
    // The third column held 'vst3' in the first row and 0 in the second, yet both records get
    // 'plug'.
    EXPECT_EQ(r.mFileType, SFourCC("plug"));
    EXPECT_EQ(r.mSubtype, 0);
    EXPECT_EQ(r.mPlaceId, 4);
    EXPECT_EQ(r.mPlaceName, TString("<plugins>"));
    EXPECT_EQ(r.mDevicePath, TString("Maker::Effects"));
    EXPECT_EQ(r.mDeviceId, TString("device:vst3:audiofx:abc"));
    EXPECT_EQ(r.mColors, 0x20);
    EXPECT_EQ(r.mUseCount, 6);
    EXPECT_EQ(r.mFileTypeShortName, TString("VST3"));
    // No column carries a date or a direct match, so both stay at 0 and false.
    EXPECT_EQ(r.mModDate, 0);
    EXPECT_FALSE(r.mDirectMatch);
    EXPECT_EQ(records[1].mFileId, 12);
    EXPECT_EQ(records[1].mColors, 0);
    EXPECT_EQ(records[1].mFileType, SFourCC("plug"));
}

TEST_F(RowReadersTest, PluginScanRowsAreReadInOrder) {
    // Fourteen columns in the order of the TPluginData fields checked below. The second row's NULL
    // paths and strings come back empty, and an enabled value of 0 reads as false.
    const std::vector<TPluginData> plugins = SQueryToPluginDataVector(Prepare(
        "SELECT 5, 6, '/usr/lib/vst3/A.vst3', 'Contents/x86_64-linux/A.so', 'Alpha', 'Maker', 3, "
        "'1.2', '3.7', 'device:vst3:instr:a', 1, 'vst3', 8, 2 "
        "UNION ALL SELECT 9, 6, NULL, NULL, 'Beta', NULL, 0, NULL, NULL, NULL, 0, NULL, 0, 0"));
    ASSERT_EQ(plugins.size(), 2u);
    const TPluginData& a = plugins[0];
    EXPECT_EQ(a.mPluginId, 5);
    EXPECT_EQ(a.mModuleId, 6);
    EXPECT_EQ(a.mModulePath.string(), "/usr/lib/vst3/A.vst3");
    EXPECT_EQ(a.mRelativePath.string(), "Contents/x86_64-linux/A.so");
    EXPECT_EQ(a.mName, TString("Alpha"));
    EXPECT_EQ(a.mVendor, TString("Maker"));
    EXPECT_EQ(a.mScanState, 3);
    EXPECT_EQ(a.mVersion, TString("1.2"));
    EXPECT_EQ(a.mSdkVersion, TString("3.7"));
    EXPECT_EQ(a.mDeviceIdentifier, TString("device:vst3:instr:a"));
    EXPECT_TRUE(a.mEnabled);
    EXPECT_EQ(a.mDomainId, TString("vst3"));
    EXPECT_EQ(a.mFlags, 8);
    EXPECT_EQ(a.mProcessor, 2);
    EXPECT_EQ(plugins[1].mPluginId, 9);
    EXPECT_FALSE(plugins[1].mEnabled);
    EXPECT_TRUE(plugins[1].mModulePath.empty());
}

TEST_F(RowReadersTest, ExportRowsMergePerFile) {
    // Each row holds file id, parent id, file type, name, colours, a metadata value and its key
    // code. All rows of one file merge into a single record.
    const std::vector<TFileExportData> files = SQueryToFileExportDataVector(
        Prepare("SELECT * FROM (VALUES "
                "(20, 2, str2fourcc('wav-'), 'b.wav', 33, 'a', str2fourcc('Keyw')),"
                "(10, 1, str2fourcc('aiff'), 'a.aif', 1, 'x', str2fourcc('UKey')),"
                "(20, 2, str2fourcc('wav-'), 'b.wav', 33, 'a', str2fourcc('Keyw')),"
                "(20, 2, str2fourcc('wav-'), 'b.wav', 33, '', str2fourcc('Keyw')),"
                "(20, 2, str2fourcc('wav-'), 'b.wav', 33, 'u', str2fourcc('UKey')),"
                "(20, 2, str2fourcc('wav-'), 'b.wav', 33, 'other', str2fourcc('PaNm')),"
                "(10, 1, str2fourcc('aiff'), 'a.aif', 1, NULL, NULL))"));
    ASSERT_EQ(files.size(), 2u);
    // In the order the files first appear.
    const TFileExportData& b = files[0];
    EXPECT_EQ(b.mFileId, 20);
    EXPECT_EQ(b.mParentId, 2);
    // These rows carry no place or folder kind, so the record holds 0 and -1 for them.
    EXPECT_EQ(b.mPlaceId, 0);
    EXPECT_EQ(b.mFolderKind, -1);
    EXPECT_EQ(b.mFileType, SFourCC("wav-"));
    EXPECT_EQ(b.mName, "b.wav");
    // 33 reads as 0x20, with the lowest colour bit dropped.
    EXPECT_EQ(b.mColors, 0x20);
    // 'a' appears in two rows but is kept once. The empty 'Keyw' value, the 'PaNm' value and the
    // NULL key in file 10's last row add nothing.
    EXPECT_THAT(b.mKeywords, ElementsAre(TString("a")));
    // 'UKey' values go to the user keywords, kept apart from the plain keywords.
    EXPECT_THAT(b.mUserKeywords, ElementsAre(TString("u")));
    const TFileExportData& a = files[1];
    EXPECT_EQ(a.mFileId, 10);
    EXPECT_EQ(a.mColors, 0);
    EXPECT_THAT(a.mKeywords, IsEmpty());
    EXPECT_THAT(a.mUserKeywords, ElementsAre(TString("x")));
}

TEST_F(RowReadersTest, SingleExportRecordAndItsMetadata) {
    TPtr<TDbStatement> row =
        Prepare("SELECT 3, 2, str2fourcc('fldr'), 1, 6, 'Drums \xC3\xA9', 0x81");
    // SQueryToFileExportData reads the current row, so the statement has to be stepped first.
    ASSERT_TRUE(row->Step());
    TFileExportData data = SQueryToFileExportData(row);
    SReleaseStatement(row);
    EXPECT_EQ(data.mFileId, 3);
    EXPECT_EQ(data.mParentId, 2);
    EXPECT_EQ(data.mFileType, SFourCC("fldr"));
    EXPECT_EQ(data.mPlaceId, 1);
    EXPECT_EQ(data.mFolderKind, 6);
    EXPECT_EQ(data.mName, "Drums \xC3\xA9");
    // 0x81 reads as 0x80, with the lowest bit dropped as in the other readers.
    EXPECT_EQ(data.mColors, 0x80);

    // Rows are (value, key code). The duplicate 'k1' is kept once, and the empty user keyword and
    // the 'PaNm' row are skipped. Keywords come back sorted, so 'k0' precedes 'k1' although it
    // came last.
    SQueryToExportableMetadata(
        data,
        Prepare("SELECT * FROM (VALUES ('k1', str2fourcc('Keyw')), ('k1', str2fourcc('Keyw')),"
                " ('', str2fourcc('UKey')), ('u1', str2fourcc('UKey')),"
                " ('n', str2fourcc('PaNm')), ('k0', str2fourcc('Keyw')))"));
    EXPECT_THAT(data.mKeywords, ElementsAre(TString("k0"), TString("k1")));
    EXPECT_THAT(data.mUserKeywords, ElementsAre(TString("u1")));
}

TEST_F(RowReadersTest, PackRowsMergePerPack) {
    // Each row holds file id, row name, key code, integer value, text value, file type and direct
    // match. Metadata rows of one pack merge by key: the text value fills name, version, id,
    // vendor, annotation and both addresses, and the integer value fills the two sizes.
    const std::vector<TPackInfo> packs = SQueryToPackInfoVector(
        Prepare("SELECT * FROM (VALUES "
                "(7, 'row name', str2fourcc('PaNm'), 0, 'Grand Piano', str2fourcc('pack'), 0),"
                "(7, 'row name', str2fourcc('PaVr'), 0, '1.2.3', str2fourcc('pack'), 1),"
                "(7, 'row name', str2fourcc('PaId'), 0, 'www.example.org:piano', 0, 0),"
                "(7, 'row name', str2fourcc('PaVn'), 0, 'Maker', 0, 0),"
                "(7, 'row name', str2fourcc('Anno'), 0, 'Notes', 0, 0),"
                "(7, 'row name', str2fourcc('PaDS'), 5000000000, NULL, 0, 0),"
                "(7, 'row name', str2fourcc('PaIS'), 6000000000, NULL, 0, 0),"
                "(7, 'row name', str2fourcc('PaDU'), 0, 'https://example.org/get', 0, 0),"
                "(7, 'row name', str2fourcc('PaPU'), 0, 'https://example.org/page', 0, 0),"
                "(7, 'row name', str2fourcc('Keyw'), 0, 'ignored', 0, 0),"
                "(8, 'Bare', NULL, NULL, NULL, str2fourcc('pack'), 1))"));
    ASSERT_EQ(packs.size(), 2u);
    // Packs are picked by id because the test does not rely on the order in which the two packs
    // come back.
    const TPackInfo& piano = packs[0].mFileId == 7 ? packs[0] : packs[1];
    const TPackInfo& bare = packs[0].mFileId == 7 ? packs[1] : packs[0];
    // The 'PaNm' value replaces the row's own name. For pack 8, whose key is NULL, the row name
    // stays.
    EXPECT_EQ(piano.mName, TString("Grand Piano"));
    EXPECT_EQ(piano.mVersion, TString("1.2.3"));
    EXPECT_EQ(piano.mUniqueId, TString("www.example.org:piano"));
    EXPECT_EQ(piano.mVendor, TString("Maker"));
    EXPECT_EQ(piano.mAnnotation, TString("Notes"));
    // 5000000000 exceeds 4294967296, so the integer column must be read at 64 bits for this to
    // hold.
    EXPECT_EQ(piano.mDownloadSize, 5000000000);
    EXPECT_EQ(piano.mInstallationSize, 6000000000);
    EXPECT_EQ(piano.mDownloadUrl.Text(), TString("https://example.org/get"));
    EXPECT_EQ(piano.mPageUrl.Text(), TString("https://example.org/page"));
    // The first row of a pack gives its type and direct match.
    EXPECT_EQ(piano.mFileType, SFourCC("pack"));
    EXPECT_FALSE(piano.mDirectMatch);
    // A pack without metadata rows.
    EXPECT_EQ(bare.mName, TString("Bare"));
    EXPECT_TRUE(bare.mDirectMatch);
    EXPECT_EQ(bare.mVersion.Length(), 0);
    EXPECT_EQ(bare.mDownloadUrl.Text().Length(), 0);
}

TEST_F(RowReadersTest, InvalidPackAddressThrowsAndTheStatementRunsAgain) {
    TPtr<TDbStatement> statement =
        Prepare("SELECT 7, 'p', str2fourcc('PaDU'), 0, ':no-scheme', 0, 0");
    EXPECT_THROW(SQueryToPackInfoVector(statement), TException);
    // A second run that throws the same way, rather than finding no rows, shows that the statement
    // was reset before the exception left the reader.
    EXPECT_THROW(SQueryToPackInfoVector(statement), TException);
    SReleaseStatement(statement);
}

TEST_F(RowReadersTest, UserDataRow) {
    TFileUserData data;
    // Set beforehand so the test can see the reader clear the path.
    data.mPath = kestrun::filesystem::path("/old");
    data.mUserMetadata.deleteAll();
    // Three columns: an unchecked first value, then use count and colours. 0x41 reads as 0x40.
    TPtr<TDbStatement> statement = Prepare("SELECT 4, 12, 0x41");
    ASSERT_TRUE(SReadFileUserDataRow(statement, data));
    EXPECT_EQ(data.mUseCount, 12);
    EXPECT_EQ(data.mColors, 0x40);
    EXPECT_TRUE(data.mPath.empty());
    EXPECT_TRUE(data.mUserMetadata.empty());
    // At the end of the rows the call returns false, and the record keeps the last row's values.
    EXPECT_FALSE(SReadFileUserDataRow(statement, data));
    EXPECT_EQ(data.mUseCount, 12);
    SReleaseStatement(statement);
}

TEST(DeviceTypeDisplayName, NamesTheThreeDeviceTypes) {
    // Only 1, 2 and 4 have names. 3, which is 1 | 2, and every other value in the loop gives an
    // empty string.
    EXPECT_EQ(SDeviceTypeDisplayName(1), TString("Instrument"));
    EXPECT_EQ(SDeviceTypeDisplayName(2), TString("Audio Effect"));
    EXPECT_EQ(SDeviceTypeDisplayName(4), TString("Midi Effect"));
    for (const int other : {0, 3, 5, 8, -1}) {
        EXPECT_EQ(SDeviceTypeDisplayName(other).Length(), 0) << other;
    }
}

} // namespace
