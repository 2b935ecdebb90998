// The facade's library interface on real database files: every operation without a database and
// with ids below 1, and the operations that do more than hand their arguments on: the tree move,
// file data by path, the plug-in synchronisation and its rollback, the device id of a moved
// hosted device, use counts and keywords.

#include "BrowserTestSupport.h"

#include <browser/LFileSystem.h>

#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/Metadata.h>
#include <kestrun/velm_library/MetadataKeys.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using browser_test::Exec;
using browser_test::FacadeFixture;
using browser_test::Rows;
using NFileSystemLibrary::ILibrary;
namespace kfs = kestrun::filesystem;
namespace vl = kestrun::velm_library;

// Rows changed on the facade's connection since it opened.
int Changes(LFileSystem& facade) {
    // Counts every row that INSERT, UPDATE and DELETE have changed on the facade's own SQLite
    // connection since it opened. The tests take this number before and after a call, and an equal
    // number proves that the call wrote nothing.
    return sqlite3_total_changes(facade.Database()->GetDatabase()->GetHandle());
}

// Builds a metadata set from pairs of key name and text. Each name is turned into its key id
// through the metadata key table, and the values are added in the order given.
vl::Metadata Values(std::initializer_list<std::pair<const char*, std::string>> texts) {
    vl::Metadata metadata;
    for (const auto& [name, value] : texts) {
        // The key is looked up by its name, so every name passed here has to be one the key table
        // knows.
        metadata.addValue(vl::metadataKeyTable().keyForName(name).mId, value);
    }
    return metadata;
}

// ---------------------------------------------------------------------------------------------
// Every operation: without a database, and with ids below 1.

const THotSwapFilter KAnyFilter{3, 0, 0};

// One row of the table that drives the two parameterised suites: an operation of the library
// interface, and a check that the call gave that operation's empty answer.
struct SlotCase {
    // Used both as the printed test name and as the gtest parameter name, so it has to be unique
    // and hold only letters, digits or underscores.
    const char* name;
    // Whether the operation gives its empty answer, without a query, for an id below 1 even
    // with a database.
    bool guardsIds;
    // Calls the operation with `id` wherever it takes a file, folder or keyword id; true when
    // the answer is the operation's empty value.
    std::function<bool(ILibrary&, std::int32_t)> givesEmptyAnswer;
};

// A single pack with a name and a unique id. It gives the pack synchronisation calls a list that
// is not empty, so that they have something they could write.
std::vector<TPackInfo> SomePacks() {
    TPackInfo pack;
    pack.mName = TString("Pack");
    pack.mUniqueId = TString("www.example.com:pack");
    return {pack};
}

// A function-local static, so the table is built on first use. This matters because both
// INSTANTIATE_TEST_SUITE_P lines read it while static objects are still being set up, and a
// namespace-scope vector might not exist yet at that point.
const std::vector<SlotCase>& SlotCases() {
    static const std::vector<SlotCase> cases = {
        {"UpdateLibraryFolders", false,
         [](ILibrary& l, std::int32_t id) {
             // A folder entry whose first field is the tested id, so the id can reach the folder
             // update.
             return l.UpdateLibraryFolders({{id, 1, TString("Lib")}}).empty();
         }},
        {"LoadLibraryRoots", false, [](ILibrary& l, std::int32_t) { return l.LoadLibraryRoots().empty(); }},
        {"SetUnavailablePlaces", false,
         [](ILibrary& l, std::int32_t) {
             // This operation has no answer to check, so the lambda returns true. The test then
             // only shows that the call returns normally without a usable database.
             l.SetUnavailablePlaces({kfs::path("/gone")});
             return true;
         }},
        {"ResetUnusedFilesMarkForTree", false,
         [](ILibrary& l, std::int32_t) {
             // Moves a tree that does not exist here. Without a database the call has to return
             // without touching anything.
             l.ResetUnusedFilesMarkForTree(kfs::path("/lib/Old"), kfs::path("/lib/New"));
             return true;
         }},
        {"FindFilesByFileName", false,
         [](ILibrary& l, std::int32_t id) {
             // The pattern "%" would match every name, so an empty result cannot come from a
             // pattern that fails to match.
             return l.FindFilesByFileName(TString("%"), id).empty();
         }},
        {"IsFileBelowReadOnlyLibraryRoots", false,
         [](ILibrary& l, std::int32_t) {
             // The empty answer of a yes-or-no query is false, so it is negated to give true.
             return !l.IsFileBelowReadOnlyLibraryRoots(kfs::path("/lib/a.wav"));
         }},
        {"FindSoundsTagFolders", false,
         [](ILibrary& l, std::int32_t) { return l.FindSoundsTagFolders("", {}).empty(); }},
        {"FindSoundsFilesForTagFolder", false,
         [](ILibrary& l, std::int32_t) {
             return l.FindSoundsFilesForTagFolder(TString("Leads"), "").empty();
         }},
        {"CountO4VTagFolders", false,
         [](ILibrary& l, std::int32_t) { return l.CountO4VTagFolders("", KAnyFilter).empty(); }},
        {"O4VKoxdPresets", false,
         [](ILibrary& l, std::int32_t id) { return l.O4VKoxdPresets(id, "").empty(); }},
        {"O4VPatchesOrBareDevices", false,
         [](ILibrary& l, std::int32_t) {
             return l.O4VPatchesOrBareDevices(TString("Oxel Instrument"), "", true).empty();
         }},
        {"GetPatchRefByFileId", true,
         [](ILibrary& l, std::int32_t id) {
             const TPatchRef ref = l.GetPatchRefByFileId(id);
             // Both fields are checked, because an empty patch name together with file id 0 is the
             // value the operation gives when it finds nothing.
             return ref.mPatchName.View().empty() && ref.mPatchFileId == 0;
         }},
        {"PresetFoldersForKestrunDevice", false,
         [](ILibrary& l, std::int32_t) {
             return l.PresetFoldersForKestrunDevice(2, TString("device:kestrun:instr:Synth"), "")
                 .empty();
         }},
        {"KestrunDevicesFiltered", false,
         [](ILibrary& l, std::int32_t) { return l.KestrunDevicesFiltered(2, 1, "", {}).empty(); }},
        {"PresetsForKestrunDevice", false,
         [](ILibrary& l, std::int32_t) {
             return l
                 .PresetsForKestrunDevice(2, TString("device:kestrun:instr:Synth"),
                                          TString("Leads"), "")
                 .empty();
         }},
        {"DeviceIdForDeviceFolder", true,
         [](ILibrary& l, std::int32_t id) { return l.DeviceIdForDeviceFolder(id).View().empty(); }},
        {"PresetsForKestrunDeviceFolder", false,
         [](ILibrary& l, std::int32_t) {
             return l
                 .PresetsForKestrunDeviceFolder(TString("device:kestrun:instr:Synth"),
                                                TString("Synth"), "")
                 .empty();
         }},
        {"OtherPresetsFolderForKestrunDeviceFolder", false,
         [](ILibrary& l, std::int32_t) {
             return !l.OtherPresetsFolderForKestrunDeviceFolder(
                 2, TString("device:kestrun:instr:Synth"), TString("Synth"), "");
         }},
        {"OtherUserPresetsForKestrunDeviceFolder", false,
         [](ILibrary& l, std::int32_t) {
             return l
                 .OtherUserPresetsForKestrunDeviceFolder(2, TString("device:kestrun:instr:Synth"),
                                                         TString("Synth"), "")
                 .empty();
         }},
        {"AllThumpKits", false,
         [](ILibrary& l, std::int32_t) { return l.AllThumpKits("", {}).empty(); }},
        {"BareThumpKitFromCoreLibrary", false,
         [](ILibrary& l, std::int32_t) { return l.BareThumpKitFromCoreLibrary("", {}).empty(); }},
        {"DoVirtualFoldersExist", false,
         [](ILibrary& l, std::int32_t) { return l.DoVirtualFoldersExist("", {}).empty(); }},
        {"FindVirtualFolders", false,
         [](ILibrary& l, std::int32_t) { return l.FindVirtualFolders("", {}).empty(); }},
        {"FindFilesInVirtualFolder", false,
         [](ILibrary& l, std::int32_t) {
             return l.FindFilesInVirtualFolder(TString("Drum Hits"), "", {}).empty();
         }},
        {"AllFilesOrFoldersForMask", false,
         [](ILibrary& l, std::int32_t) { return l.AllFilesOrFoldersForMask("", 0x7fff).empty(); }},
        {"AllSongsFromProjectTemplates", false,
         [](ILibrary& l, std::int32_t) { return l.AllSongsFromProjectTemplates("").empty(); }},
        {"AllGrandChildren", true,
         [](ILibrary& l, std::int32_t id) { return l.AllGrandChildren(id, "", {}).empty(); }},
        {"GetMetadataSampleDataForFileId", false,
         [](ILibrary& l, std::int32_t id) {
             return l
                 .GetMetadataSampleDataForFileId(
                     id, static_cast<std::int32_t>(vl::makeMetadataKeyId("PaSF")))
                 .empty();
         }},
        {"GetSamplesWithAncestor", false,
         [](ILibrary& l, std::int32_t id) { return l.GetSamplesWithAncestor(id).empty(); }},
        {"LoadAllPacks", false, [](ILibrary& l, std::int32_t) { return l.LoadAllPacks("", {}).empty(); }},
        {"AllChildren", false,
         [](ILibrary& l, std::int32_t id) { return l.AllChildren(id, "", {}).empty(); }},
        {"GetFileDataByPath", false,
         [](ILibrary& l, std::int32_t) {
             // A path with no row, so only the file id needs to be 0 here.
             return l.GetFileDataByPath(kfs::path("/lib/none.wav")).mFileId == 0;
         }},
        {"GetFileData", true,
         [](ILibrary& l, std::int32_t id) {
             const FileDataRecord record = l.GetFileData(id);
             // A record with file id 0 and no name is the empty value. The fixture's file has a
             // real name, so an empty name cannot come from the row itself.
             return record.mFileId == 0 && record.mName.View().empty();
         }},
        {"FilesWithO4VSubtype", false,
         [](ILibrary& l, std::int32_t) { return l.FilesWithO4VSubtype(1, std::nullopt).empty(); }},
        {"ResetAllColors", false,
         [](ILibrary& l, std::int32_t) {
             l.ResetAllColors();
             return true;
         }},
        {"RemoveAllKeywords", false,
         [](ILibrary& l, std::int32_t) {
             l.RemoveAllKeywords();
             return true;
         }},
        {"RemoveAllFeatureValues", false,
         [](ILibrary& l, std::int32_t) {
             l.RemoveAllFeatureValues();
             return true;
         }},
        {"ResetScannerVersionForAllPlugins", false,
         [](ILibrary& l, std::int32_t) {
             l.ResetScannerVersionForAllPlugins();
             return true;
         }},
        {"LoadAllEnabledPlugins", false,
         [](ILibrary& l, std::int32_t) { return l.LoadAllEnabledPlugins("", {}).empty(); }},
        {"PluginPresets", false,
         [](ILibrary& l, std::int32_t) {
             return l.PluginPresets(TString("device:vst3:audiofx:Plug"), "").empty();
         }},
        {"RemoveAllPluginFiles", false,
         [](ILibrary& l, std::int32_t) {
             l.RemoveAllPluginFiles();
             return true;
         }},
        {"SetVirtualFolders", false,
         [](ILibrary& l, std::int32_t) {
             // Each entry here has a folder name, a number and a list of the tag names it gathers.
             l.SetVirtualFolders({{TString("Leads"), 1, {TString("Leads")}}});
             return true;
         }},
        {"SynchronizePlugins", false,
         [](ILibrary& l, std::int32_t) {
             // The fields are name, path, device id and maker, the same order the Plugin helper
             // uses further down.
             l.SynchronizePlugins({{TString("Plug"), TString("Effects"),
                                    TString("device:vst3:audiofx:Plug"), TString("Maker")}});
             return true;
         }},
        {"SynchronizeAvailablePacks", false,
         [](ILibrary& l, std::int32_t) {
             l.SynchronizeAvailablePacks(SomePacks());
             return true;
         }},
        {"SynchronizeUnavailablePacks", false,
         [](ILibrary& l, std::int32_t) {
             l.SynchronizeUnavailablePacks(SomePacks());
             return true;
         }},
        {"SynchronizeAvailablePacksAsync", false,
         [](ILibrary& l, std::int32_t) {
             l.SynchronizeAvailablePacksAsync(SomePacks());
             return true;
         }},
        {"SynchronizeUnavailablePacksAsync", false,
         [](ILibrary& l, std::int32_t) {
             l.SynchronizeUnavailablePacksAsync(SomePacks());
             return true;
         }},
        // Its empty answer is the use-count limit, not 0.
        {"IncreaseUseCount", true,
         [](ILibrary& l, std::int32_t id) {
             // The operation returns the limit, so the check compares against the limit rather
             // than against 0.
             return l.IncreaseUseCount(id) == ILibrary::KUseCountLimit;
         }},
        {"IncreaseUseCountAsync", true,
         [](ILibrary& l, std::int32_t id) {
             // The asynchronous calls have no return value, so only their side effects can be
             // checked. In the guarded suite, the change count shows that those side effects are
             // nothing.
             l.IncreaseUseCountAsync(id);
             return true;
         }},
        {"SetUseCount", true,
         [](ILibrary& l, std::int32_t id) {
             l.SetUseCount(id, 7);
             return true;
         }},
        {"SetUseCountAsync", true,
         [](ILibrary& l, std::int32_t id) {
             l.SetUseCountAsync(id, 7);
             return true;
         }},
        {"GetMaxUseCount", false, [](ILibrary& l, std::int32_t) { return l.GetMaxUseCount() == 0; }},
        {"FetchUserFolders", false,
         [](ILibrary& l, std::int32_t) { return l.FetchUserFolders({}).empty(); }},
        {"SetColorAndPendingExport", true,
         [](ILibrary& l, std::int32_t id) {
             l.SetColorAndPendingExport(id, 3, true);
             return true;
         }},
        {"SetAllColorsAndPendingExport", true,
         [](ILibrary& l, std::int32_t id) {
             l.SetAllColorsAndPendingExport(id, 0x0f);
             return true;
         }},
        {"ResetColorForItemAndNonFolderChildren", true,
         [](ILibrary& l, std::int32_t id) {
             l.ResetColorForItemAndNonFolderChildren(id);
             return true;
         }},
        {"ResetColorForItemAndDescendants", true,
         [](ILibrary& l, std::int32_t id) {
             l.ResetColorForItemAndDescendants(id);
             return true;
         }},
        {"ClearUserKeywords", true,
         [](ILibrary& l, std::int32_t id) {
             // A list that holds only the tested id, so the guard has to work on each element of a
             // list as well.
             l.ClearUserKeywords({id});
             return true;
         }},
        {"SetColorAndPendingExportAsync", true,
         [](ILibrary& l, std::int32_t id) {
             l.SetColorAndPendingExportAsync(id, 3, true);
             return true;
         }},
        {"SetAllColorsAndPendingExportAsync", true,
         [](ILibrary& l, std::int32_t id) {
             l.SetAllColorsAndPendingExportAsync(id, 0x0f);
             return true;
         }},
        {"FileWithColorExists", false,
         [](ILibrary& l, std::int32_t) { return !l.FileWithColorExists(3); }},
        {"ColorsLabelQuery", false,
         [](ILibrary& l, std::int32_t) { return l.ColorsLabelQuery(3, "", {}).empty(); }},
        {"BuiltinDevicesWithColoredFolders", false,
         [](ILibrary& l, std::int32_t) { return l.BuiltinDevicesWithColoredFolders().empty(); }},
        {"DeviceFileIdFromCoreLibrary", false,
         [](ILibrary& l, std::int32_t) {
             return l.DeviceFileIdFromCoreLibrary(TString("device:kestrun:instr:Synth")) == 0;
         }},
        {"RenameDeviceId", false,
         [](ILibrary& l, std::int32_t) {
             l.RenameDeviceId(kfs::path("/lib/Patch.koxd"));
             return true;
         }},
        {"SetKeywordForFile", true,
         [](ILibrary& l, std::int32_t id) {
             // Mode 0 adds keywords; the keyword test further down uses KRemoveKeywords to remove
             // them instead.
             l.SetKeywordForFile(id, {TString("Genre|Rock")}, 0);
             return true;
         }},
        {"SetKeywordForFilesAsync", true,
         [](ILibrary& l, std::int32_t id) {
             l.SetKeywordForFilesAsync({id}, {TString("Genre|Rock")}, 0);
             return true;
         }},
        // The id stands for the keyword path here: the empty path below 1.
        {"FileIdForKeyword", true,
         [](ILibrary& l, std::int32_t id) {
             return l.FileIdForKeyword(id > 0 ? TString("Genre|Rock") : TString()) == 0;
         }},
        {"DeleteKeyword", true,
         [](ILibrary& l, std::int32_t id) { return l.DeleteKeyword(id).empty(); }},
        {"DeleteKeywordAsync", true,
         [](ILibrary& l, std::int32_t id) {
             l.DeleteKeywordAsync(id);
             return true;
         }},
        {"RenameKeyword", true,
         [](ILibrary& l, std::int32_t id) {
             return l.RenameKeyword(id, TString("Genre|Pop"), 0).empty();
         }},
        {"RenameKeywordAsync", true,
         [](ILibrary& l, std::int32_t id) {
             l.RenameKeywordAsync(id, TString("Genre|Pop"), 0);
             return true;
         }},
        {"SetModDate", true,
         [](ILibrary& l, std::int32_t id) {
             l.SetModDate(id, 1700000000);
             return true;
         }},
    };
    // The same reference is returned on every call. SlotName and the parameter values copy out of
    // this one table.
    return cases;
}

// Copies only the rows whose guardsIds is true, so the suite for ids below 1 runs just the
// operations that promise to check the id before they query.
std::vector<SlotCase> GuardingSlotCases() {
    std::vector<SlotCase> cases;
    for (const SlotCase& slot : SlotCases()) {
        if (slot.guardsIds) {
            cases.push_back(slot);
        }
    }
    return cases;
}

// Turns a SlotCase into the suffix of the generated test name, for example
// EverySlot/LibrarySlotTest.GetFileData/0 becomes readable as that operation's name.
std::string SlotName(const ::testing::TestParamInfo<SlotCase>& info) {
    return info.param.name;
}

// Combines the facade fixture with the parameter interface. GuardedSlotTest is an alias, but gtest
// takes the token after TEST_P as the suite name, so it becomes a separate suite with its own
// instantiation and its own list of parameters.
class LibrarySlotTest : public FacadeFixture, public ::testing::WithParamInterface<SlotCase> {};
using GuardedSlotTest = LibrarySlotTest;

TEST_P(LibrarySlotTest, GivesItsEmptyAnswerWithoutADatabase) {
    // Runs once for each entry of SlotCases.
    const SlotCase& slot = GetParam();
    // Never opened.
    EXPECT_TRUE(slot.givesEmptyAnswer(*facade->AsLibrary().Get(), 1));
    // Opened with content, then marked corrupted: the facade no longer uses the connection.
    Open();
    // A real row whose id is then passed in. This way an empty answer after the corruption mark
    // cannot come from a missing row or from the guard on ids below 1.
    const std::int32_t id = facade->Database()->AddOrUpdateFile(
        kfs::path("/lib/Patch.koxd"), Values({{"device-type", "Instrument"}}));
    ASSERT_GT(id, 0);
    // After this call Database() returns null. The next assertion checks that, so the call that
    // follows really does go through the path where there is no database.
    facade->MarkDatabaseCorrupted();
    ASSERT_EQ(facade->Database(), nullptr);
    EXPECT_TRUE(slot.givesEmptyAnswer(*facade->AsLibrary().Get(), id));
}

TEST_P(GuardedSlotTest, GivesItsEmptyAnswerForIdsBelowOne) {
    // Runs only for the operations that guard ids.
    const SlotCase& slot = GetParam();
    Open();
    // Rows the operations could reach if the id were not guarded.
    const std::int32_t id = facade->Database()->AddOrUpdateFile(kfs::path("/lib/a.wav"), {});
    ASSERT_GT(id, 0);
    // The file also carries a keyword, so the keyword operations would have a row to change if
    // they ignored the guard.
    facade->Database()->AssignKeyword(id, TString("Genre|Rock"));
    const int before = Changes(*facade);
    // Tests zero, minus one and the smallest 32-bit value. The smallest value is written as
    // -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    for (const std::int32_t below : {0, -1, -2147483647 - 1}) {
        EXPECT_TRUE(slot.givesEmptyAnswer(*facade->AsLibrary().Get(), below)) << below;
    }
    // No row may change, so even the operations without an answer, such as SetUseCount, are shown
    // to skip their write.
    EXPECT_EQ(Changes(*facade), before);
}

// Every operation, without a database.
INSTANTIATE_TEST_SUITE_P(EverySlot, LibrarySlotTest, ::testing::ValuesIn(SlotCases()), SlotName);
// Only the guarded operations, with ids below 1.
INSTANTIATE_TEST_SUITE_P(SlotsWithIds, GuardedSlotTest, ::testing::ValuesIn(GuardingSlotCases()),
                         SlotName);

using LibraryTest = FacadeFixture;

TEST_F(LibraryTest, TheInterfaceKeepsTheFacadeAlive) {
    // The weak pointer does not keep the facade alive. It only reports whether the facade still
    // exists.
    TWeakPtr<LFileSystem> weak(facade.Get());
    TInterfacePtr<ILibrary> library = facade->AsLibrary();
    // Drops the fixture's own strong reference to the facade. After this, only the interface
    // pointer can keep it alive.
    facade = nullptr;
    EXPECT_NE(weak.Get(), nullptr);
    // Releasing the last interface pointer destroys the facade, so the weak pointer now gives
    // null.
    library = nullptr;
    EXPECT_EQ(weak.Get(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The tree move and file data by path.

TEST_F(LibraryTest, AMovedFolderTreeKeepsItsRowsAndLosesItsUnusedMarks) {
    Open();
    TFileDatabase& db = *facade->Database();
    // Adding a file deep in the tree also creates rows for its parent folders. That is why
    // /lib/Old has an id on the line after the next one.
    const std::int32_t file = db.AddOrUpdateFile(kfs::path("/lib/Old/Sub/a.wav"), {});
    // A file outside the moved tree, used as a control for the marks.
    const std::int32_t other = db.AddOrUpdateFile(kfs::path("/lib/Other/b.wav"), {});
    const std::int32_t old = facade->FileIdFromPath(kfs::path("/lib/Old"));
    ASSERT_GT(file, 0);
    ASSERT_GT(old, 0);
    // Sets flag 8 on every row, folders included. This flag is the mark that the move has to clear
    // inside the tree.
    Exec(*facade, "UPDATE files SET flags = flags | 8");

    // Moves /lib/Old to /lib/New.
    facade->ResetUnusedFilesMarkForTree(kfs::path("/lib/Old"), kfs::path("/lib/New"));

    // The folder keeps its row and its id. It is moved, not copied.
    EXPECT_EQ(facade->FileIdFromPath(kfs::path("/lib/New")), old);
    // The file below it is found under the new path, still with the same id.
    EXPECT_EQ(facade->FileIdFromPath(kfs::path("/lib/New/Sub/a.wav")), file);
    EXPECT_EQ(facade->FileIdFromPath(kfs::path("/lib/Old/Sub/a.wav")), 0);
    // Only the moved folder and the file are checked. The flag has to be cleared on both of them.
    EXPECT_EQ(Rows(*facade, "SELECT COUNT(*) FROM files WHERE flags & 8 <> 0 AND file_id IN (" +
                                std::to_string(old) + ", " + std::to_string(file) + ")"),
              std::vector<std::string>{"0"});
    // Outside the tree the marks stay.
    EXPECT_EQ(Rows(*facade, "SELECT flags & 8 FROM files WHERE file_id = " + std::to_string(other)),
              std::vector<std::string>{"8"});
}

TEST_F(LibraryTest, AnOldPathWithoutARowMovesNothing) {
    // Every step of this test has to leave the database exactly as it was.
    Open();
    TFileDatabase& db = *facade->Database();
    const std::int32_t file = db.AddOrUpdateFile(kfs::path("/lib/Old/a.wav"), {});
    // Sets flag 8 on every row, so that a wrongly applied move would show up as a change.
    Exec(*facade, "UPDATE files SET flags = flags | 8");
    // Taken after the UPDATE, so the flag writes themselves do not count.
    const int before = Changes(*facade);

    // No row exists for /lib/Missing, so nothing is moved.
    facade->ResetUnusedFilesMarkForTree(kfs::path("/lib/Missing"), kfs::path("/lib/New"));
    // A file path names no folder: its leaf is looked up as a child, which does not exist.
    facade->ResetUnusedFilesMarkForTree(kfs::path("/lib/Old/a.wav/x"), kfs::path("/lib/New"));

    // Neither call wrote a row, and the marks are kept everywhere.
    EXPECT_EQ(Changes(*facade), before);
    EXPECT_EQ(facade->FileIdFromPath(kfs::path("/lib/Old/a.wav")), file);
    // No folder was created at the target path.
    EXPECT_EQ(facade->FileIdFromPath(kfs::path("/lib/New")), 0);
}

TEST_F(LibraryTest, FileDataByPathIsTheDataOfThePathsRow) {
    Open();
    // The file name contains a space, so the lookup is shown to keep the name whole.
    const std::int32_t file = facade->Database()->AddOrUpdateFile(kfs::path("/lib/Kick 1.wav"), {});
    const FileDataRecord byPath = facade->GetFileDataByPath(kfs::path("/lib/Kick 1.wav"));
    EXPECT_EQ(byPath.mFileId, file);
    EXPECT_EQ(byPath.mName.ToStdString(), "Kick 1.wav");
    // GetFileData by id gives the same row as the lookup by path.
    EXPECT_EQ(facade->GetFileData(file).mFileId, file);
    // These three paths give no record. The first differs from the stored name only in letter
    // case, so the lookup by path is case-sensitive. The second reaches below a file. The third is
    // empty.
    for (const char* path : {"/lib/kick 1.wav", "/lib/Kick 1.wav/x", ""}) {
        const FileDataRecord none = facade->GetFileDataByPath(kfs::path(path));
        EXPECT_EQ(none.mFileId, 0) << path;
        EXPECT_TRUE(none.mName.View().empty()) << path;
    }
}

// ---------------------------------------------------------------------------------------------
// Plug-in synchronisation.

TPluginDescription Plugin(const std::string& name, const std::string& path,
                          const std::string& deviceId) {
    // Brace initialisation in the order name, path, device id and maker. The maker is the same for
    // every plug-in.
    return {TString::FromUtf8(name), TString::FromUtf8(path), TString::FromUtf8(deviceId),
            TString("Maker")};
}

class PluginSyncTest : public FacadeFixture {
protected:
    // Each test here starts with an open database.
    void SetUp() override { Open(); }

    // file id|flags|place id of the plug-in entries, by name.
    std::vector<std::string> Entries() {
        // The columns are name, the flag 16 bit, whether a place is set, and the scanner version.
        // Rows joins the columns with "|", so one entry reads, for example, "Verb|0|1|8".
        return Rows(*facade, "SELECT name, flags & 16, place_id <> 0, scanner_version FROM files "
                             "WHERE file_type = str2fourcc('plug') ORDER BY name");
    }
    // The file id of the only plug-in entry with this name. It gives 0 when there is no such
    // entry, and also when more than one entry has the name.
    std::int32_t IdOf(const std::string& name) {
        const std::vector<std::string> rows =
            Rows(*facade, "SELECT file_id FROM files WHERE file_type = str2fourcc('plug') "
                          "AND name = '" +
                              name + "'");
        return rows.size() == 1 ? std::stoi(rows.front()) : 0;
    }

    // Three plug-ins with different paths and device ids. Their entries come back sorted by name
    // as Doublet, Synth and Verb.
    const std::vector<TPluginDescription> mPlugins = {
        Plugin("Doublet", "Effects::Time", "device:vst3:audiofx:Doublet"),
        Plugin("Verb", "Effects", "device:vst3:audiofx:Verb"),
        Plugin("Synth", "Instruments", "device:vst3:instr:Synth"),
    };
};

TEST_F(PluginSyncTest, NewPluginsAreStoredEnabledInThePluginsPlace) {
    // Starts from an empty database.
    facade->SynchronizePlugins(mPlugins);
    // Each new entry has flag 16 clear, a place set, and scanner version 8.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Doublet|0|1|8", "Synth|0|1|8", "Verb|0|1|8"}));
    // Called after the synchronisation, so the plug-in place already exists and its id is the one
    // all entries share.
    const std::int32_t place = facade->Database()->GetOrCreatePluginsPlaceId();
    EXPECT_EQ(Rows(*facade, "SELECT DISTINCT place_id FROM files WHERE file_type = "
                            "str2fourcc('plug')"),
              std::vector<std::string>{std::to_string(place)});
    // Each of the three entries counts as enabled.
    EXPECT_EQ(facade->LoadAllEnabledPlugins("", {}).size(), 3u);
}

TEST_F(PluginSyncTest, AListEqualToTheStoredPluginsWritesNothing) {
    facade->SynchronizePlugins(mPlugins);
    const int before = Changes(*facade);
    // The same list a second time.
    facade->SynchronizePlugins(mPlugins);
    // Reordered: the same.
    facade->SynchronizePlugins({mPlugins[2], mPlugins[0], mPlugins[1]});
    // Neither call changed a row.
    EXPECT_EQ(Changes(*facade), before);
}

TEST_F(PluginSyncTest, MissingPluginsAreDisabledNotDeletedAndComeBackUnderTheirIds) {
    facade->SynchronizePlugins(mPlugins);
    const std::int32_t doublet = IdOf("Doublet");
    // The number of rows before the empty list is synchronised.
    const std::int32_t files = std::stoi(Rows(*facade, "SELECT COUNT(*) FROM files").front());

    // An empty list means that every stored plug-in is missing.
    facade->SynchronizePlugins({});
    // Each entry now has flag 16 set and its place cleared, while its scanner version stays at 8.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"Doublet|16|0|8", "Synth|16|0|8", "Verb|16|0|8"}));
    // The row count is unchanged, so the entries were disabled rather than deleted.
    EXPECT_EQ(std::stoi(Rows(*facade, "SELECT COUNT(*) FROM files").front()), files);
    EXPECT_TRUE(facade->LoadAllEnabledPlugins("", {}).empty());

    // Listing Doublet again enables only its entry. The other two stay disabled.
    facade->SynchronizePlugins({mPlugins[0]});
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"Doublet|0|1|8", "Synth|16|0|8", "Verb|16|0|8"}));
    // Doublet is enabled again under its old row, not as a new one.
    EXPECT_EQ(IdOf("Doublet"), doublet);
}

TEST_F(PluginSyncTest, AnOutdatedScannerVersionIsStoredAgain) {
    facade->SynchronizePlugins(mPlugins);
    // Sets the scanner version of each plug-in entry to 0, which the next line checks.
    facade->ResetScannerVersionForAllPlugins();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Doublet|0|1|0", "Synth|0|1|0", "Verb|0|1|0"}));
    const std::int32_t doublet = IdOf("Doublet");
    // An entry whose stored version is outdated is written again during synchronisation.
    facade->SynchronizePlugins(mPlugins);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Doublet|0|1|8", "Synth|0|1|8", "Verb|0|1|8"}));
    // Rewriting the entry keeps its file id.
    EXPECT_EQ(IdOf("Doublet"), doublet);
}

TEST_F(PluginSyncTest, AnEntryWithoutDevicePathIsNeitherMatchedNorDisabled) {
    facade->SynchronizePlugins(mPlugins);
    const std::string doublet = std::to_string(IdOf("Doublet"));
    // Removes only the device-path value of Doublet. Its row and its other metadata stay.
    Exec(*facade, "DELETE FROM metadata WHERE file_id = " + doublet +
                      " AND key = metadatakeyid('device-path')");
    // Doublet's entry is not loaded: the empty list leaves it enabled.
    facade->SynchronizePlugins({});
    // Only Doublet keeps flag 16 clear and its place, because the empty list disabled only the
    // entries it could load.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"Doublet|0|1|8", "Synth|16|0|8", "Verb|16|0|8"}));
    // Listed, it is stored again (with its device path) and enabled.
    Exec(*facade, "UPDATE files SET flags = flags | 16, place_id = 0 WHERE file_id = " + doublet);
    // Doublet is listed, but its stored entry cannot be matched, so it is stored again.
    facade->SynchronizePlugins({mPlugins[0]});
    EXPECT_EQ(
        Rows(*facade, "SELECT flags & 16, place_id <> 0 FROM files WHERE file_id = " + doublet),
        std::vector<std::string>{"0|1"});
    // Exactly one device-path value, so storing the entry again does not leave a duplicate.
    EXPECT_EQ(Rows(*facade, "SELECT COUNT(*) FROM metadata WHERE file_id = " + doublet +
                                " AND key = metadatakeyid('device-path')"),
              std::vector<std::string>{"1"});
}

// Both plug-ins have the name "b". Only the way their path and device id are split differs.
TEST_F(PluginSyncTest, ASlashInsideANameDoesNotMakeTwoPluginsOne) {
    // Joined with "/", both would read "device:x/a/b".
    const std::vector<TPluginDescription> plugins = {Plugin("b", "a", "device:vst3:audiofx:x/"),
                                                     Plugin("b", "/a", "device:vst3:audiofx:x")};
    facade->SynchronizePlugins(plugins);
    const int before = Changes(*facade);
    // If the two were taken to be one entry, the second synchronisation would rewrite the entries
    // and change rows.
    facade->SynchronizePlugins(plugins);
    EXPECT_EQ(Changes(*facade), before);
    // Two separate entries with the same name.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"b|0|1|8", "b|0|1|8"}));
}

TEST_F(PluginSyncTest, AFailureRollsTheWholeSynchronisationBack) {
    // Stores Doublet and Verb, so Synth has no entry yet.
    facade->SynchronizePlugins({mPlugins[0], mPlugins[1]});
    const std::vector<std::string> before = Entries();
    const std::string files = Rows(*facade, "SELECT COUNT(*) FROM files").front();
    // Disabling Verb fails after Synth was stored and Doublet left alone.
    Exec(*facade, "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF flags ON files WHEN NEW.name = "
                  "'Verb' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The list adds Synth, keeps Doublet and leaves out Verb. The run fails when it tries to
    // disable Verb, and the error reaches the caller as an exception.
    EXPECT_ANY_THROW(facade->SynchronizePlugins({mPlugins[2], mPlugins[0]}));
    // The trigger is dropped before the checks, so it cannot affect the later writes.
    Exec(*facade, "DROP TRIGGER refuse");
    // The entries and the number of rows are as they were before the failed call. This includes
    // that Synth's row, which was inserted before the failure, is gone again.
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Rows(*facade, "SELECT COUNT(*) FROM files").front(), files);
    EXPECT_EQ(IdOf("Synth"), 0);
    // The facade stays usable.
    facade->SynchronizePlugins({mPlugins[2], mPlugins[0]});
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Doublet|0|1|8", "Synth|0|1|8", "Verb|16|0|8"}));
}

// ---------------------------------------------------------------------------------------------
// The device id of a moved hosted device.

class RenameDeviceIdTest : public FacadeFixture {
protected:
    void SetUp() override { Open(); }

    // The normalised device id that a patch at this path would have. Kind 1 goes with "Instrument"
    // and kind 2 with "Audio Effect" in these tests.
    static std::string PatchId(const std::string& path, std::int32_t kind) {
        return vl::normalizeDeviceId(vl::makePatchDeviceId(kfs::path(path), kind));
    }
    // A hosted device file at `path` whose stored identifier is `deviceId`.
    std::int32_t Device(const std::string& path, const std::string& deviceId,
                        const std::string& type) {
        // Returns the file id, or 0 if the file could not be added;
        // NothingChangesWhenAConditionFails checks that the ids are above 0.
        return facade->Database()->AddOrUpdateFile(
            kfs::path(path), Values({{"device-id", deviceId}, {"device-type", type}}));
    }
    // The device_id column of the row. front() assumes the row exists, so it is only used with ids
    // of rows that the test stored itself.
    std::string StoredId(std::int32_t id) {
        return Rows(*facade, "SELECT device_id FROM files WHERE file_id = " + std::to_string(id))
            .front();
    }
};

TEST_F(RenameDeviceIdTest, AnAbsolutePatchIdentifierFollowsTheFile) {
    // An id built from the old location, stored on a file that now lives at the new location.
    const std::string oldId = PatchId("/lib/Old/Bass.koxd", 1);
    const std::int32_t id = Device("/lib/New/Bass.koxd", oldId, "Instrument");
    ASSERT_EQ(StoredId(id), oldId);
    // Rebuilds the device id from the file's current path.
    facade->RenameDeviceId(kfs::path("/lib/New/Bass.koxd"));
    const std::string newId = PatchId("/lib/New/Bass.koxd", 1);
    // The check is meaningful only because the two paths give different ids.
    EXPECT_NE(newId, oldId);
    EXPECT_EQ(StoredId(id), newId);
    // The devices table keeps no row for the old identifier.
    EXPECT_EQ(Rows(*facade, "SELECT COUNT(*) FROM devices WHERE dev_identifier = '" + oldId + "'"),
              std::vector<std::string>{"0"});
}

TEST_F(RenameDeviceIdTest, TheDeviceTypeTextChoosesTheKind) {
    const std::string oldId = PatchId("/lib/Old/Fx.koxd", 2);
    // Kind 2 comes from the text "Audio Effect" rather than from the stored id.
    const std::int32_t id = Device("/lib/New/Fx.koxd", oldId, "Audio Effect");
    facade->RenameDeviceId(kfs::path("/lib/New/Fx.koxd"));
    EXPECT_EQ(StoredId(id), PatchId("/lib/New/Fx.koxd", 2));
}

TEST_F(RenameDeviceIdTest, OntoAKnownIdentifierTheLinksMoveToItsDevice) {
    const std::string oldId = PatchId("/lib/Old/Bass.koxd", 1);
    const std::string newId = PatchId("/lib/New/Bass.koxd", 1);
    const std::int32_t moved = Device("/lib/New/Bass.koxd", oldId, "Instrument");
    // A preset elsewhere already refers to the new identifier.
    facade->Database()->AddOrUpdateFile(kfs::path("/lib/Preset.kdv"),
                                        Values({{"cont-device-id", newId}}));
    facade->RenameDeviceId(kfs::path("/lib/New/Bass.koxd"));
    EXPECT_EQ(StoredId(moved), newId);
    // The moved file joins that existing device, so the identifier still has exactly one row.
    EXPECT_EQ(Rows(*facade, "SELECT COUNT(*) FROM devices WHERE dev_identifier = '" + newId + "'"),
              std::vector<std::string>{"1"});
}

TEST_F(RenameDeviceIdTest, NothingChangesWhenAConditionFails) {
    // One id from an old location, shared by the cases below. Each case fails a different
    // condition.
    const std::string oldId = PatchId("/lib/Old/Bass.koxd", 1);
    // Already the identifier of its path.
    const std::int32_t current =
        Device("/lib/Here.koxd", PatchId("/lib/Here.koxd", 1), "Instrument");
    // Not an absolute patch location.
    const std::int32_t relative =
        Device("/lib/Rel.koxd", "device:o4v:instr:app@Patches/Rel.koxd", "Instrument");
    // A device type text of none of the three kinds.
    const std::int32_t other = Device("/lib/Other.koxd", oldId, "Drum");
    // Not a hosted device file.
    const std::int32_t wave = Device("/lib/Bass.wav", oldId, "Instrument");
    // Each file id with its device id, in id order, as they were before the renames.
    const std::vector<std::string> before =
        Rows(*facade, "SELECT file_id, device_id FROM files ORDER BY file_id");
    const int changes = Changes(*facade);
    // The five paths give five cases: already current, a relative id, an unknown type text, a file
    // that is not a hosted device, and a path that has no row.
    for (const char* path : {"/lib/Here.koxd", "/lib/Rel.koxd", "/lib/Other.koxd", "/lib/Bass.wav",
                             "/lib/None.koxd"}) {
        facade->RenameDeviceId(kfs::path(path));
    }
    // No call wrote a row.
    EXPECT_EQ(Changes(*facade), changes);
    EXPECT_EQ(Rows(*facade, "SELECT file_id, device_id FROM files ORDER BY file_id"), before);
    // Each of the four setup rows exists, so the lack of change does not come from a file that was
    // never stored.
    EXPECT_GT(current * relative * other * wave, 0);
}

// ---------------------------------------------------------------------------------------------
// Use counts and dates.

TEST_F(LibraryTest, UseCountsRiseToTheLimitAndAnswerItWithoutARow) {
    Open();
    // The answer is 0 before any file has been stored.
    EXPECT_EQ(facade->GetMaxUseCount(), 0);
    const std::int32_t id = facade->Database()->AddOrUpdateFile(kfs::path("/lib/a.wav"), {});
    const std::int32_t other = facade->Database()->AddOrUpdateFile(kfs::path("/lib/b.wav"), {});
    // New files start with a use count of 0.
    EXPECT_EQ(facade->GetMaxUseCount(), 0);
    // The answer is the count after the increase.
    EXPECT_EQ(facade->IncreaseUseCount(id), 1);
    // Adds one more, so the same file now has a use count of 2.
    facade->IncreaseUseCountAsync(id);
    // The answer is the highest use count over all rows.
    EXPECT_EQ(facade->GetMaxUseCount(), 2);
    facade->SetUseCount(other, 40);
    // Sets the count to 5, replacing the 2 it had.
    facade->SetUseCountAsync(id, 5);
    EXPECT_EQ(facade->GetMaxUseCount(), 40);
    EXPECT_EQ(facade->GetFileData(id).mUseCount, 5);
    // The count of the other file is now at the limit.
    facade->SetUseCount(other, ILibrary::KUseCountLimit);
    // The count does not go past the limit, and the limit itself is the answer.
    EXPECT_EQ(facade->IncreaseUseCount(other), ILibrary::KUseCountLimit);
    // A file without a row.
    EXPECT_EQ(facade->IncreaseUseCount(other + 100), ILibrary::KUseCountLimit);
}

TEST_F(LibraryTest, AFailingUseCountIncreaseAnswersTheLimit) {
    Open();
    const std::int32_t id = facade->Database()->AddOrUpdateFile(kfs::path("/lib/a.wav"), {});
    // Aborts every change of use_count, so the increase fails inside the database.
    Exec(*facade, "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF use_count ON files BEGIN "
                  "SELECT RAISE(ABORT, 'refused'); END");
    // The failure gives the limit as the answer instead of throwing.
    EXPECT_EQ(facade->IncreaseUseCount(id), ILibrary::KUseCountLimit);
    Exec(*facade, "DROP TRIGGER refuse");
    // Nothing was written, and the count is still 0.
    EXPECT_EQ(facade->GetFileData(id).mUseCount, 0);
    // After the trigger is dropped, the increase works again and counts from 0.
    EXPECT_EQ(facade->IncreaseUseCount(id), 1);
}

TEST_F(LibraryTest, SetModDateWritesTheDateOfTheRow) {
    Open();
    const std::int32_t id = facade->Database()->AddOrUpdateFile(kfs::path("/lib/a.wav"), {});
    // Stores this number as the row's modification date.
    facade->SetModDate(id, 1234567);
    EXPECT_EQ(facade->GetFileData(id).mModDate, 1234567);
}

// ---------------------------------------------------------------------------------------------
// Keywords.

class KeywordSlotTest : public FacadeFixture {
protected:
    void SetUp() override {
        Open();
        // Two files, so that the operations on lists can be seen to reach each id they are given.
        mFile = facade->Database()->AddOrUpdateFile(kfs::path("/lib/a.wav"), {});
        mOther = facade->Database()->AddOrUpdateFile(kfs::path("/lib/b.wav"), {});
        ASSERT_GT(mFile, 0);
    }
    std::vector<std::string> UserKeywords(std::int32_t id) {
        // The user keywords of one file, sorted by text. It joins the file's metadata rows to
        // their value rows for the user-keyword key.
        return Rows(*facade, "SELECT mv.value FROM metadata AS md JOIN metadata_values AS mv ON "
                             "mv.id = md.value_id WHERE md.key = metadatakeyid('user-keyword') "
                             "AND md.file_id = " +
                                 std::to_string(id) + " ORDER BY mv.value");
    }
    std::string PendingExport(std::int32_t id) {
        // The flag 32 bit of the file's row, as text: "32" when the file is marked for export and
        // "0" when it is not.
        return Rows(*facade, "SELECT flags & 32 FROM files WHERE file_id = " + std::to_string(id))
            .front();
    }
    std::int32_t mFile = 0;
    std::int32_t mOther = 0;
};

TEST_F(KeywordSlotTest, AKeywordPathGivesItsRowMadeOnce) {
    const int before = Changes(*facade);
    // Neither an empty string nor a null string is a keyword path. Both give 0 and write nothing,
    // as the change count on the line after the next one shows.
    EXPECT_EQ(facade->FileIdForKeyword(TString()), 0);
    EXPECT_EQ(facade->FileIdForKeyword(TString("")), 0);
    EXPECT_EQ(Changes(*facade), before);
    // The first lookup of a keyword path creates its row.
    const std::int32_t rock = facade->FileIdForKeyword(TString("Genre|Rock"));
    EXPECT_GT(rock, 0);
    // A second lookup gives the same row instead of creating another.
    EXPECT_EQ(facade->FileIdForKeyword(TString("Genre|Rock")), rock);
    // The parent level "Genre" is a row of its own, separate from "Genre|Rock".
    EXPECT_NE(facade->FileIdForKeyword(TString("Genre")), rock);
}

TEST_F(KeywordSlotTest, KeywordsAreAddedAndRemovedAndMarkTheFileForExport) {
    // Mode 0 adds both keywords to both files. The results are checked straight after the call
    // returns.
    facade->SetKeywordForFilesAsync({mFile, mOther}, {TString("Genre|Rock"), TString("Mood")}, 0);
    EXPECT_EQ(UserKeywords(mFile), (std::vector<std::string>{"Genre|Rock", "Mood"}));
    EXPECT_EQ(UserKeywords(mOther), (std::vector<std::string>{"Genre|Rock", "Mood"}));
    // Adding keywords marks the file for export.
    EXPECT_EQ(PendingExport(mFile), "32");
    // KRemoveKeywords removes only the keywords listed, and the other one stays.
    facade->SetKeywordForFile(mFile, {TString("Mood")}, ILibrary::KRemoveKeywords);
    EXPECT_EQ(UserKeywords(mFile), std::vector<std::string>{"Genre|Rock"});
}

TEST_F(KeywordSlotTest, ClearingUserKeywordsDoesNotMarkForExport) {
    facade->SetKeywordForFilesAsync({mFile, mOther}, {TString("Genre|Rock")}, 0);
    // Clears the export mark on every row, so a mark seen after the next call could only have come
    // from that call.
    Exec(*facade, "UPDATE files SET flags = flags & ~32");
    // The 0 in the list does not stop the keywords of the other two files from being cleared.
    facade->ClearUserKeywords({mFile, 0, mOther});
    EXPECT_TRUE(UserKeywords(mFile).empty());
    EXPECT_TRUE(UserKeywords(mOther).empty());
    EXPECT_EQ(PendingExport(mFile), "0");
    EXPECT_EQ(PendingExport(mOther), "0");
}

TEST_F(KeywordSlotTest, RenamingTakesTheLastLevelOfTheNewPath) {
    facade->SetKeywordForFile(mFile, {TString("Genre|Rock")}, 0);
    const std::int32_t rock = facade->FileIdForKeyword(TString("Genre|Rock"));
    // The answer is the set of files that carry the renamed keyword.
    EXPECT_EQ(facade->RenameKeyword(rock, TString("Genre|Pop"), 0), std::set<std::int32_t>{mFile});
    // The stored path of the file's keyword now reads with the new name.
    EXPECT_EQ(UserKeywords(mFile), std::vector<std::string>{"Genre|Pop"});
    // A text of one level is the new name itself.
    const std::int32_t pop = facade->FileIdForKeyword(TString("Genre|Pop"));
    // A new text with a single level replaces only the last level, so "Genre|Pop" becomes
    // "Genre|Jazz".
    facade->RenameKeywordAsync(pop, TString("Jazz"), 0);
    EXPECT_EQ(UserKeywords(mFile), std::vector<std::string>{"Genre|Jazz"});
    // An empty name changes nothing.
    const std::int32_t jazz = facade->FileIdForKeyword(TString("Genre|Jazz"));
    // An empty name gives an empty set, and the keyword stays as it was.
    EXPECT_TRUE(facade->RenameKeyword(jazz, TString(""), 0).empty());
    EXPECT_EQ(UserKeywords(mFile), std::vector<std::string>{"Genre|Jazz"});
    // A keyword without a row.
    EXPECT_TRUE(facade->RenameKeyword(jazz + 1000, TString("Blues"), 0).empty());
}

TEST_F(KeywordSlotTest, DeletingAKeywordAnswersTheFilesThatCarriedIt) {
    facade->SetKeywordForFilesAsync({mFile, mOther}, {TString("Genre|Rock")}, 0);
    // The parent level, which neither file carries directly.
    const std::int32_t genre = facade->FileIdForKeyword(TString("Genre"));
    // Deleting the parent also removes "Genre|Rock" below it. The answer is both files that
    // carried it.
    EXPECT_EQ(facade->DeleteKeyword(genre), (std::set<std::int32_t>{mFile, mOther}));
    EXPECT_TRUE(UserKeywords(mFile).empty());
    // Once the keyword is deleted, a second delete finds no files.
    EXPECT_TRUE(facade->DeleteKeyword(genre).empty());
}

} // namespace
