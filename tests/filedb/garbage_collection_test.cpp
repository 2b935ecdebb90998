// The garbage collection of the file database: the mark phase, the sweep batches, the protected
// core content, inherited built-in content, the table clean-ups and the table sizes, on real
// database files, real folders on disk, a real usage-data file and the logging facade.

#include "AncestorInvariant.h"
#include "FileDbBuilder.h"

#include <filedb/FileDatabaseVocabulary.h>
#include <filedb/TFileDatabase.h>
#include <filedb/TFileDbCleanup.h>

#include <appenv/AppEnvHolder.h>
#include <diagnostics/TickClocks.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/LibraryLabels.h>
#include <kestrun_test/FakeAppEnv.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <core/TString.h>
#include <quarnix/AUsageDataWriter.h>
#include <quarnix/UsageData.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

namespace kfs = kestrun::filesystem;

// A row counts as marked only when both bits 8 and 128 are set. Marked() tests the whole mask,
// while the checks for unmarked rows need both bits clear, so a row with just one of the two bits
// passes neither check.
constexpr std::int64_t KMarked = 8 | 128;

// Application environment whose built-in folder list is fixed when it is built.
// InheritedBuiltinContent installs it with SetAppEnv so the clean-up treats these paths as the
// current installation's built-in folders.
class BuiltinFoldersAppEnv final : public kestrun_test::FakeAppEnv {
public:
    explicit BuiltinFoldersAppEnv(std::vector<kfs::path> folders) : mFolders(std::move(folders)) {}
    // Returns a copy of the stored list on each call. A listed path need not exist on disk, and
    // the test passes one with no folder and no row.
    std::vector<kfs::path> GetBuiltinFolders() override { return mFolders; }

private:
    std::vector<kfs::path> mFolders;
};

// Fixture with a fresh database builder, a library path under its directory and a clock that moves
// by a fixed step. The destructor undoes each global override a test can set, so no clock,
// usage-data writer or environment carries over into the next test.
class GarbageCollectionTest : public ::testing::Test {
protected:
    GarbageCollectionTest() {
        // base is only a path string. Nothing creates the folder on disk until DiskFolder does.
        base = db.Dir().file("lib");
        // Each reading of the millisecond clock is 17 ms after the one before.
        mSavedClock = SetTimerClockFunction([this] { return mTick += 17; });
    }
    // The saved clock is restored first, then the usage-data override and the environment are
    // cleared. mUsage is destroyed only after this body has run, because members outlive the
    // destructor body, so the override never points at a freed writer while it is installed.
    ~GarbageCollectionTest() override {
        SetTimerClockFunction(std::move(mSavedClock));
        SetUsageDataWriterOverride(nullptr);
        SetAppEnv(TAppEnvPtr());
    }

    TTestFileDatabase& Db() { return db.Database(); }
    TFileDbCleanup& Cleanup() { return Db().Cleanup(); }

    // A folder on disk below the library folder, and its row.
    int DiskFolder(int parentId, const std::string& relative, const std::string& name) {
        // The directory and any missing parents are created before the row is added, for tests
        // where the clean-up checks whether a folder exists. The row's name is passed separately
        // and is not derived from the relative path.
        std::filesystem::create_directories(base + "/" + relative);
        return db.Folder(parentId, name);
    }
    // Reads the raw flags bitmask, for checks of single bits rather than of the full mark.
    std::int64_t Flags(int fileId) {
        return db.Scalar("SELECT flags FROM files WHERE file_id = ?1", {std::int64_t{fileId}});
    }
    bool Marked(int fileId) { return (Flags(fileId) & KMarked) == KMarked; }
    // Counts rows instead of reading a column, so a deleted row gives a plain false.
    bool Exists(int fileId) {
        return db.Scalar("SELECT count(*) FROM files WHERE file_id = ?1", {std::int64_t{fileId}}) ==
               1;
    }
    // The table name is pasted into the SQL text, so callers pass only fixed names written in the
    // tests.
    long long Count(const std::string& table) { return db.Scalar("SELECT count(*) FROM " + table); }
    // Sends usage data to usage.txt in the test directory and installs the writer as the global
    // override. The fixture keeps the TPtr so the writer lives as long as the override can reach
    // it.
    void CaptureUsageData() {
        mUsage =
            TPtr<AUsageDataWriter>(new AUsageDataWriter(kfs::path(db.Dir().file("usage.txt"))));
        mUsage->Open();
        SetUsageDataWriterOverride(mUsage.Get());
    }
    // Reads the whole file back so a test can search it for the exact record a phase wrote.
    std::string UsageData() { return kestrun_test::read_file(db.Dir().file("usage.txt")); }
    // Runs batches of up to 1000 rows until one deletes nothing and returns the sum of the
    // deletions. The 100-round guard keeps a sweep that never reaches zero from hanging the test.
    // When batches is given, each count is appended, the final 0 included.
    int SweepAll(std::vector<int>* batches = nullptr) {
        int total = 0;
        for (int guard = 0; guard < 100; ++guard) {
            const int deleted = Cleanup().DeleteSomeUnusedFiles(1000);
            if (batches != nullptr) {
                batches->push_back(deleted);
            }
            if (deleted == 0) {
                break;
            }
            total += deleted;
        }
        return total;
    }
    // Runs the shared KAncestorMismatchSql query and expects it to count nothing.
    void ExpectAncestorsInvariant() { EXPECT_EQ(db.Scalar(KAncestorMismatchSql), 0); }

    FileDbBuilder db;
    std::string base;
    // Each clock reading adds 17, so the first reading is 1017 and the next is 1034. Any span
    // between two consecutive readings is therefore 17, the number the log and usage checks
    // expect.
    std::int32_t mTick = 1000;
    TimerClockFunction mSavedClock;
    TPtr<AUsageDataWriter> mUsage;
};

// With no place rows, nothing in the library counts as used. The ordinary folder, its file and the
// root are marked. The special angle-bracket roots and the rows below them stay unmarked.
TEST_F(GarbageCollectionTest, WithoutPlacesOnlyTheSpecialRootsStay) {
    const int folder = db.Folder(db.FolderPath(base), "Old");
    const int file = db.File(folder, "Kick.wav");
    const int plugins = db.Folder(0, "<plugins>");
    const int synth = db.File(plugins, "Synth");
    const int keywords = db.Folder(0, "<keywords>");
    const int drums = db.Folder(keywords, "Drums");
    const int packs = db.Folder(0, "<packs>");
    const int root = db.Root();

    // Usage data and the log are captured just before marking, so the checks see only what this
    // mark phase wrote.
    CaptureUsageData();
    kestrun_test::LogCapture capture;
    Cleanup().MarkUnusedFiles();
    for (const int id : {folder, file, root}) {
        EXPECT_TRUE(Marked(id)) << id;
    }
    for (const int id : {plugins, synth, keywords, drums, packs}) {
        EXPECT_EQ(Flags(id) & KMarked, 0) << id;
    }
    // The recorded time is one clock step, 17, with CRLF ending the record.
    EXPECT_THAT(UsageData(),
                testing::HasSubstr("=gc-db {\"sweep-unused-files\":\"mark\",\"time\":17}\r\n"));
    EXPECT_THAT(capture.lines(),
                testing::Contains(testing::EndsWith("DatabaseGC: Marking unused files. Time: 17")));

    // A new mark phase clears every old mark first.
    db.Exec("UPDATE files SET flags = flags | 8 WHERE file_id = ?1", {std::int64_t{synth}});
    Cleanup().MarkUnusedFiles();
    // Only bit 8 is checked, because only bit 8 was set. synth lies under <plugins>, which the
    // mark phase leaves unmarked, so any bit 8 still set could only be the old mark.
    EXPECT_EQ(Flags(synth) & 8, 0);
}

// Used places and places stored as unavailable keep everything under them. A folder under no place
// is marked. Core content is protected only when its folder exists on disk, and inherited built-in
// content is marked.
TEST_F(GarbageCollectionTest, PlacesUnavailablePlacesAndCoreContent) {
    const int library = db.Place(base + "/Library", 0);
    const int kept = db.File(library, "Kept.wav");
    const int gone = db.FolderPath(base + "/Gone");
    const int away = db.Folder(gone, "Away");
    const int awayFile = db.File(away, "Far.wav");
    const int removed = db.FolderPath(base + "/Removed");
    const int removedFile = db.File(removed, "Old.wav");
    // Core content: one folder exists on disk, the other does not.
    const int core = DiskFolder(db.FolderPath(base), "Core", "Core");
    const int coreFile = db.File(core, "Piano.wav");
    // The core product id makes this folder core content. DiskFolder created its directory, so it
    // is protected and the protection is logged.
    db.Metadata(core, "pack-unique-id", KCoreLibraryProductId().ToStdString());
    // Builtin never gets a directory on disk, so its builtin-content key does not save it from the
    // mark.
    const int builtin = db.Folder(db.FolderPath(base), "Builtin");
    db.Metadata(builtin, "builtin-content", std::int64_t{1});
    // Inherited core content is no longer protected.
    const int inherited = DiskFolder(db.FolderPath(base), "Inherited", "Inherited");
    db.Metadata(inherited, "builtin-content", std::int64_t{1});
    db.Metadata(inherited, "inherited-builtin-content", std::int64_t{1});

    // Gone has no place row of its own. Storing its path as an unavailable place keeps it and all
    // rows below it unmarked.
    Db().StoreUnavailablePlaces({kfs::path(base + "/Gone")});
    kestrun_test::LogCapture capture;
    Cleanup().MarkUnusedFiles();

    for (const int id : {library, kept, gone, away, awayFile, core, coreFile}) {
        EXPECT_EQ(Flags(id) & KMarked, 0) << id;
    }
    // The folders above a used place are not marked either.
    EXPECT_EQ(Flags(db.Root()) & KMarked, 0);
    // These four rows are the only marked ones, which is the 4 that the statistics report below.
    for (const int id : {removed, removedFile, builtin, inherited}) {
        EXPECT_TRUE(Marked(id)) << id;
    }
    EXPECT_THAT(capture.lines(),
                testing::Contains(testing::EndsWith("DatabaseGC: Protect core content folder at " +
                                                    base + "/Core from being garbage-collected")));
    // No log line names Builtin; protection is logged only for a folder that was actually
    // protected.
    EXPECT_THAT(capture.lines(), testing::Not(testing::Contains(testing::HasSubstr("/Builtin"))));

    // LoadStatisticCounts must agree with direct table counts. Marked plus unmarked files equals
    // all rows of files.
    const TDatabaseStatisticCounts counts = Cleanup().LoadStatisticCounts();
    EXPECT_EQ(counts.unmarkedFiles + counts.markedFiles, Count("files"));
    EXPECT_EQ(counts.markedFiles, 4);
    EXPECT_EQ(counts.ancestors, Count("ancestors"));
    EXPECT_EQ(counts.metadata, Count("metadata"));
    EXPECT_EQ(counts.places, Count("places"));
}

// A removed tree three folders deep is swept bottom-up, one level per batch, even with a limit of
// 1000. The metadata and device links of deleted files go with them.
TEST_F(GarbageCollectionTest, ADeepTreeGoesInBatchesLeavesFirst) {
    const int kept = db.Place(base + "/Kept", 0);
    const int top = db.FolderPath(base + "/Removed/Top");
    const int middle = db.Folder(top, "Middle");
    for (const char* name : {"A.wav", "B.wav"}) {
        const int leaf = db.File(middle, name);
        db.Metadata(leaf, "title", name);
        // INSERT OR IGNORE keeps the insert from failing if the identifier is already in devices.
        // Each leaf gets its own device, linked through file_devices.
        db.Exec("INSERT OR IGNORE INTO devices (dev_identifier) VALUES (?1)",
                {std::string("device:vst:instr:Only") + name});
        db.Exec("INSERT INTO file_devices (file_id, devices_id) SELECT ?1, id FROM devices WHERE "
                "dev_identifier = ?2",
                {std::int64_t{leaf}, std::string("device:vst:instr:Only") + name});
    }
    // A device that a kept file uses as well.
    const int keptFile = db.File(kept, "K.wav");
    // The kept file shares OnlyA.wav's device, so that device still has a user after the sweep.
    db.Exec("INSERT INTO file_devices (file_id, devices_id) SELECT ?1, id FROM devices WHERE "
            "dev_identifier = 'device:vst:instr:OnlyA.wav'",
            {std::int64_t{keptFile}});
    db.Metadata(top, "title", "Top");
    // Lift the removed tree out of the root, so that its depth below nothing used is three.
    db.Exec("DELETE FROM places WHERE file_id <> ?1", {std::int64_t{kept}});
    Cleanup().MarkUnusedFiles();
    // The id of Removed is read here so its removal can be checked after the sweep.
    const int removedFolder = db.FolderPath(base + "/Removed");

    std::vector<int> batches;
    SweepAll(&batches);
    // Leaves, then Middle, then Top, then Removed, then nothing.
    EXPECT_EQ(batches, (std::vector<int>{2, 1, 1, 1, 0}));
    // Removed goes as well, as the fourth level, once the batches have emptied it.
    for (const int id : {top, middle, removedFolder}) {
        EXPECT_FALSE(Exists(id));
    }
    EXPECT_TRUE(Exists(kept));
    EXPECT_TRUE(Exists(keptFile));
    // No metadata row or device link may still name a deleted file id.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM metadata WHERE file_id NOT IN (SELECT file_id FROM "
                        "files)"),
              0);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM file_devices WHERE file_id NOT IN (SELECT file_id "
                        "FROM files)"),
              0);
    ExpectAncestorsInvariant();

    // Devices that no file uses any more are removed in a separate step. OnlyB.wav's device lost
    // its only user in the sweep, while OnlyA.wav's device keeps the kept file.
    Db().DeleteOrphanedDevices();
    EXPECT_EQ(db.Text("SELECT group_concat(dev_identifier) FROM devices"),
              "device:vst:instr:OnlyA.wav");
}

// A batch limit of 0 deletes no file, but the batch still removes metadata, ancestor and device
// rows whose file no longer exists.
TEST_F(GarbageCollectionTest, ABatchOfNothingStillRemovesOrphans) {
    const int place = db.Place(base + "/Library", 0);
    const int file = db.File(place, "A.wav");
    db.Metadata(file, "title", "A");
    // The files row is deleted directly, which leaves its metadata and ancestor rows behind. A
    // device link for the missing id is added as well.
    db.Exec("DELETE FROM files WHERE file_id = ?1", {std::int64_t{file}});
    db.Exec("INSERT INTO file_devices (file_id, devices_id) VALUES (?1, 1)", {std::int64_t{file}});
    const long long filesBefore = Count("files");
    EXPECT_EQ(Cleanup().DeleteSomeUnusedFiles(0), 0);
    EXPECT_EQ(Count("files"), filesBefore);
    for (const char* table : {"metadata", "ancestors", "file_devices"}) {
        EXPECT_EQ(db.Scalar(std::string("SELECT count(*) FROM ") + table + " WHERE file_id = ?1",
                            {std::int64_t{file}}),
                  0)
            << table;
    }
}

// Re-adding a folder between batches must stop its deletion. Rows still present after the first
// batch lose bit 8 and survive the later batches.
TEST_F(GarbageCollectionTest, AFolderAddedBackBetweenBatchesKeepsItsRemainingRows) {
    const int kept = db.Place(base + "/Kept", 0);
    const int back = db.Place(base + "/Back", 0);
    std::vector<int> rows;
    // Three subfolders with four files each give 15 ids in rows. A batch of 5 leaves 10.
    for (int folder = 0; folder < 3; ++folder) {
        const int sub = db.Folder(back, "Sub" + std::to_string(folder));
        rows.push_back(sub);
        for (int file = 0; file < 4; ++file) {
            rows.push_back(db.File(sub, "F" + std::to_string(file) + ".wav"));
        }
    }
    // The folder leaves the library.
    Db().StoreLibraryFolders({TLibraryFolder{kept, 0, TString("Kept")}});
    Cleanup().MarkUnusedFiles();
    // The batch deletes exactly the 5 rows it was allowed.
    EXPECT_EQ(Cleanup().DeleteSomeUnusedFiles(5), 5);
    std::vector<int> remaining;
    for (const int id : rows) {
        if (Exists(id)) {
            remaining.push_back(id);
        }
    }
    // ASSERT stops the test here if the batch took a different number of rows, since the checks
    // below depend on the set of survivors.
    ASSERT_EQ(remaining.size(), rows.size() - 5);

    // Added back before the next batch.
    Db().StoreLibraryFolders(
        {TLibraryFolder{kept, 0, TString("Kept")}, TLibraryFolder{back, 0, TString("Back")}});
    // The remaining batches must find nothing of Back's tree to delete.
    SweepAll();
    for (const int id : remaining) {
        EXPECT_TRUE(Exists(id)) << id;
        // Bit 8 must be cleared, not just the row kept, so no later sweep can take the row.
        EXPECT_EQ(Flags(id) & 8, 0) << id;
    }
    EXPECT_TRUE(Exists(back));
    ExpectAncestorsInvariant();
}

// All builtin-content and core-product folders are first marked as inherited. The removal keeps
// the folders that belong to the current installation, found through the environment's built-in
// folders or the library slice lookup. It deletes the others together with their files.
TEST_F(GarbageCollectionTest, InheritedBuiltinContent) {
    const int root = db.FolderPath(base);
    const int current = DiskFolder(root, "Current", "Current");
    // Old has no directory and is not among the environment's folders, so it is the folder the
    // removal deletes.
    const int old = db.Folder(root, "Old");
    const int oldFile = db.File(old, "Old.wav");
    const int slice = DiskFolder(root, "Slice", "Slice");
    db.Metadata(current, "builtin-content", std::int64_t{1});
    db.Metadata(old, "builtin-content", std::int64_t{1});
    db.Metadata(slice, "pack-unique-id", KCoreLibraryProductId().ToStdString());

    // All three folders qualify at this point, whichever key they carry and whether or not they
    // exist on disk.
    Cleanup().MarkInheritedBuiltinContent();
    EXPECT_THAT(Cleanup().AllInheritedBuiltinContentFolders(),
                testing::UnorderedElementsAre(current, old, slice));

    // The environment's built-in folders and the library slice are the current installation's.
    SetAppEnv(TAppEnvPtr(
        new BuiltinFoldersAppEnv({kfs::path(base + "/Current"), kfs::path(base + "/Nowhere")})));
    std::vector<TString> asked;
    // The lookup records each product id it is asked for and always answers with the Slice folder.
    // This lets the test check that it is asked exactly once, for the core product id.
    Cleanup().SetLibrarySliceFolderLookup(
        [&](const TString& productId) -> std::optional<kfs::path> {
            asked.push_back(productId);
            return kfs::path(base + "/Slice");
        });
    kestrun_test::LogCapture capture;
    Cleanup().RemoveInheritedBuiltinContentFolders();
    EXPECT_EQ(asked, std::vector<TString>{KCoreLibraryProductId()});
    EXPECT_TRUE(Exists(current));
    EXPECT_TRUE(Exists(slice));
    EXPECT_FALSE(Exists(old));
    EXPECT_FALSE(Exists(oldFile));
    // The removal also clears every inherited mark it kept.
    EXPECT_TRUE(Cleanup().AllInheritedBuiltinContentFolders().empty());
    // The log names the deleted root by its numeric id.
    EXPECT_THAT(capture.lines(), testing::Contains(testing::EndsWith(
                                     "DatabaseGC: Remove root folder " + std::to_string(old))));
    // The reported 17ms is one step of the fixture clock.
    EXPECT_THAT(capture.lines(),
                testing::Contains(testing::EndsWith(
                    "DatabaseGC: Cleanup of inherited, unusable builtin content: 17ms")));
    ExpectAncestorsInvariant();

    // Without a lookup the registry is no source.
    Cleanup().SetLibrarySliceFolderLookup({});
    // After marking and clearing, Current loses its mark through the environment's folders. Slice
    // keeps its mark because no lookup can match it.
    Cleanup().MarkInheritedBuiltinContent();
    Cleanup().ClearInheritedBuiltinContentMarks();
    EXPECT_THAT(Cleanup().AllInheritedBuiltinContentFolders(), testing::ElementsAre(slice));
}

// A trigger that aborts every update of files makes the mark phase throw TException. No bit 8 may
// be left, and neither the usage record nor the marking log line may appear, because both come
// only after a successful mark.
TEST_F(GarbageCollectionTest, AFailedMarkPhaseWritesNothing) {
    db.Folder(db.FolderPath(base), "Old");
    CaptureUsageData();
    // The TEMP trigger is dropped before the checks, so the follow-up queries run against the
    // normal table.
    db.Exec("CREATE TEMP TRIGGER injected BEFORE UPDATE ON main.files BEGIN SELECT "
            "RAISE(ABORT, 'injected failure'); END");
    kestrun_test::LogCapture capture;
    EXPECT_THROW(Cleanup().MarkUnusedFiles(), TException);
    db.Exec("DROP TRIGGER injected");
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE flags & 8 = 8"), 0);
    EXPECT_THAT(UsageData(), testing::Not(testing::HasSubstr("gc-db")));
    EXPECT_THAT(capture.lines(), testing::Not(testing::Contains(testing::HasSubstr("Marking"))));
}

// Metadata, ancestors and search-aggregation clean-ups, including how a failing ancestors clean-up
// reports itself.
TEST_F(GarbageCollectionTest, TableCleanups) {
    const int place = db.Place(base + "/Library", 0);
    const int file = db.File(place, "A.wav");
    db.Metadata(file, "title", "Kept");
    db.Exec("INSERT INTO metadata_values (value) VALUES ('Orphan')");
    // LastId gives the id of the value row just inserted, which no metadata row uses.
    const long long orphan = db.LastId();
    // An integer key whose value happens to equal the orphan's id is no reference.
    db.Metadata(file, "builtin-content", std::int64_t{orphan});
    kestrun_test::LogCapture capture;
    // Only the orphan value may go. Kick's title value is kept.
    Db().CleanupMetadata();
    EXPECT_EQ(db.Text("SELECT group_concat(value) FROM metadata_values"), "Kept");
    EXPECT_THAT(capture.lines(),
                testing::Contains(testing::EndsWith("Database: Cleanup metadata: 17 ms")));

    // An ancestors row for file id 99999, which has no files row.
    db.Exec("INSERT INTO ancestors (file_id, ancestor_id) VALUES (99999, ?1)",
            {std::int64_t{place}});
    db.Exec("CREATE TEMP TRIGGER injected BEFORE DELETE ON main.ancestors BEGIN SELECT "
            "RAISE(ABORT, 'injected failure'); END");
    // The trigger aborts the delete, and CleanupAncestors logs the failure rather than throwing,
    // since the call is not wrapped in an expect-throw.
    Db().CleanupAncestors();
    EXPECT_THAT(capture.lines(),
                testing::Contains(testing::HasSubstr("Database: Cleanup of ancestors failed: ")));
    db.Exec("DROP TRIGGER injected");
    Db().CleanupAncestors();
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM ancestors WHERE file_id = 99999"), 0);
    EXPECT_THAT(capture.lines(),
                testing::Contains(testing::EndsWith("Database: Cleanup ancestors: 17 ms")));

    // A file without a search row (aggr_id NULL) keeps the unfiltered clean-up from deleting
    // anything; the logged one filters NULL out.
    db.Exec("INSERT INTO search_aggregation (sys, tags) VALUES ('stale', '')");
    Db().CleanupUnusedSearchAggregation();
    EXPECT_EQ(Count("search_aggregation"), 1);
    Db().CleanupSearchAggregation();
    EXPECT_EQ(Count("search_aggregation"), 0);
    db.SearchRow(file);
    db.Exec("INSERT INTO search_aggregation (sys, tags) VALUES ('stale', '')");
    // After this update no file has a NULL aggr_id, so the unfiltered clean-up removes the stale
    // row and keeps the file's own row, leaving 1.
    db.Exec("UPDATE files SET aggr_id = 0 WHERE aggr_id IS NULL");
    Db().CleanupUnusedSearchAggregation();
    EXPECT_EQ(Count("search_aggregation"), 1);
}

// With files and places emptied, every count is zero and equals a value-initialised
// TDatabaseStatisticCounts.
TEST(GarbageCollectionCounts, AnEmptyDatabaseCountsZero) {
    FileDbBuilder db;
    db.Exec("DELETE FROM files");
    db.Exec("DELETE FROM places");
    EXPECT_EQ(db.Database().Cleanup().LoadStatisticCounts(), TDatabaseStatisticCounts{});
}

} // namespace
} // namespace filedb_test
