// The facade's import/export, rescan and visibility interfaces on real database files: every
// operation without a database, the import writes that leave the export mark alone, the sweep
// steps with their single ANALYZE, the repair loops that roll back whole, and the lookups and
// visibility writes at their edges.

#include "BrowserTestSupport.h"

#include <browser/LFileSystem.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using browser_test::Exec;
using browser_test::FacadeFixture;
using browser_test::Rows;
namespace kfs = kestrun::filesystem;

// Converts a std::filesystem path to the kestrun path type through its string form.
kfs::path P(const std::filesystem::path& path) {
    return kfs::path(path.string());
}

// Returns the first row of the query's result, or an empty string when there are no rows.
std::string Scalar(LFileSystem& facade, const std::string& sql) {
    const std::vector<std::string> rows = Rows(facade, sql);
    return rows.empty() ? "" : rows.front();
}

std::string Of(std::int32_t id) {
    return std::to_string(id);
}

void Touch(const std::filesystem::path& path) {
    // Creates the missing parent folders first, then writes a small file, so paths several levels
    // deep exist on disk.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path.string()) << "data";
}

long long Written(LFileSystem& facade) {
    // Counts rows changed on this connection since it opened. An equal count before and after
    // shows a call wrote nothing.
    return sqlite3_total_changes(facade.Database()->GetDatabase()->GetHandle());
}

// ---------------------------------------------------------------------------------------------
// Every operation without a database.

struct SlotCase {
    // One interface operation. The write slots return true whenever they come back without
    // throwing, so for them the test checks only that they return quietly.
    const char* name;
    // Calls the operation with `id` wherever it takes an id and `path` wherever it takes a path;
    // true when the answer is the operation's empty value.
    std::function<bool(LFileSystem&, std::int32_t, const kfs::path&)> givesEmptyAnswer;
};

// True only when every field is zero or empty, which is what a default-constructed TFileExportData
// is expected to hold.
bool IsEmptyExportData(const TFileExportData& data) {
    return data.mFileId == 0 && data.mParentId == 0 && data.mPlaceId == 0 &&
           data.mFolderKind == 0 && data.mFileType == 0 && data.mColors == 0 &&
           data.mName.empty() && data.mKeywords.empty() && data.mUserKeywords.empty();
}

bool IsDefaultRescanData(const TFileRescanData& data) {
    // Every field must be at its default, including the two flag members.
    return data.mName.View().empty() && data.mFileId == 0 && data.mPlaceId == 0 &&
           data.mModDate == 0 && data.mFileSize == 0 && data.mFileType == 0 &&
           data.mScannerVersion == 0 && !data.mMetadataVersion11 &&
           data.mFolderPropertiesDate == 0 && !data.mFlags && data.mColors == 0;
}

IFileSystemImportExport& Io(LFileSystem& f) {
    // The interface pointer is a temporary, so the returned reference is used only while the
    // facade itself is held.
    return *f.AsFileSystemImportExport().Get();
}
IFileSystemRescan& Scan(LFileSystem& f) {
    return *f.AsFileSystemRescan().Get();
}
IFileSystemVisibility& Vis(LFileSystem& f) {
    return *f.AsFileSystemVisibility().Get();
}

const std::vector<SlotCase>& SlotCases() {
    using Path = const kfs::path&;
    // Built once. Each slot ignores the id or the path when its operation takes neither.
    static const std::vector<SlotCase> cases = {
        {"GetFileExportData", [](LFileSystem& f, std::int32_t id,
                                 Path) { return IsEmptyExportData(Io(f).GetFileExportData(id)); }},
        {"SetAllColors",
         [](LFileSystem& f, std::int32_t id, Path) {
             Io(f).SetAllColors(id, 5);
             return true;
         }},
        {"SetKeywords",
         [](LFileSystem& f, std::int32_t id, Path) {
             Io(f).SetKeywords(id, {TString("Genre|Rock")}, false);
             return true;
         }},
        {"ResetPendingExportFlag",
         [](LFileSystem& f, std::int32_t id, Path) {
             Io(f).ResetPendingExportFlag({id});
             return true;
         }},
        {"ResetPendingReimportFlag",
         [](LFileSystem& f, std::int32_t id, Path) {
             Io(f).ResetPendingReimportFlag({id});
             return true;
         }},
        {"GetExportDataForFolder", [](LFileSystem& f, std::int32_t id,
                                      Path) { return Io(f).GetExportDataForFolder(id).empty(); }},
        {"GetExportDataForPlace", [](LFileSystem& f, std::int32_t id,
                                     Path) { return Io(f).GetExportDataForPlace(id).empty(); }},
        {"GetNonFolderChildrenWithColors",
         [](LFileSystem& f, std::int32_t id, Path) {
             return Io(f).GetNonFolderChildrenWithColors(id).empty();
         }},
        {"DescendantFilesWithColors",
         [](LFileSystem& f, std::int32_t id, Path) {
             return Io(f).DescendantFilesWithColors(id).empty();
         }},
        {"GetNonFolderChildrenWithUserKeywords",
         [](LFileSystem& f, std::int32_t id, Path) {
             return Io(f).GetNonFolderChildrenWithUserKeywords(id).empty();
         }},
        {"GetUserKeywordAssignedItemsForPlace",
         [](LFileSystem& f, std::int32_t id, Path) {
             return Io(f).GetUserKeywordAssignedItemsForPlace(id).empty();
         }},
        {"GetAllNonExportedItems",
         [](LFileSystem& f, std::int32_t, Path) { return Io(f).GetAllNonExportedItems().empty(); }},
        {"GetAllFoldersNeedingReimport",
         [](LFileSystem& f, std::int32_t, Path) {
             return Io(f).GetAllFoldersNeedingReimport().empty();
         }},
        {"FilesInFolderForRescan", [](LFileSystem& f, std::int32_t id,
                                      Path) { return Scan(f).FilesInFolderForRescan(id).empty(); }},
        {"FileDataForRescanning",
         [](LFileSystem& f, std::int32_t, Path path) {
             return IsDefaultRescanData(Scan(f).FileDataForRescanning(path));
         }},
        {"FilesWithBrokenPatchRef", [](LFileSystem& f, std::int32_t,
                                       Path) { return Scan(f).FilesWithBrokenPatchRef().empty(); }},
        {"DeleteMetadataReferences",
         [](LFileSystem& f, std::int32_t id, Path) {
             Scan(f).DeleteMetadataReferences({id});
             return true;
         }},
        {"CopyDeviceReferencesForFiles",
         [](LFileSystem& f, std::int32_t id, Path) {
             Scan(f).CopyDeviceReferencesForFiles({id});
             return true;
         }},
        {"DescendantXmpFiles", [](LFileSystem& f, std::int32_t id,
                                  Path) { return Scan(f).DescendantXmpFiles(id).empty(); }},
        {"RemoveInheritedBuiltinContentFolders",
         [](LFileSystem& f, std::int32_t, Path) {
             Scan(f).RemoveInheritedBuiltinContentFolders();
             return true;
         }},
        {"MarkUnusedFiles",
         [](LFileSystem& f, std::int32_t, Path) {
             Scan(f).MarkUnusedFiles();
             return true;
         }},
        {"SweepUnusedFiles",
         [](LFileSystem& f, std::int32_t, Path) { return !Scan(f).SweepUnusedFiles(); }},
        {"LoadVariousStatisticCounts",
         [](LFileSystem& f, std::int32_t, Path) {
             // Compared with a default-constructed counts record.
             return Scan(f).LoadVariousStatisticCounts() == TDatabaseStatisticCounts();
         }},
        {"CleanupUnusedSearchAggregation",
         [](LFileSystem& f, std::int32_t, Path) {
             Scan(f).CleanupUnusedSearchAggregation();
             return true;
         }},
        {"GetPlaceId",
         [](LFileSystem& f, std::int32_t id, Path) { return Scan(f).GetPlaceId(id) == 0; }},
        {"HasOutdatedFiles",
         [](LFileSystem& f, std::int32_t id, Path) { return !Scan(f).HasOutdatedFiles(id); }},
        {"SetDeviceFolderVisibility",
         [](LFileSystem& f, std::int32_t, Path) {
             Vis(f).SetDeviceFolderVisibility({"device:kestrun:instr:Synth"}, 0, 2);
             return true;
         }},
        {"SetDeviceFolderVisibilityAsync",
         [](LFileSystem& f, std::int32_t, Path) {
             Vis(f).SetDeviceFolderVisibilityAsync({"device:kestrun:instr:Synth"}, 0, 2);
             return true;
         }},
        {"SetVisibilityFlagsForPath",
         [](LFileSystem& f, std::int32_t, Path path) {
             Vis(f).SetVisibilityFlagsForPath(path, 0);
             return true;
         }},
        {"SetVisibilityForUnbrowsableFolders",
         [](LFileSystem& f, std::int32_t, Path) {
             Vis(f).SetVisibilityForUnbrowsableFolders();
             return true;
         }},
        {"SetVisibilityFlagsForAllFiles",
         [](LFileSystem& f, std::int32_t, Path) {
             Vis(f).SetVisibilityFlagsForAllFiles(0);
             return true;
         }},
        {"SetVisibilityFlagsForFolderInfoRecursively",
         [](LFileSystem& f, std::int32_t, Path) {
             Vis(f).SetVisibilityFlagsForFolderInfoRecursively();
             return true;
         }},
    };
    return cases;
}

std::string SlotName(const ::testing::TestParamInfo<SlotCase>& info) {
    return info.param.name;
}

// FacadeFixture supplies the temporary directory, the database file, the facade and Open, and the
// parameter supplies the slot.
class BackgroundSlotTest : public FacadeFixture, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(BackgroundSlotTest, GivesItsEmptyAnswerWithoutADatabase) {
    const SlotCase& slot = GetParam();
    // A folder that exists on disk, so that the path slots reach their database step.
    const std::filesystem::path folder = dir.root() / "lib" / "Folder";
    // Writing a file under the folder creates the folder too.
    Touch(folder / "a.wav");
    // Never opened.
    EXPECT_TRUE(slot.givesEmptyAnswer(*facade, 1, P(folder)));
    // Opened with content, then marked corrupted: the facade no longer uses the connection.
    Open();
    const std::int32_t id = facade->Database()->AddOrUpdateFile(P(folder / "a.wav"), {});
    ASSERT_GT(id, 0);
    // Sets several flag bits and colour 5 on every row. A slot that wrote through to the file
    // would very likely change this snapshot.
    Exec(*facade, "UPDATE files SET flags = flags | 8 | 32 | 64 | 128, colors = 5");
    // A single-line snapshot of id, flags and colours for every row, taken before the database is
    // marked corrupted.
    const std::string before = Scalar(*facade, "SELECT group_concat(file_id || ':' || flags || ':' "
                                               "|| colors) FROM files");
    facade->MarkDatabaseCorrupted();
    // After MarkDatabaseCorrupted the facade reports no database, and every slot must fall back to
    // its empty answer.
    ASSERT_EQ(facade->Database(), nullptr);
    EXPECT_TRUE(slot.givesEmptyAnswer(*facade, id, P(folder)));
    // Releases the facade before the file is read with a separate connection.
    facade = nullptr;
    // An unchanged snapshot shows that no slot wrote to the file after corruption.
    EXPECT_EQ(browser_test::FileRows(
                  file, "SELECT group_concat(file_id || ':' || flags || ':' || colors) FROM files"),
              std::vector<std::string>{before});
}

INSTANTIATE_TEST_SUITE_P(EverySlot, BackgroundSlotTest, ::testing::ValuesIn(SlotCases()), SlotName);

TEST(BackgroundInterfaces, EachInterfaceKeepsTheFacadeAlive) {
    TPtr<LFileSystem> facade(new LFileSystem());
    // A weak pointer shows when the facade is destroyed without keeping it alive.
    TWeakPtr<LFileSystem> weak(facade.Get());
    TInterfacePtr<IFileSystemImportExport> io = facade->AsFileSystemImportExport();
    TInterfacePtr<IFileSystemRescan> rescan = facade->AsFileSystemRescan();
    TInterfacePtr<IFileSystemVisibility> visibility = facade->AsFileSystemVisibility();
    facade = nullptr;
    io = nullptr;
    rescan = nullptr;
    // With the facade pointer and two interfaces dropped, the visibility interface alone still
    // keeps the facade alive.
    EXPECT_NE(weak.Get(), nullptr);
    visibility = nullptr;
    // Dropping the last interface destroys the facade.
    EXPECT_EQ(weak.Get(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// A library on disk: a place with a folder, a sub-folder and three files.

class BackgroundTest : public FacadeFixture {
protected:
    void SetUp() override {
        // The database is opened before the files exist. AddOrUpdateFile creates rows for the
        // parent folders as well, which is why the folder, sub-folder and place ids can be looked
        // up afterwards.
        Open();
        for (const char* name : {"Folder/a.wav", "Folder/b.wav", "Folder/Sub/c.wav"}) {
            Touch(mLib / name);
        }
        mA = Db().AddOrUpdateFile(P(mLib / "Folder" / "a.wav"), {});
        mB = Db().AddOrUpdateFile(P(mLib / "Folder" / "b.wav"), {});
        mC = Db().AddOrUpdateFile(P(mLib / "Folder" / "Sub" / "c.wav"), {});
        mFolder = facade->FileIdFromPath(P(mLib / "Folder"));
        mSub = facade->FileIdFromPath(P(mLib / "Folder" / "Sub"));
        mPlace = facade->FileIdFromPath(P(mLib));
        // These asserts stop the fixture early if seeding did not produce the rows every test
        // relies on.
        ASSERT_GT(mC, 0);
        ASSERT_GT(mFolder, 0);
        ASSERT_GT(mPlace, 0);
        facade->UpdateLibraryFolders({TLibraryFolder{mPlace, 0, TString("Lib")}});
        // Clears bit 32 on every row. The export tests read that bit as the pending-export mark,
        // so each test starts with none set.
        Exec(*facade, "UPDATE files SET flags = flags & ~32");
    }
    TFileDatabase& Db() { return *facade->Database(); }
    // Returns the flags masked with the given bits, as a decimal string. For example, a mask of 3
    // returns only the two low bits.
    std::string Flags(std::int32_t id, int mask) {
        return Scalar(*facade, "SELECT flags & " + std::to_string(mask) +
                                   " FROM files WHERE file_id = " + Of(id));
    }
    // Returns the values stored for the file under the given metadata key, sorted, so keyword sets
    // compare without regard to order.
    std::vector<std::string> Keywords(std::int32_t id, const char* key) {
        return Rows(*facade, std::string("SELECT mv.value FROM metadata AS md JOIN metadata_values "
                                         "AS mv ON mv.id = md.value_id WHERE md.key = "
                                         "metadatakeyid('") +
                                 key + "') AND md.file_id = " + Of(id) + " ORDER BY mv.value");
    }

    std::filesystem::path mLib = dir.root() / "lib";
    std::int32_t mA = 0;
    std::int32_t mB = 0;
    std::int32_t mC = 0;
    std::int32_t mFolder = 0;
    std::int32_t mSub = 0;
    std::int32_t mPlace = 0;
};

TEST_F(BackgroundTest, ImportWritesNeverMarkForExport) {
    IFileSystemImportExport& io = Io(*facade);
    io.SetAllColors(mA, 1 | 4 | 16);
    // The colours are stored exactly as given: 1 | 4 | 16 is 21. The export record leaves out bit
    // 1, which gives 20.
    EXPECT_EQ(Scalar(*facade, "SELECT colors FROM files WHERE file_id = " + Of(mA)), "21");
    // The export record carries the colours without the no-colour bit.
    EXPECT_EQ(io.GetFileExportData(mA).mColors, 20);

    facade->SetKeywordForFile(mA, {TString("Mood|Old")}, 0);
    // Removes the mark left by the facade's own keyword write, so the later zero check reflects
    // only the import writes.
    Exec(*facade, "UPDATE files SET flags = flags & ~32");
    // The user keywords are replaced by the set.
    io.SetKeywords(mA, {TString("Genre|Rock"), TString("Mood")}, false);
    EXPECT_EQ(Keywords(mA, "user-keyword"), (std::vector<std::string>{"Genre|Rock", "Mood"}));
    // The system keywords go under their own key and leave the user keywords alone.
    io.SetKeywords(mA, {TString("Drums")}, true);
    EXPECT_EQ(Keywords(mA, "keyword"), std::vector<std::string>{"Drums"});
    EXPECT_EQ(Keywords(mA, "user-keyword"), (std::vector<std::string>{"Genre|Rock", "Mood"}));
    // An empty set removes all user keywords.
    io.SetKeywords(mA, {}, false);
    EXPECT_TRUE(Keywords(mA, "user-keyword").empty());

    EXPECT_EQ(Flags(mA, 32), "0");
    EXPECT_TRUE(io.GetAllNonExportedItems().empty());

    // The user's own edit, by contrast, is exported; the exporter then clears the mark.
    facade->SetAllColorsAndPendingExport(mB, 1 | 2);
    const std::vector<TFileExportData> pending = io.GetAllNonExportedItems();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().mFileId, mB);
    EXPECT_EQ(pending.front().mColors, 2);
    io.ResetPendingExportFlag({mB});
    EXPECT_EQ(Flags(mB, 32), "0");
}

TEST_F(BackgroundTest, ExportQueriesListTheColouredAndKeywordedFiles) {
    IFileSystemImportExport& io = Io(*facade);
    io.SetAllColors(mA, 1 | 8);
    io.SetAllColors(mC, 1 | 8);
    io.SetKeywords(mB, {TString("Genre|Rock")}, false);
    // c.wav is below Sub, so only a.wav counts among Folder's direct non-folder children.
    EXPECT_EQ(io.GetNonFolderChildrenWithColors(mFolder), std::vector<std::int32_t>{mA});
    std::vector<std::int32_t> below = io.DescendantFilesWithColors(mPlace);
    std::sort(below.begin(), below.end());
    // The descendants of the place include c.wav in the sub-folder. The vector is sorted first, so
    // the order of the result does not matter.
    EXPECT_EQ(below, (std::vector<std::int32_t>{mA, mC}));
    EXPECT_EQ(io.GetNonFolderChildrenWithUserKeywords(mFolder), std::vector<std::int32_t>{mB});
    // b.wav is the only file given a user keyword, both among Folder's children and below the
    // place.
    EXPECT_EQ(io.GetUserKeywordAssignedItemsForPlace(mPlace), std::vector<std::int32_t>{mB});
    // a.wav and b.wav are the only files directly in Folder.
    EXPECT_EQ(io.GetExportDataForFolder(mFolder).size(), 2u);
    // The two folders and the three files below the place.
    EXPECT_EQ(io.GetExportDataForPlace(mPlace).size(), 5u);

    // The reimport mark is set through the database directly, so the interface's list and reset
    // can be checked on it.
    Db().ImportExport().SetPendingReimportFlag(mFolder);
    EXPECT_EQ(io.GetAllFoldersNeedingReimport(), std::vector<std::int32_t>{mFolder});
    io.ResetPendingReimportFlag({mFolder});
    EXPECT_TRUE(io.GetAllFoldersNeedingReimport().empty());
}

TEST_F(BackgroundTest, SweepStepsAnalyzeOnlyAfterTheLastBatch) {
    IFileSystemRescan& rescan = Scan(*facade);
    const char* statsQuery = "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'";
    // Starts without the statistics table, so its reappearance shows that ANALYZE ran.
    Exec(*facade, "DROP TABLE IF EXISTS sqlite_stat1");
    // Nothing marked: false at once, and the statistics are there.
    EXPECT_FALSE(rescan.SweepUnusedFiles());
    EXPECT_EQ(Scalar(*facade, statsQuery), "1");

    Exec(*facade, "DROP TABLE sqlite_stat1");
    // 1500 marked leaves, no other marked row.
    Exec(*facade, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                  "INSERT INTO files (parent_id, name, place_id, flags) SELECT " +
                      Of(mSub) + ", 'gone' || i || '.wav', " + Of(mPlace) + ", 3 | 8 FROM n");
    EXPECT_EQ(rescan.LoadVariousStatisticCounts().markedFiles, 1500);
    // The first call removes 1000 of the 1500 and returns true. The second removes the remaining
    // 500.
    EXPECT_TRUE(rescan.SweepUnusedFiles());
    EXPECT_EQ(rescan.LoadVariousStatisticCounts().markedFiles, 500);
    // No ANALYZE runs while a sweep step returns true.
    EXPECT_EQ(Scalar(*facade, statsQuery), "0");
    EXPECT_TRUE(rescan.SweepUnusedFiles());
    EXPECT_EQ(rescan.LoadVariousStatisticCounts().markedFiles, 0);
    EXPECT_EQ(Scalar(*facade, statsQuery), "0");
    // Only the call that finds nothing left returns false and runs ANALYZE.
    EXPECT_FALSE(rescan.SweepUnusedFiles());
    EXPECT_EQ(Scalar(*facade, statsQuery), "1");
    // The library's own rows stay.
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM files WHERE file_id IN (" + Of(mA) + ", " +
                                  Of(mB) + ", " + Of(mC) + ")"),
              "3");
}

TEST_F(BackgroundTest, MarkAndSweepRemoveWhatLeftTheLibrary) {
    IFileSystemRescan& rescan = Scan(*facade);
    // Outside every place.
    Touch(dir.root() / "other" / "x.wav");
    // Its folder lies outside the lib place registered in SetUp.
    const std::int32_t outside = Db().AddOrUpdateFile(P(dir.root() / "other" / "x.wav"), {});
    ASSERT_GT(outside, 0);
    rescan.MarkUnusedFiles();
    EXPECT_GT(rescan.LoadVariousStatisticCounts().markedFiles, 0);
    int steps = 0;
    // Sweeps until the method reports nothing left. The cap of 100 steps stops the test if the
    // sweep never finishes.
    while (rescan.SweepUnusedFiles()) {
        ++steps;
        ASSERT_LT(steps, 100);
    }
    EXPECT_EQ(rescan.LoadVariousStatisticCounts().markedFiles, 0);
    EXPECT_EQ(facade->FileIdFromPath(P(dir.root() / "other" / "x.wav")), 0);
    // Files inside the place survive the mark and the sweep.
    EXPECT_EQ(facade->FileIdFromPath(P(mLib / "Folder" / "a.wav")), mA);
}

TEST_F(BackgroundTest, PurgingTreesRollsBackWhole) {
    IFileSystemRescan& rescan = Scan(*facade);
    // The second tree's file cannot be deleted.
    Exec(*facade, "CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.files WHEN old.file_id = " +
                      Of(mC) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string before = Scalar(*facade, "SELECT count(*) FROM files");
    // The call throws, and the unchanged row count shows the deletes below the first folder were
    // undone too.
    EXPECT_ANY_THROW(rescan.DeleteMetadataReferences({mFolder, mSub}));
    // A failed purge leaves the database open instead of dropping it.
    ASSERT_NE(facade->Database(), nullptr);
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM files"), before);
    Exec(*facade, "DROP TRIGGER refuse");
    // Without the trigger the same call removes the descendants of both.
    rescan.DeleteMetadataReferences({mSub, mFolder});
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM files WHERE file_id IN (" + Of(mA) + ", " +
                                  Of(mB) + ", " + Of(mC) + ")"),
              "0");
}

TEST_F(BackgroundTest, RefreshingDeviceLinksRollsBackWhole) {
    IFileSystemRescan& rescan = Scan(*facade);
    // Stale links that a refresh replaces.
    Exec(*facade, "INSERT INTO file_devices (file_id, devices_id) VALUES (" + Of(mA) + ", 999), (" +
                      Of(mB) + ", 999)");
    Exec(*facade, "CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.file_devices WHEN "
                  "old.file_id = " +
                      Of(mB) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The abort on b.wav's links undoes the change to a.wav's links, so both old rows remain.
    EXPECT_ANY_THROW(rescan.CopyDeviceReferencesForFiles({mA, mB}));
    ASSERT_NE(facade->Database(), nullptr);
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM file_devices WHERE devices_id = 999"), "2");
    Exec(*facade, "DROP TRIGGER refuse");
    // Ids below 1 are passed over.
    rescan.CopyDeviceReferencesForFiles({0, mA, -1, mB});
    // With the trigger gone, both files' old links are replaced, and the 0 and -1 entries cause no
    // error.
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM file_devices WHERE devices_id = 999"), "0");
}

TEST_F(BackgroundTest, LookupsAtTheirEdges) {
    IFileSystemRescan& rescan = Scan(*facade);
    // A file without a row.
    EXPECT_EQ(rescan.GetPlaceId(mC + 1000), 0);
    EXPECT_EQ(rescan.GetPlaceId(mC), mPlace);
    EXPECT_FALSE(rescan.HasOutdatedFiles(mC + 1000));
    EXPECT_FALSE(rescan.HasOutdatedFiles(mFolder));
    // Bit 128 set on c.wav alone makes both c.wav and its ancestor Folder report outdated files,
    // while a.wav does not.
    Exec(*facade, "UPDATE files SET flags = flags | 128 WHERE file_id = " + Of(mC));
    EXPECT_TRUE(rescan.HasOutdatedFiles(mFolder));
    EXPECT_TRUE(rescan.HasOutdatedFiles(mC));
    EXPECT_FALSE(rescan.HasOutdatedFiles(mA));

    // A path outside the library gives the default record.
    EXPECT_TRUE(IsDefaultRescanData(rescan.FileDataForRescanning(P(dir.root() / "elsewhere"))));
    // An empty path also gives the default record.
    EXPECT_TRUE(IsDefaultRescanData(rescan.FileDataForRescanning(kfs::path())));
    const TFileRescanData data = rescan.FileDataForRescanning(P(mLib / "Folder" / "a.wav"));
    EXPECT_EQ(data.mFileId, mA);
    EXPECT_EQ(data.mName.ToStdString(), "a.wav");
    EXPECT_EQ(rescan.FilesInFolderForRescan(mFolder).size(), 3u);
    // A folder id of 0 gives an empty list.
    EXPECT_TRUE(rescan.FilesInFolderForRescan(0).empty());
}

TEST_F(BackgroundTest, VisibilityBelowAPathNeedsThePathOnDisk) {
    IFileSystemVisibility& visibility = Vis(*facade);
    // Writes 2 into the low two bits of Sub and of c.wav below it. a.wav lies outside the path and
    // keeps 3.
    visibility.SetVisibilityFlagsForPath(P(mLib / "Folder" / "Sub"), 2);
    EXPECT_EQ(Flags(mSub, 3), "2");
    EXPECT_EQ(Flags(mC, 3), "2");
    EXPECT_EQ(Flags(mA, 3), "3");

    // Gone from disk: the stale rows keep their bits.
    std::filesystem::remove_all(mLib / "Folder" / "Sub");
    // Sampled after the folder was removed from disk, so the next two calls must leave it
    // unchanged.
    const long long written = Written(*facade);
    visibility.SetVisibilityFlagsForPath(P(mLib / "Folder" / "Sub"), 0);
    EXPECT_EQ(Written(*facade), written);
    EXPECT_EQ(Flags(mC, 3), "2");
    // On disk but without a row.
    std::filesystem::create_directories(mLib / "Unknown");
    // The folder exists on disk but has no row, so nothing is written.
    visibility.SetVisibilityFlagsForPath(P(mLib / "Unknown"), 0);
    EXPECT_EQ(Written(*facade), written);
}

TEST_F(BackgroundTest, AllFilesHiddenIncludesFolderInfoFolders) {
    IFileSystemVisibility& visibility = Vis(*facade);
    const std::filesystem::path info = mLib / "Folder" / "Kestrun Folder Info";
    Touch(info / "Properties.cfg");
    // The properties file and its folder get rows, and the folder-info step later acts on them.
    const std::int32_t properties = Db().AddOrUpdateFile(P(info / "Properties.cfg"), {});
    ASSERT_GT(properties, 0);
    visibility.SetVisibilityFlagsForAllFiles(0);
    // A value of 0 clears the two low bits on every row, the folder-info rows included.
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM files WHERE flags & 3 <> 0"), "0");

    visibility.SetVisibilityFlagsForAllFiles(3);
    EXPECT_EQ(Flags(mA, 3), "3");
    // Only the folder-info folder and the files inside it are cleared. a.wav keeps the 3 set just
    // before.
    visibility.SetVisibilityFlagsForFolderInfoRecursively();
    EXPECT_EQ(Flags(properties, 3), "0");
    EXPECT_EQ(Flags(facade->FileIdFromPath(P(info)), 3), "0");
    EXPECT_EQ(Flags(mA, 3), "3");
}

TEST_F(BackgroundTest, UnusedSearchRowsGoOnlyWhileNoFileLacksOne) {
    IFileSystemRescan& rescan = Scan(*facade);
    // A search row that no file refers to.
    Exec(*facade, "INSERT INTO search_aggregation (sys, tags) VALUES ('orphan', '')");
    const std::string rows = Scalar(*facade, "SELECT count(*) FROM search_aggregation");
    // One file with a NULL aggr_id is enough to stop the cleanup from deleting anything.
    Exec(*facade, "UPDATE files SET aggr_id = NULL WHERE file_id = " + Of(mA));
    // NOT IN over a set that holds NULL is never true.
    rescan.CleanupUnusedSearchAggregation();
    // The count is unchanged, so the orphan row survived.
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM search_aggregation"), rows);

    // With no NULL left in aggr_id, NOT IN can match. The orphan goes, and every remaining row is
    // referenced by some file.
    Exec(*facade, "UPDATE files SET aggr_id = 0 WHERE aggr_id IS NULL");
    rescan.CleanupUnusedSearchAggregation();
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM search_aggregation WHERE ROWID NOT IN "
                              "(SELECT aggr_id FROM files)"),
              "0");
    EXPECT_EQ(Scalar(*facade, "SELECT count(*) FROM search_aggregation WHERE sys = 'orphan'"), "0");
}

} // namespace
