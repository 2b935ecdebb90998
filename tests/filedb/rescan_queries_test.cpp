// The rescan and lookup queries of the file database on real database files, with real files on
// disk where a lookup checks them, the test environment and readers registered for the case.

#include "FileDbBuilder.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun/velm_library/MetadataReaders.h>
#include <kestrun_test/FakeAppEnv.h>

#include <appenv/AppEnvHolder.h>
#include <core/TException.h>
#include <core/TString.h>
#include <diagnostics/DebugOptions.h>
#include <quarnix/FileTypes.h>
#include <quarnix/FourCC.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

namespace kfs = kestrun::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Debug option name that the rescan check looks for. The fixture destructor removes it from the
// first loaded option set, so a case that sets it does not carry it into later cases.
constexpr char KRescanOption[] = "_CheckForRescanOnStart";

// Fake environment that differs from FakeAppEnv only in its answer to HadExistingPreferences,
// which the rescan check consults. Cases install it with SetAppEnv.
class ExistingPreferencesAppEnv final : public kestrun_test::FakeAppEnv {
public:
    explicit ExistingPreferencesAppEnv(bool existed) : mExisted(existed) {}
    bool HadExistingPreferences() override { return mExisted; }

private:
    bool mExisted;
};

// Metadata reader that reads nothing and reports a fixed version. Registering it for a file type
// makes rows of that type take part in the scanner version queries, which compare their stored
// version with this one.
class VersionReader final : public TMetadataReader {
public:
    explicit VersionReader(std::int32_t version) : mVersion(version) {}
    std::int32_t Version() const override { return mVersion; }
    kestrun::velm_library::MetadataChanges ReadMetadata(const kfs::path&) override { return {}; }

private:
    std::int32_t mVersion;
};

// Converts a four-character code into the numeric file type stored in rows, so expectations match
// what the builder writes.
std::int32_t TypeId(const char (&code)[5]) {
    return AFileTypes::FileTypeFromFourCC(SFourCC(code));
}

// Creates any missing parent folders and writes a few bytes, so lookups that check the disk find a
// real file. An existing file is overwritten.
void Touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "data";
}

// Readers, environment and debug options are process-wide: each case sets its own and the
// fixture puts them back.
class RescanQueriesTest : public ::testing::Test {
protected:
    // Points the debug options at /dev/null and clears the additional set before loading, so the
    // only options present are the ones a case sets itself. It then registers a "lib" folder as a
    // place and keeps its id, which cases use as the parent of their top-level rows.
    RescanQueriesTest() {
        ::setenv("VELMDEBUGOPTIONS", "/dev/null", 1);
        ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
        LoadDebugOptions();
        base = db.Dir().file("lib");
        place = db.Place(base, 0);
    }
    // Puts back the process-wide state: registered readers, an empty environment pointer, and the
    // rescan option. The emptiness check keeps front() from running on an empty option list.
    ~RescanQueriesTest() override {
        SClearMetadataReaders();
        SetAppEnv(TAppEnvPtr());
        if (!GetDebugOptions().empty()) {
            GetDebugOptions().front().Remove(KRescanOption);
        }
    }

    TFileDatabase& Db() { return db.Database(); }
    // Writes scanner_version with plain SQL, bypassing the database API, so a case can make a
    // stored version match or differ from the registered reader's version.
    void SetScannerVersion(int fileId, int version) {
        db.Exec("UPDATE files SET scanner_version = ?1 WHERE file_id = ?2",
                {std::int64_t{version}, std::int64_t{fileId}});
    }
    // Counts the rows with this id, which gives 0 once the row is deleted.
    long long Exists(int fileId) {
        return db.Scalar("SELECT count(*) FROM files WHERE file_id = ?1", {std::int64_t{fileId}});
    }

    FileDbBuilder db;
    std::string base;
    int place = 0;
};

// One row of the rescan check table. It records whether preferences existed, whether the option is
// set, whether the stored version differs from the reader's version 5, and the expected answer.
struct RescanCheckCase {
    const char* name;
    bool preferencesExisted;
    bool option;
    bool versionsDiffer;
    bool expected;
};

class RescanCheckTest : public RescanQueriesTest,
                        public ::testing::WithParamInterface<RescanCheckCase> {};

// Each case installs its environment and option, then stores version 4 or 5 against a registered
// reader of version 5. The second call stores the opposite version and must still give the first
// answer, which shows the result is computed once and kept.
TEST_P(RescanCheckTest, LooksOnlyWhenAskedAndComputesOnce) {
    const RescanCheckCase& c = GetParam();
    SetAppEnv(TAppEnvPtr(new ExistingPreferencesAppEnv(c.preferencesExisted)));
    if (c.option) {
        SetDebugOption(DebugOptionEntry(KRescanOption, ""));
    }
    SRegisterMetadataReader(new VersionReader(5), TypeId("wav-"));
    const int kick = db.File(place, "Kick.wav");
    SetScannerVersion(kick, c.versionsDiffer ? 4 : 5);

    EXPECT_EQ(Db().IsRescanNeeded(), c.expected);
    // The answer stands for the object's life, whatever changes afterwards.
    SetScannerVersion(kick, c.versionsDiffer ? 5 : 4);
    EXPECT_EQ(Db().IsRescanNeeded(), c.expected);
}

// The check looks at versions only when preferences are new or the option is present; in that case
// the answer is whether the versions differ. An option with an empty value still counts, and
// existing preferences without the option give false even when the versions differ.
const RescanCheckCase KRescanCheckCases[] = {
    {"NewPreferencesDiffering", false, false, true, true},
    {"NewPreferencesEqual", false, false, false, false},
    {"ExistingPreferencesWithoutOption", true, false, true, false},
    {"ExistingPreferencesWithEmptyOption", true, true, true, true},
    {"ExistingPreferencesWithOptionEqual", true, true, false, false},
};

// Names each instance after its case so a failure shows which row failed.
INSTANTIATE_TEST_SUITE_P(Cases, RescanCheckTest, ::testing::ValuesIn(KRescanCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only Kick is both below a root and of a type with a reader. At version 5 it equals the reader's
// version, so the answer is false. Notes (no reader, 99) and Old.wav (outside, 1) never change
// that. Lowering Kick to 4 makes the answer true.
TEST_F(RescanQueriesTest, OutdatedVersionsCountOnlyTypesWithAReaderBelowTheRoots) {
    SRegisterMetadataReader(new VersionReader(5), TypeId("wav-"));
    const int kick = db.File(place, "Kick.wav");
    SetScannerVersion(kick, 5);
    // No reader for this type: whatever is stored never asks for a rescan.
    const int notes = db.File(place, "Notes.aif", {.fileType = SFourCC("aiff")});
    SetScannerVersion(notes, 99);
    // Outside every root.
    const int outside = db.File(db.FolderPath(db.Dir().file("elsewhere")), "Old.wav");
    SetScannerVersion(outside, 1);
    EXPECT_FALSE(Db().HasOutdatedScannerVersions());

    SetScannerVersion(kick, 4);
    EXPECT_TRUE(Db().HasOutdatedScannerVersions());
}

// Flag bit 128 on Kick marks it outdated. Asking about the Drums folder finds it through its
// descendants, and asking about Kick finds it directly. The sibling Snare and the unknown id 9999
// answer false.
TEST_F(RescanQueriesTest, OutdatedFilesLookAtTheFileAndItsDescendants) {
    const int drums = db.Folder(place, "Drums");
    const int kick = db.File(drums, "Kick.wav");
    const int snare = db.File(place, "Snare.wav");
    EXPECT_FALSE(Db().HasOutdatedFiles(drums));
    db.Exec("UPDATE files SET flags = flags | 128 WHERE file_id = ?1", {std::int64_t{kick}});
    EXPECT_TRUE(Db().HasOutdatedFiles(drums));
    EXPECT_TRUE(Db().HasOutdatedFiles(kick));
    EXPECT_FALSE(Db().HasOutdatedFiles(snare));
    EXPECT_FALSE(Db().HasOutdatedFiles(9999));
}

// Drums holds a "Kestrun Folder Info" folder with a pref file, and that file's mod date becomes
// the folder's properties date. Kick checks that each column comes through. The 5e9 size needs 64
// bits, md_version 11 sets mMetadataVersion11, and colors stored as 1|8 come back as 8.
TEST_F(RescanQueriesTest, AFoldersRescanRowsCarryTheFolderPropertiesDate) {
    const int drums = db.Folder(place, "Drums");
    const int info = db.Folder(drums, "Kestrun Folder Info");
    db.File(info, "Properties.cfg", {.fileType = SFourCC("pref"), .modDate = 1'700'000'123});
    const int kick = db.File(place, "Kick.wav",
                             {.modDate = 42,
                              .fileSize = 5'000'000'000LL,
                              .flags = 3 | 128,
                              .colors = 1 | 8,
                              .feVersion = 15});
    db.Exec("UPDATE files SET md_version = 11, scanner_version = 7 WHERE file_id = ?1",
            {std::int64_t{kick}});

    const std::vector<TFileRescanData> rows = Db().GetFilesInFolderForRescan(place);
    // Only the direct children of the place appear, so the info folder and its file inside Drums
    // are not counted.
    ASSERT_EQ(rows.size(), 2u);
    // The row order is not fixed, so each record is picked out by its id.
    const TFileRescanData& folder = rows[0].mFileId == drums ? rows[0] : rows[1];
    const TFileRescanData& file = rows[0].mFileId == kick ? rows[0] : rows[1];
    EXPECT_EQ(folder.mName.ToStdString(), "Drums");
    EXPECT_EQ(folder.mFolderPropertiesDate, 1'700'000'123);
    EXPECT_EQ(folder.mFileType, 71);
    EXPECT_EQ(file.mName.ToStdString(), "Kick.wav");
    EXPECT_EQ(file.mPlaceId, place);
    EXPECT_EQ(file.mModDate, 42);
    EXPECT_EQ(file.mFileSize, 5'000'000'000LL);
    EXPECT_EQ(file.mFileType, TypeId("wav-"));
    EXPECT_EQ(file.mScannerVersion, 7);
    EXPECT_TRUE(file.mMetadataVersion11);
    EXPECT_EQ(file.mFolderPropertiesDate, 0);
    EXPECT_EQ(file.mFlags, std::optional<std::int32_t>(3 | 128));
    EXPECT_EQ(file.mColors, 8);
    EXPECT_EQ(file.mFeatureVersion, 15);

    // One row by id gives the same record.
    const TFileRescanData one = Db().GetFileDataForRescanning(drums);
    EXPECT_EQ(one.mFileId, drums);
    EXPECT_EQ(one.mFolderPropertiesDate, 1'700'000'123);
    EXPECT_FALSE(one.mMetadataVersion11);
    EXPECT_THAT(Db().GetFilesInFolderForRescan(kick), IsEmpty());
}

// A folder without folder info gets date 0. An unknown id gives a default record: id 0, empty name
// and no flags.
TEST_F(RescanQueriesTest, RescanDataOfAFolderWithoutFolderInfoAndOfAnUnknownId) {
    const int drums = db.Folder(place, "Drums");
    EXPECT_EQ(Db().GetFileDataForRescanning(drums).mFolderPropertiesDate, 0);
    const TFileRescanData none = Db().GetFileDataForRescanning(9999);
    EXPECT_EQ(none.mFileId, 0);
    EXPECT_TRUE(none.mName.View().empty());
    EXPECT_FALSE(none.mFlags.has_value());
}

// Set one holds kdv presets below a root whose device name is one of the Oxel names and which have
// no patch-file entry. That excludes Bass (has a patch), Pad (other device) and Old (outside). Set
// two holds presets whose patch-file points at id 987654, which has no row. Each id is reported
// once.
TEST_F(RescanQueriesTest, BothSetsOfBrokenPatchReferences) {
    const FileRow preset{.fileType = SFourCC("kdv-")};
    // Set one: an instrument preset of the hosted kind below a root without a patch file.
    const int missingPatch = db.File(place, "Lead.kdv", preset);
    db.Metadata(missingPatch, "device-name", "Oxel Instrument");
    const int withPatch = db.File(place, "Bass.kdv", preset);
    db.Metadata(withPatch, "device-name", "Oxel Audio Effect");
    const int patch = db.File(place, "Bass.koxd");
    db.Metadata(withPatch, "patch-file", std::int64_t{patch});
    const int otherDevice = db.File(place, "Pad.kdv", preset);
    db.Metadata(otherDevice, "device-name", "Thumpkit");
    const int outside = db.File(db.FolderPath(db.Dir().file("elsewhere")), "Old.kdv", preset);
    db.Metadata(outside, "device-name", "Oxel MIDI Effect");
    // Set two: a patch file reference to a row that is gone.
    const int dangling = db.File(place, "Keys.kdv", preset);
    db.Metadata(dangling, "device-name", "Oxel MIDI Effect");
    db.Metadata(dangling, "patch-file", std::int64_t{987654});

    EXPECT_THAT(Db().GetFilesWithBrokenPatchRef(), UnorderedElementsAre(missingPatch, dangling));
}

// The result covers xmp files at any depth below Drums, including inside Sub. It skips c.wav (not
// xmp) and d.xmp (a sibling of Drums). Asking from an xmp file returns just that file.
TEST_F(RescanQueriesTest, DescendantXmpFilesIncludeTheRoot) {
    const FileRow xmp{.fileType = SFourCC("xmp-")};
    const int drums = db.Folder(place, "Drums");
    const int a = db.File(drums, "a.xmp", xmp);
    const int sub = db.Folder(drums, "Sub");
    const int b = db.File(sub, "b.xmp", xmp);
    db.File(sub, "c.wav");
    db.File(place, "d.xmp", xmp);
    EXPECT_THAT(Db().GetDescendantXmpFiles(drums), UnorderedElementsAre(a, b));
    EXPECT_THAT(Db().GetDescendantXmpFiles(a), ElementsAre(a));
}

// % matches any run of characters and _ a single character, and "%.wav" also matches Piano.WAV.
// Results leave out Gone.wav (no file on disk), the Folder.wav folder row (though it exists on
// disk) and Out.wav (outside every root). Passing 0 searches everywhere; passing a folder id
// limits the search to that folder.
TEST_F(RescanQueriesTest, NamePatternsListNonFoldersBelowTheRootsThatStillExist) {
    Touch(base + "/Drums/Kick.wav");
    Touch(base + "/Keys/Piano.WAV");
    Touch(base + "/Keys/Notes.txt");
    Touch(db.Dir().file("elsewhere/Out.wav"));
    std::filesystem::create_directories(base + "/Folder.wav");
    const int drums = db.Folder(place, "Drums");
    db.File(drums, "Kick.wav");
    db.File(drums, "Gone.wav");
    const int keys = db.Folder(place, "Keys");
    db.File(keys, "Piano.WAV");
    db.File(keys, "Notes.txt", {.fileType = SFourCC("----")});
    db.Folder(place, "Folder.wav");
    db.File(db.FolderPath(db.Dir().file("elsewhere")), "Out.wav");

    EXPECT_THAT(Db().FindFilesByFileName(TString(u"%.wav"), 0),
                UnorderedElementsAre(kfs::path(base + "/Drums/Kick.wav"),
                                     kfs::path(base + "/Keys/Piano.WAV")));
    EXPECT_THAT(Db().FindFilesByFileName(TString(u"%.wav"), keys),
                ElementsAre(kfs::path(base + "/Keys/Piano.WAV")));
    EXPECT_THAT(Db().FindFilesByFileName(TString(u"K_ck%"), drums),
                ElementsAre(kfs::path(base + "/Drums/Kick.wav")));
    EXPECT_THAT(Db().FindFilesByFileName(TString(u"%.aif"), 0), IsEmpty());
}

// Both a file row and a folder row resolve to their paths. Every failure gives an empty path
// rather than throwing.
TEST_F(RescanQueriesTest, ResolvingAPathFollowsTheStoredRows) {
    Touch(base + "/Drums/Kick.wav");
    const int drums = db.Folder(place, "Drums");
    db.File(drums, "Kick.wav", {.modDate = 42, .fileSize = 4});
    db.File(drums, "Gone.wav");

    const TFileLocation found = Db().FindOrResolveFile(kfs::path(base + "/Drums/Kick.wav"));
    EXPECT_EQ(found.mPath, kfs::path(base + "/Drums/Kick.wav"));
    EXPECT_EQ(Db().FindOrResolveFile(kfs::path(base + "/Drums")).mPath, kfs::path(base + "/Drums"));
    // A row whose file is gone, a missing folder row, a missing leaf and a relative path.
    for (const std::string& path : {base + "/Drums/Gone.wav", base + "/Keys/Kick.wav",
                                    base + "/Drums/Snare.wav", std::string("Drums/Kick.wav")}) {
        EXPECT_TRUE(Db().FindOrResolveFile(kfs::path(path)).mPath.empty()) << path;
    }
}

// The device path is filled only for the plug-in type, so Kick's device-path entry is ignored. A
// plug-in without the key and the unknown id give an empty path and id 0.
TEST_F(RescanQueriesTest, FileDataOfAPluginCarriesItsDevicePath) {
    const int plugin = db.File(place, "Synth", {.fileType = KPluginTypeCode});
    db.Metadata(plugin, "device-path", "Instruments::Synths");
    const int kick = db.File(place, "Kick.wav", {.fileSize = 77});
    db.Metadata(kick, "device-path", "Not::Shown");

    const FileDataRecord pluginRecord = Db().GetFileData(plugin);
    EXPECT_EQ(pluginRecord.mFileId, plugin);
    EXPECT_EQ(pluginRecord.mDevicePath.ToStdString(), "Instruments::Synths");
    const FileDataRecord kickRecord = Db().GetFileData(kick);
    EXPECT_EQ(kickRecord.mFileSize, 77);
    EXPECT_TRUE(kickRecord.mDevicePath.View().empty());
    // A plug-in without the key, and an unknown id.
    const int bare = db.File(place, "Bare", {.fileType = KPluginTypeCode});
    EXPECT_TRUE(Db().GetFileData(bare).mDevicePath.View().empty());
    EXPECT_EQ(Db().GetFileData(9999).mFileId, 0);
}

// The sample entries are stored on the Set folder, yet asking about the project file inside it
// finds them, so the lookup reads the parent's metadata. The key id built from "KvFS" picks out
// the factory sample, Kick. An unknown key or an unknown id gives nothing.
TEST_F(RescanQueriesTest, SamplesOfTheParentAndBelowAnAncestor) {
    const int set = db.Folder(place, "Set");
    const int project = db.File(set, "Song.kvn", {.fileType = SFourCC("kvn-")});
    const int kick = db.File(place, "Kick.wav");
    const int snare = db.File(place, "Snare.wav");
    db.Metadata(set, "kvn-factory-sample", std::int64_t{kick});
    db.Metadata(set, "kvn-imported-sample", std::int64_t{snare});

    const std::vector<FileDataRecord> factory =
        Db().GetSampleDataForFileId(project, kestrun::velm_library::makeMetadataKeyId("KvFS"));
    ASSERT_EQ(factory.size(), 1u);
    EXPECT_EQ(factory[0].mFileId, kick);
    EXPECT_THAT(
        Db().GetSampleDataForFileId(project, kestrun::velm_library::makeMetadataKeyId("zzzz")),
        IsEmpty());
    EXPECT_THAT(Db().GetSampleDataForFileId(9999, kestrun::velm_library::makeMetadataKeyId("KvFS")),
                IsEmpty());

    std::vector<int> samples;
    for (const FileDataRecord& record : Db().GetSamplesWithAncestor(place)) {
        samples.push_back(record.mFileId);
    }
    // The project file and the folders are no samples.
    EXPECT_THAT(samples, UnorderedElementsAre(kick, snare));
}

// A root gives parent 0 with isRoot true. An unknown id also gives 0 but sets isRoot back to
// false, so callers must read the flag to tell the two apart.
TEST_F(RescanQueriesTest, ParentOfARootAndOfAnUnknownId) {
    bool isRoot = false;
    EXPECT_EQ(Db().GetParentId(db.Root(), isRoot), 0);
    EXPECT_TRUE(isRoot);
    EXPECT_EQ(Db().GetParentId(9999, isRoot), 0);
    EXPECT_FALSE(isRoot);
    const int kick = db.File(place, "Kick.wav");
    EXPECT_EQ(Db().GetParentId(kick, isRoot), place);
    EXPECT_FALSE(isRoot);
}

// The temporary trigger aborts only the delete of b, yet a survives as well. That shows both
// deletes run in one transaction that is rolled back whole. Once the trigger is dropped, both rows
// go.
TEST_F(RescanQueriesTest, PurgingSeveralFilesChangesAllOrNone) {
    const int a = db.File(place, "a.wav");
    const int b = db.File(place, "b.wav");
    db.Exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON files WHEN old.file_id = " +
            std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(Db().DeleteMetadataReferences({a, b}));
    EXPECT_EQ(Exists(a), 1);
    EXPECT_EQ(Exists(b), 1);

    db.Exec("DROP TRIGGER refuse");
    Db().DeleteMetadataReferences({a, b});
    EXPECT_EQ(Exists(a), 0);
    EXPECT_EQ(Exists(b), 0);
}

// The trigger refuses only b's link, and the count stays 0, so a's insert is rolled back too.
// After the trigger is dropped, the list with 0 and -3 still yields exactly the two real links.
TEST_F(RescanQueriesTest, CopyingDeviceReferencesChangesAllOrNone) {
    const int a = db.File(place, "a.kdg", {.fileType = SFourCC("kdg-")});
    const int b = db.File(place, "b.kdg", {.fileType = SFourCC("kdg-")});
    db.Metadata(a, "device-id", "device:kestrun:instr:A");
    db.Metadata(b, "device-id", "device:kestrun:instr:B");
    const auto links = [&] { return db.Scalar("SELECT count(*) FROM file_devices"); };
    db.Exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON file_devices WHEN new.file_id = " +
            std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(Db().CopyDeviceReferencesForFiles({a, b}));
    EXPECT_EQ(links(), 0);

    db.Exec("DROP TRIGGER refuse");
    // Ids below 1 are passed by.
    Db().CopyDeviceReferencesForFiles({0, a, -3, b});
    EXPECT_EQ(links(), 2);
}

} // namespace
} // namespace filedb_test
