// The file database and the browser queries end to end, as a process uses them through the
// process-wide facade alone: open for update with the write-ahead log and maintenance, store two
// places with a small tree, metadata, colours and keywords, query labels with and without a search
// text, remove a place and collect its rows, shut the OS layer down; then, in a second process,
// read the file again without opening it for update.

#include "BrowserTestSupport.h"
#include "ProcessTestSupport.h"

#include <browser/LFileSystem.h>

#include <kestrun/logging/CaptureScope.h>
#include <quarnix/OsLayer.h>

#include <kestrun/velm_library/MetadataChanges.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using browser_test::ChildResult;
using browser_test::OutputLines;
using browser_test::PrepareProcess;
using browser_test::RunInChild;
using NFileSystemLibrary::ILibrary;
namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;
namespace vl = kestrun::velm_library;

// No hot-swap target.
const THotSwapFilter KAnyFilter{};
// Colour index 2 (bit 4) and 5 (bit 32).
constexpr std::int32_t KRed = 2;
constexpr std::int32_t KBlue = 5;

kfs::path P(const stdfs::path& path) {
    return kfs::path(path.string());
}

void Touch(const stdfs::path& path) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path.string()) << "data";
}

vl::MetadataChanges Titled(const std::string& title) {
    vl::MetadataChanges changes;
    changes.addValue(vl::metadataKeyTable().keyForName("title").mId, title);
    return changes;
}

// "label <name>: a, b" with the names in row order.
void PrintLabel(const char* name, const std::vector<FileDataRecord>& records) {
    std::string line = std::string("label ") + name + ":";
    for (const FileDataRecord& record : records) {
        line += " " + record.mName.ToStdString();
    }
    std::printf("%s\n", line.c_str());
}

void PrintCounts(const char* when) {
    const TDatabaseStatisticCounts counts =
        SFileSystem()->AsFileSystemRescan()->LoadVariousStatisticCounts();
    std::printf("counts %s: unmarked=%d marked=%d places=%d\n", when, counts.unmarkedFiles,
                counts.markedFiles, counts.places);
}

// The first process: everything a session of the library does, ending with the shut-down.
int FirstSession(const stdfs::path& root, const std::string& file) {
    LFileSystem& fs = *SFileSystem();
    fs.Open(kfs::path(file),
            LFileSystem::KOpenForUpdate | LFileSystem::KWriteAheadLog | LFileSystem::KMaintenance,
            10, 20);
    std::printf("opened version=%d\n", fs.GetDatabaseVersion());

    // Two places with a small tree each.
    const stdfs::path drums = root / "Drums";
    const stdfs::path pads = root / "Pads";
    for (const char* name : {"Drums/Kicks/Kick Hard.m4a", "Drums/Kicks/Kick Soft.m4a",
                             "Drums/Snare.m4a", "Pads/Warm Pad.m4a"}) {
        Touch(root / name);
    }
    const TInterfacePtr<IFileSystemUpdate> update = fs.AsFileSystemUpdate();
    const std::int32_t hard =
        update->AddOrUpdateFile(P(drums / "Kicks" / "Kick Hard.m4a"), Titled("Hard Kick"));
    const std::int32_t soft =
        update->AddOrUpdateFile(P(drums / "Kicks" / "Kick Soft.m4a"), Titled("Soft Kick"));
    const std::int32_t snare = update->AddOrUpdateFile(P(drums / "Snare.m4a"), Titled("Snare"));
    const std::int32_t warm = update->AddOrUpdateFile(P(pads / "Warm Pad.m4a"), Titled("Warm"));
    const std::int32_t drumsPlace = update->GetOrAddFileId(P(drums));
    const std::int32_t padsPlace = update->GetOrAddFileId(P(pads));
    const TInterfacePtr<ILibrary> library = fs.AsLibrary();
    library->UpdateLibraryFolders({TLibraryFolder{drumsPlace, 0, TString("Drums")},
                                   TLibraryFolder{padsPlace, 0, TString("Pads")}});
    std::printf("stored %d\n", hard > 0 && soft > 0 && snare > 0 && warm > 0);

    library->SetColorAndPendingExport(hard, KRed, true);
    library->SetColorAndPendingExport(snare, KRed, true);
    library->SetColorAndPendingExport(warm, KRed, true);
    library->SetAllColorsAndPendingExport(soft, 1 | (1 << KBlue));
    library->SetKeywordForFilesAsync({hard, soft}, {TString("Genre|Techno")}, 0);
    std::printf("pending export %zu\n",
                fs.AsFileSystemImportExport()->GetAllNonExportedItems().size());

    // Labels without and with a search text.
    PrintLabel("red", library->ColorsLabelQuery(KRed, "", KAnyFilter));
    PrintLabel("red kick", library->ColorsLabelQuery(KRed, "kick", KAnyFilter));
    PrintLabel("blue", library->ColorsLabelQuery(KBlue, "", KAnyFilter));
    PrintLabel("blue snare", library->ColorsLabelQuery(KBlue, "snare", KAnyFilter));
    std::printf(
        "keyworded %zu\n",
        fs.AsFileSystemImportExport()->GetUserKeywordAssignedItemsForPlace(drumsPlace).size());

    // The pads leave the library; garbage collection removes their rows.
    PrintCounts("before");
    library->UpdateLibraryFolders({TLibraryFolder{drumsPlace, 0, TString("Drums")}});
    const TInterfacePtr<IFileSystemRescan> rescan = fs.AsFileSystemRescan();
    rescan->MarkUnusedFiles();
    PrintCounts("marked");
    int steps = 0;
    while (rescan->SweepUnusedFiles() && steps < 1000) {
        ++steps;
    }
    PrintCounts("swept");
    std::printf("pad row %d\n", fs.FileIdFromPath(P(pads / "Warm Pad.m4a")));
    PrintLabel("red after", library->ColorsLabelQuery(KRed, "", KAnyFilter));

    OsLayerExit();
    return 0;
}

// The second process: the same file opened without the update bit.
int SecondSession(const stdfs::path& root, const std::string& file) {
    LFileSystem& fs = *SFileSystem();
    fs.Open(kfs::path(file), LFileSystem::KWriteAheadLog, 10, 20);
    std::printf("reopened healthy=%d\n", fs.IsDatabaseHealthy());
    const TInterfacePtr<ILibrary> library = fs.AsLibrary();
    PrintLabel("red again", library->ColorsLabelQuery(KRed, "", KAnyFilter));
    PrintLabel("red kick again", library->ColorsLabelQuery(KRed, "kick", KAnyFilter));
    std::string roots = "roots:";
    for (const TLibraryFolder& root : library->LoadLibraryRoots()) {
        roots += " " + root.mName.ToStdString();
    }
    std::printf("%s\n", roots.c_str());
    const std::int32_t soft = fs.FileIdFromPath(P(root / "Drums" / "Kicks" / "Kick Soft.m4a"));
    std::printf("soft colours %d\n",
                fs.AsFileSystemImportExport()->GetFileExportData(soft).mColors);
    OsLayerExit();
    return 0;
}

ChildResult RunSession(const kestrun_test::TempDir& dir,
                       int (*session)(const stdfs::path&, const std::string&)) {
    return RunInChild(dir, [&] {
        PrepareProcess(dir);
        InstallFileSystemHooks();
        const auto capture =
            kestrun::logging::CaptureScope::install(std::make_shared<OutputLines>());
        OsLayerStartup();
        return session(dir.root() / "library", dir.file("files.db"));
    });
}

TEST(EndToEndProcess, ALibrarySessionAndAReadOnlyReopen) {
    const kestrun_test::TempDir dir("endtoend");
    const ChildResult first = RunSession(dir, FirstSession);
    ASSERT_TRUE(first.ExitedWith(0)) << first.status << "\n" << first.output;
    for (const char* line :
         {"opened version=1218\n", "stored 1\n", "pending export 4\n",
          "label red: Kick Hard.m4a Snare.m4a Warm Pad.m4a\n", "label red kick: Kick Hard.m4a\n",
          "label blue: Kick Soft.m4a\n", "label blue snare:\n", "keyworded 2\n",
          "counts before: unmarked=15 marked=0 places=3\n",
          // The pads folder and its file.
          "counts marked: unmarked=13 marked=2 places=2\n",
          "counts swept: unmarked=13 marked=0 places=2\n", "pad row 0\n",
          "label red after: Kick Hard.m4a Snare.m4a\n"}) {
        EXPECT_TRUE(first.Has(line)) << line << "\n" << first.output;
    }
    EXPECT_FALSE(first.Has("Exit: ")) << first.output;
    // The shut-down's maintenance ran "ANALYZE".
    EXPECT_THAT(
        browser_test::FileRows(dir.file("files.db"), "SELECT count(*) > 0 FROM sqlite_stat1"),
        ::testing::ElementsAre("1"));

    const ChildResult second = RunSession(dir, SecondSession);
    ASSERT_TRUE(second.ExitedWith(0)) << second.status << "\n" << second.output;
    for (const char* line :
         {"reopened healthy=1", "label red again: Kick Hard.m4a Snare.m4a\n",
          "label red kick again: Kick Hard.m4a\n", "roots: Drums Plugins\n", "soft colours 32"}) {
        EXPECT_TRUE(second.Has(line)) << line << "\n" << second.output;
    }
}

} // namespace
