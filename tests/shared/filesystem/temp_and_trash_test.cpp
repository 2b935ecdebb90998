/*
 * Tests temp_directory_path, move_to_trash and the per-mount platform::TrashFolder. In TrashTest,
 * HOME and XDG_DATA_HOME point into a fresh TempDir, so the home trash is created at
 * <dir>/data/Trash and goes away with the TempDir. The deletion date changes on every run, so
 * expected info files are matched with a regex that InfoRegex builds around the recorded path. The
 * /dev/shm test uses a real second mount, so it removes only the entries it created and removes
 * the mount's trash only if that trash did not exist before.
 */
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/RecycleBin.h>
#include <kestrun/filesystem/TempFolder.h>

#include <platform/Trash.h>

#include "filesystem_test_support.h"
#include "scoped_state.h"
#include "unprivileged_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace sfs = std::filesystem;
using fs_test::ScopedEnvironment;
using fs_test::TempDir;
using kfs::path;
using testing::MatchesRegex;

// Temporary folder

TEST(TempFolderTest, TakesAnAbsoluteTmpdirAndCreatesIt) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string tmpdir; // "unset": no variable
        std::string expected;
    };
    // A TMPDIR value is used only when it is an absolute path. A missing folder is created, and a
    // trailing separator is kept in the result. An unset, empty or relative value falls back to
    // /tmp.
    const std::vector<Case> cases = {
        {"missing folder is created", dir.str() + "/new/tmp", dir.str() + "/new/tmp"},
        {"trailing separator stays", dir.str() + "/slash/", dir.str() + "/slash/"},
        {"unset", "unset", "/tmp"},
        {"empty", "", "/tmp"},
        {"relative", "relative/tmp", "/tmp"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment env;
        // Passing nullptr unsets the variable; the text "unset" only marks that case in the table.
        env.set("TMPDIR", c.tmpdir == "unset" ? nullptr : c.tmpdir.c_str());
        // The code starts out holding an error, so EXPECT_FALSE shows that a successful call
        // clears it.
        std::error_code code = std::make_error_code(std::errc::io_error);
        const path result = kfs::temp_directory_path(code);
        EXPECT_FALSE(code) << c.name << ": " << code.message();
        EXPECT_EQ(result.string(), c.expected) << c.name;
        EXPECT_TRUE(sfs::is_directory(c.expected)) << c.name;
    }
}

TEST(TempFolderTest, AFolderThatCannotBeCreatedGivesTheEmptyPathAndTheError) {
    TempDir dir;
    dir.write("file", "x");
    ScopedEnvironment env;
    // Nothing can be created below a regular file. The expected result is the empty path with an
    // error set, not a fallback to /tmp.
    const std::string below = dir.str() + "/file/tmp";
    env.set("TMPDIR", below.c_str());
    std::error_code code;
    EXPECT_TRUE(kfs::temp_directory_path(code).empty());
    EXPECT_TRUE(code);
}

// Trash

std::string ReadText(const std::string& p) {
    // A missing file gives an empty string, because a failed stream makes the iterator equal to
    // the end iterator at once.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Regex metacharacters are escaped so the path matches literally; for example "x.txt" becomes
// "x\.txt". MatchesRegex has to match the whole file. The date pattern allows only
// YYYY-MM-DDThh:mm:ss followed by a newline.
std::string InfoRegex(const std::string& encodedPath) {
    std::string escaped;
    for (char c : encodedPath) {
        if (std::string("\\.^$|()[]{}*+?").find(c) != std::string::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return "\\[Trash Info\\]\nPath=" + escaped +
           "\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n";
}

class TrashTest : public testing::Test {
protected:
    void SetUp() override {
        // The variables are set before any trash call, so the trash is created inside dir_.
        // Because home and work are created here but data is not, move_to_trash has to create
        // data/Trash itself.
        env_.set("HOME", dir_.path("home").c_str());
        env_.set("XDG_DATA_HOME", dir_.path("data").c_str());
        dir_.folder("home");
        dir_.folder("work");
    }

    std::string Trash() const { return dir_.str() + "/data/Trash"; }
    // What the info file records: the physical path.
    std::string Recorded(const path& p) const {
        // Only the TempDir prefix is canonicalised; the rest of p's text is appended unchanged.
        // For example, if dir_ is "/t/abc" and resolves to "/real/abc", then "/t/abc/work/x.txt"
        // is recorded as "/real/abc/work/x.txt". p must start with dir_.str().
        return sfs::canonical(dir_.str()).string() + p.string().substr(dir_.str().size());
    }

    // env_ is declared after dir_, so the environment is restored before the TempDir is removed.
    TempDir dir_;
    ScopedEnvironment env_;
};

TEST_F(TrashTest, FileAndFolderGoToFilesWithAMatchingInfoFile) {
    const path file = dir_.write("work/x.txt", "content");
    dir_.folder("work/sub/inner");
    dir_.write("work/sub/inner/y", "yy");
    const path folder = dir_.path("work/sub");

    // After a success the cleared code must compare false and belong to system_category, which is
    // what clear() leaves.
    std::error_code code = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(kfs::move_to_trash(file, code));
    EXPECT_FALSE(code);
    EXPECT_EQ(code.category(), std::system_category());
    EXPECT_TRUE(kfs::move_to_trash(folder, code)) << code.message();

    EXPECT_FALSE(sfs::exists(file.string()));
    EXPECT_FALSE(sfs::exists(folder.string()));
    EXPECT_EQ(ReadText(Trash() + "/files/x.txt"), "content");
    EXPECT_EQ(ReadText(Trash() + "/files/sub/inner/y"), "yy");
    EXPECT_THAT(ReadText(Trash() + "/info/x.txt.trashinfo"),
                MatchesRegex(InfoRegex(Recorded(file))));
    EXPECT_THAT(ReadText(Trash() + "/info/sub.trashinfo"),
                MatchesRegex(InfoRegex(Recorded(folder))));
    // A newly created trash folder must have mode 0700 and its info files mode 0600.
    struct stat info {};
    ASSERT_EQ(::stat(Trash().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a new trash is the user's alone";
    ASSERT_EQ(::stat((Trash() + "/info/x.txt.trashinfo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TrashTest, NameClashesGetNewNames) {
    struct Case {
        std::string name;
        std::vector<std::string> trashNames;
    };
    // The clash number goes before the last extension only, so "a.tar.gz" becomes "a.tar.2.gz". A
    // leading dot does not start an extension, so ".profile" becomes ".profile.2". Numbering
    // starts at 2.
    const std::vector<Case> cases = {
        {"x.txt", {"x.txt", "x.2.txt", "x.3.txt"}},
        {"folder", {"folder", "folder.2", "folder.3"}},
        {".profile", {".profile", ".profile.2", ".profile.3"}},
        {"a.tar.gz", {"a.tar.gz", "a.tar.2.gz", "a.tar.3.gz"}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.trashNames.size(); ++i) {
            // The same source name is created again on each pass because the previous one was
            // moved away. The content i shows which copy landed under which trash name.
            const path p = c.name == "folder" ? dir_.folder("work/" + c.name)
                                              : dir_.write("work/" + c.name, std::to_string(i));
            std::error_code code;
            ASSERT_TRUE(kfs::move_to_trash(p, code)) << c.name << " " << i;
            const std::string given = Trash() + "/files/" + c.trashNames[i];
            EXPECT_TRUE(sfs::exists(given)) << given;
            if (c.name != "folder") {
                EXPECT_EQ(ReadText(given), std::to_string(i)) << given;
            }
            EXPECT_THAT(ReadText(Trash() + "/info/" + c.trashNames[i] + ".trashinfo"),
                        MatchesRegex(InfoRegex(Recorded(p))))
                << given;
        }
    }

    // An entry left in files/ without its info file still holds its name.
    dir_.write("data/Trash/files/orphan", "old");
    // The info file is missing, but the files/ entry alone makes "orphan" taken. The new entry is
    // expected as orphan.2, and no orphan.trashinfo may appear.
    const path orphan = dir_.write("work/orphan", "new");
    std::error_code code;
    ASSERT_TRUE(kfs::move_to_trash(orphan, code));
    EXPECT_EQ(ReadText(Trash() + "/files/orphan"), "old");
    EXPECT_EQ(ReadText(Trash() + "/files/orphan.2"), "new");
    EXPECT_FALSE(sfs::exists(Trash() + "/info/orphan.trashinfo"));
    EXPECT_TRUE(sfs::exists(Trash() + "/info/orphan.2.trashinfo"));
}

TEST_F(TrashTest, InfoPathIsPercentEncodedAndNormal) {
    const path p = dir_.write("work/a b%c\xC3\xA9#.txt", "x");
    std::error_code code;
    // The path is normalised before it is recorded.
    ASSERT_TRUE(kfs::move_to_trash(dir_.path("work/./../work/a b%c\xC3\xA9#.txt"), code));
    // The space becomes %20, '%' becomes %25, '#' becomes %23, and the two non-ASCII bytes become
    // %C3%A9. '/' and '.' stay as they are.
    const std::string expected = Recorded(dir_.path("work/a%20b%25c%C3%A9%23.txt"));
    // The info file's own name uses the raw entry name, not the encoded one.
    EXPECT_THAT(ReadText(Trash() + "/info/a b%c\xC3\xA9#.txt.trashinfo"),
                MatchesRegex(InfoRegex(expected)));
    // Letters, digits and the marks -_.!~*'() pass through unchanged; the space and the brackets
    // are encoded.
    EXPECT_EQ(platform::EncodeTrashInfoPath("/a-_.!~*'()/Z9 [x]"), "/a-_.!~*'()/Z9%20%5Bx%5D");
}

TEST_F(TrashTest, ALinkIsTrashedItselfNotItsTarget) {
    dir_.folder("work/target");
    dir_.write("work/target/keep", "k");
    // The link points at a folder. Trashing the link must move the link itself and leave the
    // target folder and its file in place.
    sfs::create_directory_symlink(dir_.str() + "/work/target", dir_.str() + "/work/link");
    std::error_code code;
    ASSERT_TRUE(kfs::move_to_trash(dir_.path("work/link"), code));
    EXPECT_TRUE(sfs::is_symlink(Trash() + "/files/link"));
    EXPECT_EQ(ReadText(dir_.str() + "/work/target/keep"), "k");
}

TEST_F(TrashTest, WithoutXdgDataHomeTheTrashIsBelowHome) {
    // With XDG_DATA_HOME unset, the trash is expected at $HOME/.local/share/Trash.
    env_.set("XDG_DATA_HOME", nullptr);
    const path p = dir_.write("work/f", "f");
    std::error_code code;
    ASSERT_TRUE(kfs::move_to_trash(p, code));
    EXPECT_EQ(ReadText(dir_.str() + "/home/.local/share/Trash/files/f"), "f");
}

TEST_F(TrashTest, FailuresGiveFalseAndIoError) {
    dir_.write("work/kept", "k");
    struct Case {
        const char* name;
        path p;
    };
    // Each of these fails with false and io_error in generic_category, not with a raw system
    // error. The loop afterwards checks that nothing next to the failing paths was removed.
    const std::vector<Case> cases = {
        {"missing", dir_.path("work/missing")},
        {"missing parent", dir_.path("nowhere/f")},
        {"empty path", path()},
        {"root", path("/")},
    };
    for (const Case& c : cases) {
        std::error_code code;
        EXPECT_FALSE(kfs::move_to_trash(c.p, code)) << c.name;
        EXPECT_EQ(code, std::errc::io_error) << c.name;
        EXPECT_EQ(code.category(), std::generic_category()) << c.name;
    }
    EXPECT_TRUE(sfs::exists(dir_.str() + "/work/kept"));
    EXPECT_TRUE(sfs::exists(dir_.str() + "/work"));

    // The trash cannot be made: a file where it belongs.
    dir_.folder("data");
    // A regular file sitting where the trash folder belongs stops the trash from being created, so
    // the move fails and the source stays where it was.
    dir_.write("data/Trash", "in the way");
    std::error_code code;
    EXPECT_FALSE(kfs::move_to_trash(dir_.path("work/kept"), code));
    EXPECT_EQ(code, std::errc::io_error);
    EXPECT_TRUE(sfs::exists(dir_.str() + "/work/kept"));
}

// The per-mount trash, opened on a folder that stands for a mount's top folder.
class MountTrashTest : public testing::Test {
protected:
    // Top() is an ordinary folder that stands in for the mount's top folder.
    std::string Top() const { return dir_.str() + "/top"; }
    // The per-mount trash name carries the effective user id, as in ".Trash-1000".
    std::string TrashName() const { return ".Trash-" + std::to_string(::geteuid()); }

    TempDir dir_;
};

TEST_F(MountTrashTest, IsCreatedForTheUserAndTakesEntries) {
    dir_.folder("top/d");
    const path p = dir_.write("top/d/x", "x");
    std::error_code error;
    // Opening creates the trash below Top() with mode 0700, owned by the effective user. lstat is
    // used so that a link in that place would be seen as a link.
    platform::TrashFolder trash = platform::TrashFolder::OpenForMount(Top(), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(trash.Folder(), Top() + "/" + TrashName());
    struct stat info {};
    ASSERT_EQ(::lstat(trash.Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Put returns the name the entry got in files/. A second entry with the same name gets "x.2".
    // Unlike the home trash, the info file records p's text as it is.
    EXPECT_EQ(trash.Put(p.string(), error), "x");
    EXPECT_FALSE(error);
    dir_.write("top/d/x", "again");
    EXPECT_EQ(trash.Put(p.string(), error), "x.2");
    EXPECT_EQ(ReadText(trash.Folder() + "/files/x.2"), "again");
    EXPECT_THAT(ReadText(trash.Folder() + "/info/x.2.trashinfo"),
                MatchesRegex(InfoRegex(p.string())));
}

TEST_F(MountTrashTest, RefusesLinksFilesAndFoldersOfOthers) {
    struct Case {
        const char* name;
        std::function<void(const std::string& trash)> prepare;
        std::errc expected;
    };
    const std::string elsewhere = dir_.str() + "/elsewhere";
    // Each case builds something at the trash path before opening it, and names the error that
    // opening must report.
    const std::vector<Case> cases = {
        {"link", [&](const std::string& t) { sfs::create_directory_symlink(elsewhere, t); },
         std::errc::not_a_directory},
        {"file", [&](const std::string& t) { std::ofstream(t) << "x"; },
         std::errc::not_a_directory},
        {"owned by another user",
         [&](const std::string& t) {
             sfs::create_directory(t);
             // Changing the owner to another user needs root. A failing ASSERT here only returns
             // from the lambda, and the loop goes on.
             ASSERT_EQ(::chown(t.c_str(), fs_test::kNobody, fs_test::kNobody), 0);
         },
         std::errc::operation_not_permitted},
        {"files is a link",
         [&](const std::string& t) {
             // The mode is set to 0700 so that the link at files is the only fault in this case.
             sfs::create_directory(t);
             ::chmod(t.c_str(), 0700);
             sfs::create_directory_symlink(elsewhere, t + "/files");
         },
         std::errc::not_a_directory},
        {"info of another user",
         [&](const std::string& t) {
             // The trash folder itself belongs to the test user; only info belongs to another
             // user.
             sfs::create_directories(t + "/info");
             ASSERT_EQ(::chown((t + "/info").c_str(), fs_test::kNobody, fs_test::kNobody), 0);
         },
         std::errc::operation_not_permitted},
    };
    for (const Case& c : cases) {
        // Both folders are rebuilt on every pass so that one case never sees what an earlier case
        // left behind.
        sfs::remove_all(Top());
        sfs::remove_all(elsewhere);
        sfs::create_directories(Top());
        sfs::create_directories(elsewhere);
        c.prepare(Top() + "/" + TrashName());
        const path p = dir_.write("top/victim", "v");

        std::error_code error;
        platform::TrashFolder trash = platform::TrashFolder::OpenForMount(Top(), error);
        EXPECT_EQ(error, c.expected) << c.name << ": " << error.message();
        // A failed open leaves a closed TrashFolder. Its Put returns "" and sets an error, and
        // both the source and the link target stay untouched.
        EXPECT_FALSE(trash.IsOpen()) << c.name;
        EXPECT_EQ(trash.Put(p.string(), error), "") << c.name;
        EXPECT_TRUE(error) << c.name;
        EXPECT_TRUE(sfs::exists(p.string())) << c.name;
        EXPECT_TRUE(sfs::is_empty(elsewhere)) << c.name << ": nothing written through a link";
    }
}

// An entry on another mount than the home trash goes to that mount's trash, never to the home
// trash by copying. Needs a second writable mount; /dev/shm usually is one.
TEST_F(TrashTest, AnEntryOnAnotherMountGoesToThatMountsTrash) {
    // The test is skipped unless /dev/shm exists, the kernel reports mount ids, /dev/shm is on a
    // different mount from the TempDir, and it is writable.
    const std::string shm = "/dev/shm";
    struct statx a {};
    struct statx b {};
    if (::statx(AT_FDCWD, shm.c_str(), 0, STATX_MNT_ID, &a) != 0 ||
        ::statx(AT_FDCWD, dir_.str().c_str(), 0, STATX_MNT_ID, &b) != 0 ||
        (a.stx_mask & STATX_MNT_ID) == 0 || a.stx_mnt_id == b.stx_mnt_id ||
        ::access(shm.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second writable mount";
    }
    // The top of /dev/shm's mount may lie above it; find it the same way as the trash does.
    std::string top = shm;
    // The walk goes up while the parent folder has the same mount id, so top ends at the highest
    // folder of that mount.
    while (top != "/") {
        const std::string up = sfs::path(top).parent_path().string();
        struct statx u {};
        if (::statx(AT_FDCWD, up.c_str(), 0, STATX_MNT_ID, &u) != 0 ||
            u.stx_mnt_id != a.stx_mnt_id) {
            break;
        }
        top = up;
    }
    // If the mount's top is above /dev/shm, the trash would not be at the path built below, so the
    // test is skipped.
    if (top != shm) {
        GTEST_SKIP() << "the mount's top folder is not /dev/shm";
    }
    const std::string trash = shm + "/.Trash-" + std::to_string(::geteuid());
    // Remembering whether the trash already existed keeps the cleanup from removing a trash the
    // user already had.
    const bool existed = sfs::exists(trash);

    // mkdtemp replaces the XXXXXX in place. The resulting folder name is also the name the entry
    // gets in the trash.
    char pattern[] = "/dev/shm/kestrun-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string work = pattern;
    const std::string name = sfs::path(work).filename().string();
    std::ofstream(work + "/f") << "on shm";

    std::error_code code;
    EXPECT_TRUE(kfs::move_to_trash(path(work), code)) << code.message();
    EXPECT_EQ(ReadText(trash + "/files/" + name + "/f"), "on shm");
    EXPECT_THAT(ReadText(trash + "/info/" + name + ".trashinfo"), MatchesRegex(InfoRegex(work)));
    // The entry must not also be copied into the home trash.
    EXPECT_FALSE(sfs::exists(Trash() + "/files/" + name));

    // Cleanup ignores errors so that a failed expectation above still leaves as little behind as
    // possible.
    std::error_code ignored;
    sfs::remove_all(trash + "/files/" + name, ignored);
    sfs::remove(trash + "/info/" + name + ".trashinfo", ignored);
    sfs::remove_all(work, ignored);
    if (!existed) {
        sfs::remove_all(trash, ignored);
    }
}

} // namespace
