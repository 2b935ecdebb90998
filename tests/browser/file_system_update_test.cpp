// The facade's writing interface on real files and a real database file: adding and updating
// rows, moving, copying and deleting on disk with the rows and the sound-analysis companions
// (also across two filesystems and into the trash), failed disk steps, user data, transactions
// and the reconsideration flags, with and without a database.

#include "UpdateTestSupport.h"

#include <kestrun/velm_library/MetadataKeys.h>
#include <kestrun/velm_library/MetadataReaders.h>

#include <kestrun_test/SmallTmpfs.h>

#include <core/TException.h>
#include <quarnix/FileTypes.h>
#include <quarnix/NFileSystem.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using browser_test::Author;
using browser_test::AuthorChange;
using browser_test::Exec;
using browser_test::Rows;
using browser_test::UpdateFixture;
using kestrun::velm_library::MetadataChanges;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using FileSystemUpdate = UpdateFixture;

// Returns the path of a file's sound-analysis companion, built by
// NFileSystem::WithFileTypeExtension with file type 18.
stdfs::path Companion(const stdfs::path& path) {
    return stdfs::path(NFileSystem::WithFileTypeExtension(kfs::path(path.string()), 18).native());
}

std::string Read(const stdfs::path& path) {
    return kestrun_test::read_file(path.string());
}

// Wraps a localized text in a TException to read its key name, so it can be compared with the key
// of a thrown exception.
std::string KeyOf(const TLocalizedText& text) {
    return TException(text).GetKeyName().ToStdString();
}

TEST_F(FileSystemUpdate, AddOrUpdateFileWritesOnlyWhatChanged) {
    const stdfs::path a = lib / "a.wav";
    Write(a);
    // The first add creates the row and sends one "changed" notice with the new id.
    const std::int32_t id = Update().AddOrUpdateFile(P(a), MetadataChanges());
    ASSERT_GT(id, 0);
    EXPECT_THAT(Events(), ElementsAre("changed " + std::to_string(id)));

    // Unchanged on disk and no change asked: nothing is written, nobody hears of it.
    const long long before = Written();
    // The same id comes back, and the written-bytes counter below shows that no write happened.
    EXPECT_EQ(Update().AddOrUpdateFile(P(a), MetadataChanges()), id);
    EXPECT_EQ(Written(), before);
    EXPECT_THAT(Events(), IsEmpty());

    // A new time on disk rewrites the row, without a metadata notice.
    const auto earlier = stdfs::last_write_time(a) - std::chrono::hours(2);
    // Moving the modification time two hours back makes the disk differ from the stored row.
    stdfs::last_write_time(a, earlier);
    EXPECT_EQ(Update().AddOrUpdateFile(P(a), MetadataChanges()), id);
    EXPECT_GT(Written(), before);
    // The expected mod_date is whole seconds since the epoch, after converting the file_clock time
    // to the system clock.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(earlier).time_since_epoch())
                             .count();
    EXPECT_EQ(Scalar("SELECT mod_date FROM files WHERE file_id = " + std::to_string(id)),
              std::to_string(seconds));
    EXPECT_THAT(Events(), IsEmpty());

    // A metadata change is stored and announced.
    EXPECT_EQ(Update().AddOrUpdateFile(P(a), AuthorChange("Someone")), id);
    // A metadata-only change sends a "metadata" notice instead of "changed".
    EXPECT_THAT(Events(), ElementsAre("metadata " + std::to_string(id)));
    EXPECT_EQ(facade->GetMetadataValuesForFile(id)->firstValueOr(Author(), ""), "Someone");
}

TEST_F(FileSystemUpdate, PathsTheLibraryNeverHoldsAnswerZeroAndWriteNothing) {
    // The trash folders take the part of the recycle bin.
    const std::vector<stdfs::path> paths = {
        home / ".local/share/Trash/files/a.wav",
        lib / ".Trash-0/files/b.wav",
        lib / ".hidden.wav",
    };
    // The paths are the user trash, a trash folder inside the library and a dot-prefixed file;
    // each gets id 0 even though a metadata change is asked for.
    for (const stdfs::path& path : paths) {
        Write(path);
        EXPECT_EQ(Update().AddOrUpdateFile(P(path), AuthorChange("x")), 0) << path;
    }
    // An empty path also answers 0, and the checks below confirm that no row or notice came from
    // any of these calls.
    EXPECT_EQ(Update().AddOrUpdateFile(kfs::path(), MetadataChanges()), 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM files"), "0");
    EXPECT_THAT(Events(), IsEmpty());
}

// GetOrAddFileId returns 0 and adds no row for a missing file; once the file exists it adds the
// row, and a second call returns the same id.
TEST_F(FileSystemUpdate, GetOrAddFileIdAddsOnlyWhatExists) {
    EXPECT_EQ(Update().GetOrAddFileId(P(lib / "missing.wav")), 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM files"), "0");
    Write(lib / "a.wav");
    const std::int32_t id = Update().GetOrAddFileId(P(lib / "a.wav"));
    EXPECT_GT(id, 0);
    EXPECT_EQ(Update().GetOrAddFileId(P(lib / "a.wav")), id);
}

TEST_F(FileSystemUpdate, AChildFileIsAddedByParentAndName) {
    const std::int32_t parent = Update().AddOrUpdateFile(P(lib), MetadataChanges());
    ASSERT_GT(parent, 0);
    // Draining the notices from adding the parent leaves only the child's notices for the checks
    // below.
    Events();
    const std::int32_t type = AFileTypes::FileTypeOfPath(kfs::path("c.wav"));
    // The expected row below shows the order of these numbers: size 10 goes to file_size and 1234
    // to mod_date.
    const std::int32_t child = Update().AddOrUpdateChildFile(
        parent, TString(u"c.wav"), AuthorChange("Child"), 10, 1234, 0, type, std::nullopt);
    ASSERT_GT(child, 0);
    EXPECT_EQ(Scalar("SELECT parent_id || '|' || name || '|' || file_size || '|' || mod_date "
                     "FROM files WHERE file_id = " +
                     std::to_string(child)),
              std::to_string(parent) + "|c.wav|10|1234");
    EXPECT_EQ(facade->GetMetadataValuesForFile(child)->firstValueOr(Author(), ""), "Child");
    EXPECT_THAT(Events(), ElementsAre("changed " + std::to_string(child)));
    // The same child again keeps its row and earlier metadata; no new file is announced.
    EXPECT_EQ(Update().AddOrUpdateChildFile(parent, TString(u"c.wav"), MetadataChanges(), 11, 1235,
                                            0, type, 0),
              child);
    // Empty metadata on the second call leaves the author stored by the first call in place.
    EXPECT_EQ(facade->GetMetadataValuesForFile(child)->firstValueOr(Author(), ""), "Child");
    EXPECT_THAT(Events(), IsEmpty());
}

// A test reader, version 3, that returns the author "Reader" for any path, or throws
// sErrorCantCopyFile with the path when fails is set.
class AuthorReader final : public TMetadataReader {
public:
    bool fails = false;
    std::int32_t Version() const override { return 3; }
    MetadataChanges ReadMetadata(const kfs::path& path) override {
        if (fails) {
            throw TException(NFileSystem::sErrorCantCopyFile,
                             TString::FromUtf8(path.native().c_str()));
        }
        return AuthorChange("Reader");
    }
};

TEST_F(FileSystemUpdate, MetadataComesFromTheRegisteredReader) {
    const stdfs::path a = lib / "a.wav";
    Write(a);
    TPtr<AuthorReader> reader(new AuthorReader());
    // The reader is registered for the file type of a.wav's path, so b.wav and c.wav below reach
    // it too.
    SRegisterMetadataReader(reader.Get(), AFileTypes::FileTypeOfPath(P(a)));
    // Reading metadata from a file with no row creates the row, as the positive id shows.
    Update().UpdateMetadataFromFile(P(a));
    const std::int32_t id = Id(a);
    ASSERT_GT(id, 0);
    EXPECT_EQ(facade->GetMetadataValuesForFile(id)->firstValueOr(Author(), ""), "Reader");

    // The asynchronous variant runs its partner, then the completion.
    const stdfs::path b = lib / "b.wav";
    Write(b);
    std::vector<std::string> completed;
    // The completion has already been called with b's path by the time the call returns, as the
    // check right after shows.
    Update().UpdateMetadataFromFileAsync(
        P(b), [&completed](const kfs::path& path) { completed.push_back(path.native()); });
    EXPECT_THAT(completed, ElementsAre(b.string()));
    EXPECT_GT(Id(b), 0);

    // A reader's failure is dropped and stores nothing.
    reader->fails = true;
    const stdfs::path c = lib / "c.wav";
    Write(c);
    // The reader's exception does not escape, and c.wav gets no row.
    EXPECT_NO_THROW(Update().UpdateMetadataFromFile(P(c)));
    EXPECT_EQ(Id(c), 0);
    // Clearing the registry keeps this reader away from later tests.
    SClearMetadataReaders();
}

TEST_F(FileSystemUpdate, MovingAFileTakesItsCompanionAndRow) {
    const stdfs::path a = lib / "a.wav";
    Write(a, "sound");
    Write(Companion(a), "analysis");
    const std::int32_t id = Update().AddOrUpdateFile(P(a), MetadataChanges());
    Events();

    // Equal paths: the target, and nothing else.
    EXPECT_EQ(Update().MoveFile(P(a), P(a)), P(a));
    EXPECT_TRUE(stdfs::exists(a));
    EXPECT_THAT(Events(), IsEmpty());

    const stdfs::path b = lib / "sub" / "b.wav";
    stdfs::create_directories(b.parent_path());
    // The file and its companion both move into the subfolder, and the row keeps its id under the
    // new path; the notices are "removed" with the old name, then "changed".
    EXPECT_EQ(Update().MoveFile(P(a), P(b)), P(b));
    EXPECT_FALSE(stdfs::exists(a));
    EXPECT_FALSE(stdfs::exists(Companion(a)));
    EXPECT_EQ(Read(b), "sound");
    EXPECT_EQ(Read(Companion(b)), "analysis");
    EXPECT_EQ(Id(b), id);
    EXPECT_EQ(Id(a), 0);
    EXPECT_THAT(Events(), ElementsAre("removed " + std::to_string(id) + " a.wav",
                                      "changed " + std::to_string(id)));

    // A source without companion leaves no stale companion at the target.
    const stdfs::path c = lib / "c.wav";
    const stdfs::path d = lib / "d.wav";
    Write(c);
    Write(d);
    Write(Companion(d), "stale");
    // c has no companion, so the stale companion at d is removed rather than left to pair with the
    // moved content.
    Update().MoveFile(P(c), P(d));
    EXPECT_TRUE(stdfs::exists(d));
    EXPECT_FALSE(stdfs::exists(Companion(d)));

    // A sound-analysis file moved on its own is not mistaken for its own companion.
    const stdfs::path e = Companion(lib / "e.wav");
    // e's own path is a companion path; moving it on its own still carries its content to f.
    Write(e, "analysis");
    const stdfs::path f = Companion(lib / "f.wav");
    Update().MoveFile(P(e), P(f));
    EXPECT_EQ(Read(f), "analysis");
}

// Renaming a folder on one filesystem keeps the ids of the folder's row and its child's row; the
// removal notice names the folder with "f folder".
TEST_F(FileSystemUpdate, AFolderIsRenamedOnOneFileSystemWithItsRows) {
    Write(lib / "f" / "x.wav");
    // Adding the file also adds a row for its folder f, which is read back on the next line.
    const std::int32_t file = Update().AddOrUpdateFile(P(lib / "f" / "x.wav"), MetadataChanges());
    const std::int32_t folder = Id(lib / "f");
    ASSERT_GT(folder, 0);
    Events();
    EXPECT_EQ(Update().MoveFile(P(lib / "f"), P(lib / "g")), P(lib / "g"));
    EXPECT_FALSE(stdfs::exists(lib / "f"));
    EXPECT_TRUE(stdfs::exists(lib / "g" / "x.wav"));
    EXPECT_EQ(Id(lib / "g"), folder);
    EXPECT_EQ(Id(lib / "g" / "x.wav"), file);
    EXPECT_THAT(Events(), ElementsAre("removed " + std::to_string(folder) + " f folder",
                                      "changed " + std::to_string(folder)));
}

TEST_F(FileSystemUpdate, AcrossTwoFileSystemsFoldersAndFilesAreCopiedThenDeleted) {
    const stdfs::path other = dir.root() / "other";
    stdfs::create_directories(other);
    // Mounts a 1 MB tmpfs at other so the moves below cross filesystems; the test is skipped if
    // mounting fails.
    kestrun_test::SmallTmpfs second(other.string(), "1m");
    if (!second.mounted()) {
        GTEST_SKIP() << "no second filesystem: " << second.error();
    }
    Write(lib / "f" / "x.wav", "x");
    Write(Companion(lib / "f" / "x.wav"), "xa");
    Update().AddOrUpdateFile(P(lib / "f" / "x.wav"), MetadataChanges());
    const std::int32_t folder = Id(lib / "f");
    const std::int32_t file = Id(lib / "f" / "x.wav");

    // Across filesystems the folder is copied and the source deleted, yet the folder and its file
    // keep their row ids.
    EXPECT_EQ(Update().MoveFile(P(lib / "f"), P(other / "f")), P(other / "f"));
    EXPECT_FALSE(stdfs::exists(lib / "f"));
    EXPECT_EQ(Read(other / "f" / "x.wav"), "x");
    EXPECT_EQ(Read(Companion(other / "f" / "x.wav")), "xa");
    EXPECT_EQ(Id(other / "f"), folder);
    EXPECT_EQ(Id(other / "f" / "x.wav"), file);

    // A file with its companion goes across the same way.
    Write(lib / "m.wav", "m");
    Write(Companion(lib / "m.wav"), "ma");
    const std::int32_t moved = Update().AddOrUpdateFile(P(lib / "m.wav"), MetadataChanges());
    Update().MoveFile(P(lib / "m.wav"), P(other / "m.wav"));
    EXPECT_FALSE(stdfs::exists(lib / "m.wav"));
    EXPECT_FALSE(stdfs::exists(Companion(lib / "m.wav")));
    EXPECT_EQ(Read(other / "m.wav"), "m");
    EXPECT_EQ(Read(Companion(other / "m.wav")), "ma");
    EXPECT_EQ(Id(other / "m.wav"), moved);

    // A recursive copy across keeps the source and copies its rows.
    Write(lib / "h" / "deep" / "y.wav", "y");
    const std::int32_t source = Update().AddOrUpdateFile(P(lib / "h" / "deep" / "y.wav"), {});
    // The third argument true copies the folder tree; the source stays on disk with its id, and
    // the copy gets a new row.
    Update().CopyFile(P(lib / "h"), P(other / "h"), true, false);
    EXPECT_EQ(Read(lib / "h" / "deep" / "y.wav"), "y");
    EXPECT_EQ(Read(other / "h" / "deep" / "y.wav"), "y");
    EXPECT_EQ(Id(lib / "h" / "deep" / "y.wav"), source);
    const std::int32_t copied = Id(other / "h" / "deep" / "y.wav");
    EXPECT_GT(copied, 0);
    EXPECT_NE(copied, source);
}

TEST_F(FileSystemUpdate, CopyingAFileWithAndWithoutCompanion) {
    const stdfs::path a = lib / "a.wav";
    Write(a, "sound");
    Write(Companion(a), "analysis");
    const std::int32_t id = Update().AddOrUpdateFile(P(a), AuthorChange("Copied"));
    Events();

    // With the last argument true the companion is copied too, and the new row gets a new id, a
    // copy of the metadata and one "changed" notice.
    EXPECT_EQ(Update().CopyFile(P(a), P(lib / "b.wav"), false, true), P(lib / "b.wav"));
    EXPECT_EQ(Read(Companion(lib / "b.wav")), "analysis");
    const std::int32_t b = Id(lib / "b.wav");
    EXPECT_GT(b, 0);
    EXPECT_NE(b, id);
    EXPECT_EQ(facade->GetMetadataValuesForFile(b)->firstValueOr(Author(), ""), "Copied");
    EXPECT_THAT(Events(), ElementsAre("changed " + std::to_string(b)));

    // With the last argument false only the sound file is copied, and still gets a row.
    Update().CopyFile(P(a), P(lib / "c.wav"), false, false);
    EXPECT_EQ(Read(lib / "c.wav"), "sound");
    EXPECT_FALSE(stdfs::exists(Companion(lib / "c.wav")));
    EXPECT_GT(Id(lib / "c.wav"), 0);
    // The same file: the target, and nothing else.
    EXPECT_EQ(Update().CopyFile(P(a), P(a), false, true), P(a));
}

TEST_F(FileSystemUpdate, DeletingToTheTrashAndPlainly) {
    const stdfs::path a = lib / "a.wav";
    Write(a, "sound");
    Write(Companion(a), "analysis");
    // The file is made read-only, with no write bit for anyone.
    stdfs::permissions(a, stdfs::perms::owner_read | stdfs::perms::group_read);
    const std::int32_t id = Update().AddOrUpdateFile(P(a), MetadataChanges());
    Events();

    // With both flags true the file and its companion go to the user trash, with an info entry for
    // a.wav, and the row is removed.
    Update().DeleteFile(P(a), true, true);
    const stdfs::path trash = home / ".local/share/Trash";
    EXPECT_FALSE(stdfs::exists(a));
    EXPECT_FALSE(stdfs::exists(Companion(a)));
    EXPECT_EQ(Read(trash / "files" / "a.wav"), "sound");
    EXPECT_TRUE(stdfs::exists(trash / "info" / "a.wav.trashinfo"));
    EXPECT_EQ(Read(trash / "files" / Companion(a).filename()), "analysis");
    // Clearing read-only gave the owner write permission back.
    EXPECT_NE(stdfs::status(trash / "files" / "a.wav").permissions() & stdfs::perms::owner_write,
              stdfs::perms::none);
    EXPECT_EQ(Id(a), 0);
    EXPECT_THAT(Events(), ElementsAre("removed " + std::to_string(id) + " a.wav"));

    Write(lib / "f" / "x.wav");
    Update().AddOrUpdateFile(P(lib / "f" / "x.wav"), MetadataChanges());
    const std::int32_t folder = Id(lib / "f");
    Events();
    // With both flags false the folder is deleted outright, not moved to the trash; the rows of
    // the folder and its child go, and only the folder's removal is announced.
    Update().DeleteFile(P(lib / "f"), false, false);
    EXPECT_FALSE(stdfs::exists(lib / "f"));
    EXPECT_EQ(Id(lib / "f"), 0);
    EXPECT_EQ(Id(lib / "f" / "x.wav"), 0);
    EXPECT_FALSE(stdfs::exists(trash / "files" / "f"));
    EXPECT_THAT(Events(), ElementsAre("removed " + std::to_string(folder) + " f folder"));
}

TEST_F(FileSystemUpdate, AFailedDiskStepRaisesItsTextChangesNoRowAndSendsNothing) {
    const stdfs::path other = dir.root() / "busy";
    stdfs::create_directories(other);
    // A 64 KB tmpfs is mounted at busy, so a mount point is available for the failing delete added
    // below.
    kestrun_test::SmallTmpfs mounted(other.string(), "64k");
    Write(lib / "a.wav");
    Write(lib / "f" / "x.wav");
    Update().AddOrUpdateFile(P(lib / "a.wav"), MetadataChanges());
    Update().AddOrUpdateFile(P(lib / "f" / "x.wav"), MetadataChanges());
    // The mount point gets a row too, so the snapshot covers it.
    Update().AddOrUpdateFile(P(other), MetadataChanges());
    // Snapshot of the rows, compared again after each failing step.
    const std::string rowsSql = "SELECT file_id, parent_id, name FROM files ORDER BY file_id";
    const std::vector<std::string> rows = Rows(*facade, rowsSql);
    Events();

    // One failing disk operation: a label for messages, the action, and the key name the thrown
    // exception must carry.
    struct Step {
        const char* name;
        std::function<void()> run;
        std::string key;
    };
    std::vector<Step> steps = {
        {"move into a missing folder",
         [&] { Update().MoveFile(P(lib / "a.wav"), P(lib / "missing" / "b.wav")); },
         KeyOf(NFileSystem::sErrorCantMoveFile)},
        {"move of a missing file",
         [&] { Update().MoveFile(P(lib / "gone.wav"), P(lib / "b.wav")); },
         KeyOf(NFileSystem::sErrorCantMoveFile)},
        {"folder copied onto a file",
         [&] { Update().CopyFile(P(lib / "f"), P(lib / "a.wav"), true, false); },
         KeyOf(NFileSystem::sErrorCantCopyFile)},
        {"folder renamed into a missing folder",
         [&] { Update().MoveFile(P(lib / "f"), P(lib / "missing" / "g")); },
         KeyOf(NFileSystem::sErrorCantMoveDirectory)},
    };
    // The delete step is added only when the mount succeeded, because only then is there a mount
    // point to refuse removal.
    if (mounted.mounted()) {
        // A mount point cannot be removed.
        steps.push_back({"deletion of a mount point",
                         [&] { Update().DeleteFile(P(other), false, false); },
                         KeyOf(NFileSystem::sErrorCantDeleteFile)});
    }
    // Each step must throw a TException with its key, leave the rows exactly as in the snapshot
    // and send no notice.
    for (const Step& step : steps) {
        try {
            step.run();
            // Reached only when the step returned normally.
            ADD_FAILURE() << step.name << ": no exception";
        } catch (const TException& exception) {
            EXPECT_EQ(exception.GetKeyName().ToStdString(), step.key) << step.name;
        }
        EXPECT_EQ(Rows(*facade, rowsSql), rows) << step.name;
        EXPECT_THAT(Events(), IsEmpty()) << step.name;
    }
    // None of the failed steps removed the source files.
    EXPECT_TRUE(stdfs::exists(lib / "a.wav"));
    EXPECT_TRUE(stdfs::exists(lib / "f" / "x.wav"));
}

TEST_F(FileSystemUpdate, RemoveFileKeepsTheFileAndItsNoticeCarriesTheOldId) {
    Write(lib / "a.wav");
    const std::int32_t id = Update().AddOrUpdateFile(P(lib / "a.wav"), MetadataChanges());
    Events();
    // Only the row is dropped; the file stays on disk, and the removal notice carries the id the
    // row had.
    Update().RemoveFile(P(lib / "a.wav"));
    EXPECT_TRUE(stdfs::exists(lib / "a.wav"));
    EXPECT_EQ(Id(lib / "a.wav"), 0);
    EXPECT_THAT(Events(), ElementsAre("removed " + std::to_string(id) + " a.wav"));
}

TEST_F(FileSystemUpdate, CreateFileMakesTheFileAndItsRow) {
    // Creates a file of 100 bytes on disk, and its row records that size.
    Update().CreateFile(P(lib / "new.wav"), 100);
    EXPECT_EQ(stdfs::file_size(lib / "new.wav"), 100u);
    const std::int32_t id = Id(lib / "new.wav");
    EXPECT_GT(id, 0);
    EXPECT_EQ(Scalar("SELECT file_size FROM files WHERE file_id = " + std::to_string(id)), "100");
}

TEST_F(FileSystemUpdate, UserDataIsStoredInOneTransactionAndMarkedForExport) {
    Write(lib / "a.wav");
    const std::int32_t id = Update().AddOrUpdateFile(P(lib / "a.wav"), MetadataChanges());
    Events();
    TFileUserData data;
    data.mPath = P(lib / "a.wav");
    data.mUseCount = 5;
    // 0x21 is 0x20 plus the low bit; colors stores all of it, and GetUserData returns only 0x20.
    data.mColors = 0x21;
    data.mUserMetadata = AuthorChange("User");
    Update().SetUserData(data);
    const std::string where = " FROM files WHERE file_id = " + std::to_string(id);
    EXPECT_EQ(Scalar("SELECT colors" + where), std::to_string(0x21));
    // SetUserData also sets flag bit 32 on the row, the mark for export.
    EXPECT_EQ(Scalar("SELECT flags & 32" + where), "32");
    EXPECT_EQ(Scalar("SELECT use_count" + where), "5");
    // A user-data write sends one "metadata" notice.
    EXPECT_THAT(Events(), ElementsAre("metadata " + std::to_string(id)));
    const TFileUserData read = Update().GetUserData(P(lib / "a.wav"));
    EXPECT_EQ(read.mUseCount, 5);
    // Read back without the stored marker bit.
    EXPECT_EQ(read.mColors, 0x20);
    // A path without a row reads back a use count of 0.
    EXPECT_EQ(Update().GetUserData(P(lib / "none.wav")).mUseCount, 0);

    // An empty path and a file without a row change nothing.
    data.mUseCount = 9;
    data.mPath = kfs::path();
    // The asynchronous slot is given an empty path, and the synchronous one below a file without a
    // row; the use count stays 5.
    Update().SetUserDataAsync(data);
    data.mPath = P(lib / "none.wav");
    Update().SetUserData(data);
    EXPECT_EQ(Scalar("SELECT use_count" + where), "5");
}

TEST_F(FileSystemUpdate, TransactionsCommitRollBackAndReportASwallowedFailure) {
    Write(lib / "a.wav");
    Write(lib / "b.wav");
    Write(lib / "bad.wav");
    {
        // The transaction leaves scope without Commit, so the add is rolled back and a.wav has no
        // row.
        TInterfacePtr<IDatabaseTransaction> transaction = Update().BeginTransaction();
        Update().AddOrUpdateFile(P(lib / "a.wav"), MetadataChanges());
    }
    EXPECT_EQ(Id(lib / "a.wav"), 0);
    {
        TInterfacePtr<IDatabaseTransaction> transaction = Update().BeginTransaction();
        Update().AddOrUpdateFile(P(lib / "b.wav"), MetadataChanges());
        // After Commit the row for b.wav stays once the scope ends.
        transaction->Commit();
    }
    EXPECT_GT(Id(lib / "b.wav"), 0);

    // An inner writer's failure, swallowed by the no-throw slot, makes the outer commit throw.
    Exec(*facade, "CREATE TEMP TRIGGER refuse BEFORE INSERT ON files WHEN NEW.name = 'bad.wav' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The outer transaction covers both adds below, so the failure rolls back a.wav too.
    TInterfacePtr<IDatabaseTransaction> transaction = Update().BeginTransaction();
    Update().AddOrUpdateFile(P(lib / "a.wav"), MetadataChanges());
    // The temporary trigger aborts the insert of bad.wav, and the no-throw slot swallows the
    // error.
    EXPECT_NO_THROW(Update().AddOrUpdateFileNoThrow(P(lib / "bad.wav"), MetadataChanges()));
    // Commit reports the swallowed failure by throwing.
    EXPECT_THROW(transaction->Commit(), TException);
    // Releasing the transaction; afterwards neither a.wav nor bad.wav has a row.
    transaction = nullptr;
    EXPECT_EQ(Id(lib / "a.wav"), 0);
    EXPECT_EQ(Id(lib / "bad.wav"), 0);
}

TEST_F(FileSystemUpdate, ReconsiderationFlagsAreSetBelowARootAndResetPerFile) {
    Write(lib / "a.wav");
    const std::int32_t id = Update().AddOrUpdateFile(P(lib / "a.wav"), MetadataChanges());
    const std::int32_t folder = Id(lib);
    // Adds a places row for the library folder and links the file to it with file_kind 2, so the
    // file lies below that root.
    Exec(*facade, "INSERT INTO places (file_id, folder_kind, level) VALUES (" +
                      std::to_string(folder) +
                      ", 0, 0); UPDATE files SET place_id = " + std::to_string(folder) +
                      ", file_kind = 2 WHERE file_id = " + std::to_string(id));
    const std::string flag = "SELECT flags & 512 FROM files WHERE file_id = " + std::to_string(id);
    // Marking below the root sets bit 512 on the file's flags, and resetting the file by id clears
    // it again.
    Update().MarkFilesForVirtualFolderReconsideration(folder);
    EXPECT_EQ(Scalar(flag), "512");
    Update().ResetVirtualFolderReconsiderationFlag(id);
    EXPECT_EQ(Scalar(flag), "0");
}

// Without a database, every database slot returns its empty value, the transaction exists and
// commits, and no notice is sent; disk steps still run and send their notices with id 0.
TEST(UpdateWithoutDatabase, EachSlotAnswersItsEmptyValueAndDiskStepsStillRun) {
    kestrun_test::TempDir dir("browser");
    TPtr<LFileSystem> facade(new LFileSystem());
    TPtr<browser_test::ChangeObserver> observer(new browser_test::ChangeObserver());
    facade->AddObserver(observer.Get());
    IFileSystemUpdate& update = *facade->AsFileSystemUpdate().Get();
    const stdfs::path a = dir.root() / "a.wav";
    UpdateFixture::Write(a);
    const kfs::path path(a.string());

    update.ApplyMetadataChanges(1, AuthorChange("x"));
    EXPECT_EQ(update.AddOrUpdateChildFile(1, TString(u"a.wav"), {}, 1, 1, 0, 1, std::nullopt), 0);
    EXPECT_EQ(update.AddOrUpdateFile(path, AuthorChange("x")), 0);
    EXPECT_EQ(update.AddOrUpdateFileAsync(path, {}), 0);
    EXPECT_EQ(update.GetOrAddFileId(path), 0);
    update.AddOrUpdateFileNoThrow(path, {});
    update.UpdateMetadataFromFile(path);
    update.SetFeatureValues(path, TFeatureValues());
    update.UpdateCloudManagerData(path, TString(u"src"), 1, TString(u"s"), TString(u"h"), true, {});
    // The user data of a path comes back with an empty path.
    EXPECT_TRUE(update.GetUserData(path).mPath.empty());
    update.SetUserData(TFileUserData{path, 1, 1, {}});
    update.MarkFilesForVirtualFolderReconsideration(0);
    update.ResetVirtualFolderReconsiderationFlag(1);
    // Even without a database, BeginTransaction returns a transaction object.
    TInterfacePtr<IDatabaseTransaction> transaction = update.BeginTransaction();
    ASSERT_TRUE(transaction);
    EXPECT_NO_THROW(transaction->Commit());
    EXPECT_THAT(observer->events, IsEmpty());

    // Disk steps still run and the observers still hear of them, with id 0.
    update.RemoveFile(path);
    EXPECT_TRUE(stdfs::exists(a));
    const stdfs::path b = dir.root() / "b.wav";
    // The move returns the target path and the file really ends up at b.
    EXPECT_EQ(update.MoveFile(path, kfs::path(b.string())), kfs::path(b.string()));
    EXPECT_TRUE(stdfs::exists(b));
    // Copying b back re-creates a, so both files exist before the delete below.
    update.CopyFile(kfs::path(b.string()), path, false, true);
    EXPECT_TRUE(stdfs::exists(a));
    update.DeleteFile(kfs::path(b.string()), false, false);
    EXPECT_FALSE(stdfs::exists(b));
    update.CreateFile(kfs::path((dir.root() / "c.wav").string()), 0);
    EXPECT_TRUE(stdfs::exists(dir.root() / "c.wav"));
    // Five notices, in order: RemoveFile gives "removed 0 a.wav", the move gives "removed 0 a.wav"
    // and "changed 0", the copy "changed 0" and the delete "removed 0 b.wav"; CreateFile adds
    // none.
    EXPECT_THAT(observer->events, ElementsAre("removed 0 a.wav", "removed 0 a.wav", "changed 0",
                                              "changed 0", "removed 0 b.wav"));
}

} // namespace
