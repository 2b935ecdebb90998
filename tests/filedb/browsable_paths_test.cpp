// Which paths belong in the library browser, judged over a real temporary tree, and the pending
// file changes that carry a copy, a move or a removal on disk into the rows and to observers.

#include "AncestorInvariant.h"
#include "FileDbBuilder.h"

#include <filedb/BrowsablePaths.h>
#include <filedb/IFileChangeAnnouncer.h>
#include <filedb/TFileDatabase.h>
#include <filedb/TFileSystemNotifications.h>
#include <filedb/TPendingFileChange.h>

#include <kestrun/filesystem/Path.h>
#include <kestrun_test/TempDir.h>

#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <core/TString.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace filedb_test {
namespace {

namespace kfs = kestrun::filesystem;
using ::testing::ElementsAre;

// Parent folders are made first, so a file deep in a tree that does not exist yet can still be
// written. Writing "data" leaves a non-empty file, and the stream is a temporary, so the file is
// closed at the end of the statement.
void Touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "data";
}

// A real tree in which the existing cases lie; the missing ones are named below it.
struct BrowsableTree {
    // The tree has one file or folder for each kind of path the rules single out. "Link" is a
    // symbolic link to the Music folder and "link.wav" is one to song.wav. The name built from raw
    // bytes is not valid UTF-8. Nothing is ever made under "Gone", so the Missing cases judge
    // paths that do not exist on disk.
    BrowsableTree() {
        Touch(root + "/Music/song.wav");
        Touch(root + "/Music/notes.json");
        Touch(root + "/Music/.hidden.wav");
        Touch(root + "/Music/.git/objects/x.wav");
        Touch(root + "/Music/$RECYCLE.BIN/x.wav");
        Touch(root + "/Music/Kestrun Folder Info/Properties.cfg");
        Touch(root + "/Music/Kestrun Folder Info/loop.wav");
        Touch(root + "/Music/.KestrunPresetInfo/a.kdv");
        Touch(root + "/Music/\xff\xfe.wav");
        std::filesystem::create_directories(root + "/Music/Drums.json");
        std::filesystem::create_symlink(root + "/Music", root + "/Link");
        std::filesystem::create_symlink(root + "/Music/song.wav", root + "/Music/link.wav");
    }
    // dir is declared before root, so it is constructed first and root can be taken from dir.file;
    // swapping the two members would call file on an unconstructed TempDir.
    kestrun_test::TempDir dir;
    std::string root = dir.file("tree");
};

// name becomes the test's suffix, relative is joined under the tree's root with "/", and expected
// is what IsBrowsablePath must return.
struct BrowsableCase {
    const char* name;
    const char* relative;
    bool expected;
};

class BrowsablePathTest : public ::testing::TestWithParam<BrowsableCase> {};

TEST_P(BrowsablePathTest, JudgesThePath) {
    // The static tree is built the first time any case runs and is shared by every case, so the
    // disk work is done once and the temporary folder lives until the program exits.
    static BrowsableTree tree;
    const BrowsableCase& c = GetParam();
    EXPECT_EQ(IsBrowsablePath(kfs::path(tree.root + "/" + c.relative)), c.expected) << c.relative;
}

// Some cases show that the rule is not a plain suffix check. A folder named Drums.json is
// browsable although notes.json is not. A recycle-bin name below Music is browsable, because only
// a bin directly below a drive is refused. A file reached through the linked folder is browsable
// although the link itself is not.
const BrowsableCase KBrowsableCases[] = {
    {"SupportedFile", "Music/song.wav", true},
    {"UnsupportedType", "Music/notes.json", false},
    {"FolderWhoseNameHasAnUnsupportedType", "Music/Drums.json", true},
    {"PlainFolder", "Music", true},
    {"HiddenFile", "Music/.hidden.wav", false},
    {"GitFolder", "Music/.git", false},
    {"FileBelowGitFolder", "Music/.git/objects/x.wav", false},
    {"ProductsHiddenFolder", "Music/.KestrunPresetInfo/a.kdv", false},
    {"RecycleBinNameBelowAnotherFolder", "Music/$RECYCLE.BIN/x.wav", true},
    {"FolderInfoPreferences", "Music/Kestrun Folder Info/Properties.cfg", true},
    {"FolderInfoSound", "Music/Kestrun Folder Info/loop.wav", false},
    {"FolderInfoFolderItself", "Music/Kestrun Folder Info", true},
    {"LinkToAFolder", "Link", false},
    {"LinkToAFile", "Music/link.wav", false},
    {"FileBelowALinkedFolder", "Link/song.wav", true},
    {"NameThatIsNotUtf8", "Music/\xff\xfe.wav", false},
    {"MissingSupportedFile", "Gone/a/b/song.wav", true},
    {"MissingHiddenFile", "Gone/.cache/song.wav", false},
    {"MissingFolderInfoPreferences", "Gone/a/b/Kestrun Folder Info/Properties.cfg", true},
    {"MissingFolderInfoOxelDevice", "Gone/a/b/Kestrun Folder Info/synth.kop", true},
    {"MissingFolderInfoSound", "Gone/a/b/Kestrun Folder Info/song.wav", false},
    {"MissingWithoutSuffix", "Gone/x", false},
    {"MissingUnsupportedType", "Gone/notes.json", false},
    {"MissingNameThatIsNotUtf8", "Gone/\xff.wav", false},
};

// The generator names each instantiated test after the case's name field, so those names must be
// unique and valid as test-name identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, BrowsablePathTest, ::testing::ValuesIn(KBrowsableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The default path has an empty stem and is still judged browsable, unlike MissingWithoutSuffix,
// which has a stem and no suffix.
TEST(BrowsablePathRules, AMissingPathWithoutAStemIsBrowsable) {
    EXPECT_TRUE(kfs::path().stem().empty());
    EXPECT_TRUE(IsBrowsablePath(kfs::path()));
}

// The recycle-bin rule works on components alone, with no disk involved. It is true only when the
// first component is a drive with a colon ("C:", or "E:\\" with a separator) and the second is a
// bin name; the three spellings are matched regardless of letter case. A "/" root, a drive without
// its colon, a bin below another folder, or a drive alone all give false.
TEST(BrowsablePathRules, RecycleBinsAreAPureRuleOfTheComponents) {
    using Components = std::vector<TString>;
    const auto t = [](const char16_t* text) { return TString(text); };
    EXPECT_TRUE(IsRecycleBinPath(Components{t(u"C:"), t(u"$Recycle.Bin"), t(u"x.wav")}));
    EXPECT_TRUE(IsRecycleBinPath(Components{t(u"D:"), t(u"RECYCLER")}));
    EXPECT_TRUE(IsRecycleBinPath(Components{t(u"E:\\"), t(u"recycled"), t(u"x.wav")}));
    EXPECT_FALSE(IsRecycleBinPath(Components{t(u"C:"), t(u"Music"), t(u"$RECYCLE.BIN")}));
    EXPECT_FALSE(IsRecycleBinPath(Components{t(u"/"), t(u"$RECYCLE.BIN"), t(u"x.wav")}));
    EXPECT_FALSE(IsRecycleBinPath(Components{t(u"C"), t(u"$RECYCLE.BIN")}));
    EXPECT_FALSE(IsRecycleBinPath(Components{t(u"C:")}));

    // A path below a recycle bin is refused by the component check as well, and an empty component
    // list is refused even when the second argument is true.
    EXPECT_FALSE(IsBrowsableComponents({t(u"C:"), t(u"$RECYCLE.BIN"), t(u"x.wav")}, false));
    EXPECT_FALSE(IsBrowsableComponents({}, true));
    // The decoder's replacement character stands for bytes that were not UTF-8.
    EXPECT_FALSE(IsBrowsableComponents({t(u"/"), t(u"tmp"), t(u"a\uFFFD.wav")}, false));
    // The component form refuses a folder-info folder named this way, although the real folder on
    // disk is judged browsable in FolderInfoFolderItself.
    EXPECT_FALSE(IsBrowsableComponents({t(u"/"), t(u"tmp"), t(u"Kestrun Folder Info")}, false));
}

// The facade's part, over real notifications: ids and the roots test from the database, and the
// removal notice sent to the observers.
class TestAnnouncer final : public TForgetable, public IFileChangeAnnouncer {
public:
    // The announcer keeps a reference to the database. In the fixture, db is declared before
    // announcer, so the database is destroyed after the announcer.
    explicit TestAnnouncer(TFileDatabase& database) : mDatabase(database) {}
    // An empty path maps to 0 without asking the database. These tests use 0 as the id of a path
    // that has no row.
    std::int32_t FileIdFromPath(const kfs::path& path) override {
        return path.empty() ? 0 : mDatabase.FileIdFromPath(path);
    }
    bool IsInLibraryRoots(std::int32_t fileId) override {
        return mDatabase.IsFileBelowLibraryRoots(fileId);
    }
    // Every change sent through here goes out as a removal notice, with the caller's force flag
    // passed on unchanged.
    void NotifyChange(std::int32_t fileId, const kfs::path& path, bool isFolder,
                      bool force) override {
        mNotifications->NotifyFileRemoved(fileId, path, isFolder, force);
    }
    TFileSystemNotifications& Notifications() override { return *mNotifications; }

private:
    TFileDatabase& mDatabase;
    TPtr<TFileSystemNotifications> mNotifications{new TFileSystemNotifications()};
};

// Hears only forced events: a file change is forced when the file lies below the library roots.
class JournalObserver final : public TFileSystemObserver {
public:
    // Returning true means only forced events reach this observer. A change that lies outside the
    // library roots, as in ACopyOutsideTheRootsIsNotForced, therefore leaves the journal empty.
    bool IgnoresUnforcedChanges() override { return true; }
    // Each removal adds one journal line, "removed <id> <path> folder" or "... file", with the
    // flag choosing the last word.
    void OnFileRemoved(const TFileSystemChange& change, const kfs::path& path, bool flag) override {
        journal.push_back("removed " + std::to_string(change.fileId) + " " + path.string() +
                          (flag ? " folder" : " file"));
    }
    void OnFileChanged(const TFileChangeRecord& record, bool) override {
        journal.push_back("changed " + std::to_string(record.fileId));
    }
    std::vector<std::string> journal;
};

// A place with a real folder on disk, a database row for each file, and an announcer that
// reports to one observer.
class PendingFileChangeTest : public ::testing::Test {
protected:
    // Rows are added in the order the builder needs: the place, then Drums, then Kick.wav inside
    // it, then Keys. Kick.wav gets exactly one metadata row (title), which the copy test counts.
    // The observer is registered by raw pointer, and the observer member keeps it alive for the
    // whole test.
    PendingFileChangeTest() {
        base = db.Dir().file("lib");
        Touch(base + "/Drums/Kick.wav");
        std::filesystem::create_directories(base + "/Keys");
        place = db.Place(base, 0);
        drums = db.Folder(place, "Drums");
        kick = db.File(drums, "Kick.wav");
        keys = db.Folder(place, "Keys");
        db.Metadata(kick, "title", "Deep Kick");
        announcer = TPtr<TestAnnouncer>(new TestAnnouncer(db.Database()));
        observer = TPtr<JournalObserver>(new JournalObserver());
        announcer->Notifications().AddObserver(observer.Get());
    }
    // After every test, the ancestor pairs must still agree with the parent links, so the mismatch
    // count must be 0. The destructor body runs before the members are destroyed, so db is still
    // open here.
    ~PendingFileChangeTest() override { EXPECT_EQ(db.Scalar(KAncestorMismatchSql), 0); }

    kfs::path At(const std::string& relative) const { return kfs::path(base + "/" + relative); }
    // Scalar returns -1 when no row matches, so -1 from Column means the file's row is gone. The
    // column name is pasted into the SQL text, so it must be a fixed column name.
    long long Column(const std::string& column, int fileId) {
        return db.Scalar("SELECT " + column + " FROM files WHERE file_id = ?1",
                         {std::int64_t{fileId}});
    }
    std::string Name(int fileId) {
        return db.Text("SELECT name FROM files WHERE file_id = ?1", {std::int64_t{fileId}});
    }
    // The announcer is attached here. A change built directly without SetAnnouncer announces
    // nothing, as WithoutAnAnnouncerNothingIsSent shows.
    TPendingFileChange Change(const kfs::path& source) {
        TPendingFileChange change(&db.Database(), source);
        change.SetAnnouncer(announcer.Get());
        return change;
    }

    FileDbBuilder db;
    std::string base;
    int place = 0, drums = 0, kick = 0, keys = 0;
    TPtr<TestAnnouncer> announcer;
    TPtr<JournalObserver> observer;
};

// The source row is found when the change is made. StoreFile then adds a new row under Keys,
// copies the source's one metadata row, leaves the source row where it was, and sends one forced
// "changed" event for the copy.
TEST_F(PendingFileChangeTest, ACopyAddsARowWithTheSourcesMetadataAndAnnouncesIt) {
    TPendingFileChange change = Change(At("Drums/Kick.wav"));
    EXPECT_EQ(change.FileId(), kick);
    std::filesystem::copy_file(base + "/Drums/Kick.wav", base + "/Keys/Kick.wav");
    const int copy = change.StoreFile(At("Keys/Kick.wav"), false);
    ASSERT_GT(copy, 0);
    EXPECT_NE(copy, kick);
    EXPECT_EQ(Column("parent_id", copy), keys);
    EXPECT_EQ(Name(copy), "Kick.wav");
    EXPECT_EQ(Column("parent_id", kick), drums);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM metadata WHERE file_id = ?1", {std::int64_t{copy}}),
              1);
    EXPECT_THAT(observer->journal, ElementsAre("changed " + std::to_string(copy)));
}

// The destination's parent folder gets a row named "outside". Because it lies outside the place,
// the event is not forced and the observer hears nothing.
TEST_F(PendingFileChangeTest, ACopyOutsideTheRootsIsNotForced) {
    TPendingFileChange change = Change(At("Drums/Kick.wav"));
    Touch(db.Dir().file("outside/Kick.wav"));
    const int copy = change.StoreFile(kfs::path(db.Dir().file("outside/Kick.wav")), false);
    ASSERT_GT(copy, 0);
    EXPECT_EQ(Name(static_cast<int>(Column("parent_id", copy))), "outside");
    EXPECT_TRUE(observer->journal.empty());
}

// A move updates the existing row in place, changing its parent and name, so the id stays the
// same.
TEST_F(PendingFileChangeTest, AMoveKeepsTheRowsIdAndAnnouncesIt) {
    TPendingFileChange change = Change(At("Drums/Kick.wav"));
    std::filesystem::rename(base + "/Drums/Kick.wav", base + "/Keys/Bass.wav");
    EXPECT_EQ(change.StoreMove(At("Keys/Bass.wav")), kick);
    EXPECT_EQ(Column("parent_id", kick), keys);
    EXPECT_EQ(Name(kick), "Bass.wav");
    // The folder that lost a file is marked for re-import.
    EXPECT_EQ(Column("flags", drums) & 64, 64);
    EXPECT_THAT(observer->journal, ElementsAre("changed " + std::to_string(kick)));
}

// Removing the folder deletes its own row, its child's row and the child's metadata, yet only the
// single notice set for the folder is sent.
TEST_F(PendingFileChangeTest, ARemovalDeletesTheTreeAndSendsOneNotice) {
    TPendingFileChange change = Change(At("Drums"));
    change.SetRemovalNotice(At("Drums"), true, true);
    std::filesystem::remove_all(base + "/Drums");
    change.StoreRemoval();
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files WHERE file_id IN (?1, ?2)",
                        {std::int64_t{drums}, std::int64_t{kick}}),
              0);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM metadata WHERE file_id = ?1", {std::int64_t{kick}}),
              0);
    EXPECT_THAT(observer->journal,
                ElementsAre("removed " + std::to_string(drums) + " " + base + "/Drums folder"));
}

// With an empty source, FileId is 0, so StoreFile adds a row for the destination instead of
// copying one.
TEST_F(PendingFileChangeTest, AnEmptySourceAddsTheDestinationsRowInstead) {
    TPendingFileChange change = Change(kfs::path());
    EXPECT_EQ(change.FileId(), 0);
    Touch(base + "/Keys/New.wav");
    const int added = change.StoreFile(At("Keys/New.wav"), false);
    ASSERT_GT(added, 0);
    EXPECT_EQ(Column("parent_id", added), keys);
    EXPECT_EQ(Name(added), "New.wav");
    EXPECT_THAT(observer->journal, ElementsAre("changed " + std::to_string(added)));

    // A source without a row moved to a new folder: the folder's row is made too.
    std::filesystem::create_directories(base + "/Pads");
    // This source path has no row, so FileId is 0. The move then makes rows for both the new
    // folder Pads and the file in it.
    TPendingFileChange move = Change(At("Elsewhere/Pad.wav"));
    EXPECT_EQ(move.FileId(), 0);
    Touch(base + "/Pads/Pad.wav");
    const int moved = move.StoreMove(At("Pads/Pad.wav"));
    ASSERT_GT(moved, 0);
    EXPECT_EQ(Name(static_cast<int>(Column("parent_id", moved))), "Pads");
}

// Without an announcer, the move and the removal still change the rows; Column returning -1 shows
// the row was deleted.
TEST_F(PendingFileChangeTest, WithoutAnAnnouncerNothingIsSent) {
    TPendingFileChange change(&db.Database(), At("Drums/Kick.wav"));
    std::filesystem::rename(base + "/Drums/Kick.wav", base + "/Keys/Kick.wav");
    EXPECT_EQ(change.StoreMove(At("Keys/Kick.wav")), kick);
    change.StoreRemoval();
    EXPECT_EQ(Column("file_id", kick), -1);
    EXPECT_TRUE(observer->journal.empty());

    // A removal of a path that has no row still sends its notice, with id 0.
    TPendingFileChange none = Change(At("Nothing.wav"));
    // The notice is sent even though the path has no row, and it carries id 0.
    none.SetRemovalNotice(At("Nothing.wav"), false, true);
    none.StoreRemoval();
    EXPECT_THAT(observer->journal, ElementsAre("removed 0 " + base + "/Nothing.wav file"));
}

// A TEMP trigger exists only on the connection that created it, so the expected throw relies on
// the move writing through the builder's connection. After the abort, the row keeps its old parent
// and no event is sent.
TEST_F(PendingFileChangeTest, AFailedRowOperationAnnouncesNothing) {
    TPendingFileChange change = Change(At("Drums/Kick.wav"));
    db.Exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON files WHEN old.file_id = " +
            std::to_string(kick) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(change.StoreMove(At("Keys/Kick.wav")));
    EXPECT_EQ(Column("parent_id", kick), drums);
    EXPECT_TRUE(observer->journal.empty());
}

} // namespace
} // namespace filedb_test
