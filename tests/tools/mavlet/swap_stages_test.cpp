/*
 * Tests the swap of an installed folder with its prepared copy, and the sentinel touch. Each
 * outcome is checked three ways: the resulting directory tree, the exact usage-data text and the
 * captured log lines. One fixture swaps a real temporary tree. One injects rename and removal
 * failures through a mounted in-memory filesystem. One recreates those failures on disk by running
 * the swap in a forked child that has dropped to uid and gid 65534 inside sticky-bit folders. The
 * expected usage text is the concatenation of stage events in the order the stages run.
 */
#include "mavlet_test_support.h"

#include <mavlet/SwapStages.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>

#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using mavlet_test::Event;
using mavlet_test::HasLine;
using mavlet_test::Quoted;
using mavlet_test::Tree;
using mavlet_test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds the event of a rename stage: its name, then a JSON object with the source path and the
// new leaf name. For example, ("rename_1", ".../Velm", "Velm.Old") gives `rename_1
// {"path":".../Velm","new-name":"Velm.Old"}`.
std::string RenameEvent(const std::string& name, const std::string& from,
                        const std::string& newName) {
    return Event(name + " {\"path\":\"" + from + "\",\"new-name\":\"" + newName + "\"}");
}

// Same shape for a delete stage, whose object holds only the folder path.
std::string DeleteEvent(const std::string& name, const std::string& folder) {
    return Event(name + " {\"path\":\"" + folder + "\"}");
}

// The system text of error code 0. The folder checks expect it where the path exists but is not a
// directory, so no error was set and the fatal line ends with this text.
std::string ClearedMessage() {
    return std::error_code(0, std::system_category()).message();
}

// A tree with an installed folder and a prepared copy side by side.
class SwapTreeTest : public ::testing::Test {
protected:
    // Initializers run in declaration order: dir_ before usage_ and root_, and root_ before the
    // three path strings. Reordering the members would read them before they are set.
    SwapTreeTest()
        : usage_(dir_.file("usage.txt")), root_(dir_.root() / "Programs"),
          velm_((root_ / "Velm").string()), copy_((root_ / "Copy").string()),
          old_((root_ / "Velm.Old").string()) {
        WriteFile(root_ / "Velm" / "Velm.exe", "old program");
        WriteFile(root_ / "Velm" / "Data" / "a.txt", "old data");
        WriteFile(root_ / "Copy" / "Velm.exe", "new program");
        WriteFile(root_ / "Copy" / "Data" / "b.txt", "new data");
        // Snapshot of the tree before any swap; the failure tests compare against it to prove
        // nothing moved.
        before_ = Tree(root_);
    }

    // Tree entries are folders ending in "/" and files as "path=content". After a swap only the
    // copy's contents remain under Velm: no Copy, no Velm.Old, no a.txt.
    const std::set<std::string> kSwapped = {"Velm/", "Velm/Velm.exe=new program", "Velm/Data/",
                                            "Velm/Data/b.txt=new data"};

    // Declared first, so the temporary folder exists before usage_ takes a file in it, and it is
    // destroyed last.
    kestrun_test::TempDir dir_{"mavlet-swap"};
    mavlet_test::PinnedClock clock_;
    mavlet_test::UsageDataFile usage_;
    stdfs::path root_;
    std::string velm_;
    std::string copy_;
    std::string old_;
    std::set<std::string> before_;
};

TEST_F(SwapTreeTest, SuccessPutsTheCopyInPlaceAndDeletesTheOldFolder) {
    kestrun_test::LogCapture log;
    // Success takes all three stages, each followed by its succeeded event, and the call answers
    // true.
    EXPECT_TRUE(SwapInstallation(fs::path(velm_), fs::path(copy_)));

    EXPECT_EQ(Tree(root_), kSwapped);
    EXPECT_EQ(usage_.text(),
              RenameEvent("rename_1", velm_, "Velm.Old") + Event("rename_1_succeeded") +
                  RenameEvent("rename_2", copy_, "Velm") + Event("rename_2_succeeded") +
                  DeleteEvent("delete", old_) + Event("delete_succeeded"));
    EXPECT_THAT(log.lines(),
                ElementsAre("Mavlet: Swapping prepared copy at " + Quoted(copy_) +
                                " to Velm installation at " + Quoted(velm_),
                            "Mavlet: Renaming " + Quoted(velm_) + " to " + Quoted(old_),
                            "Mavlet: Renaming " + Quoted(copy_) + " to " + Quoted(velm_),
                            "Mavlet: Deleting " + Quoted(old_)));
}

TEST_F(SwapTreeTest, FirstRenameFailsWhenTheOldFolderExists) {
    // A folder is never replaced, not even an empty one; a stale ".Old" stays where it is.
    stdfs::create_directory(old_);
    before_ = Tree(root_);
    kestrun_test::LogCapture log;
    // rename_1 fails, so neither rename_2 nor a rollback runs and no event follows the failure.
    EXPECT_FALSE(SwapInstallation(fs::path(velm_), fs::path(copy_)));

    EXPECT_EQ(Tree(root_), before_);
    EXPECT_EQ(usage_.text(), RenameEvent("rename_1", velm_, "Velm.Old") +
                                 RenameEvent("rename_1_failed", velm_, "Velm.Old"));
    const std::vector<std::string> lines = log.lines();
    // Three lines: the swapping banner, the rename line, then the failure line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[2], StartsWith("Mavlet: rename_1 stage failed: "));
    // The failure line must carry a reason after its prefix.
    EXPECT_NE(lines[2], "Mavlet: rename_1 stage failed: ");
}

// The suffix is appended to the text unchanged, so the target becomes "Velm/.Old", inside the
// folder being moved. That rename fails, and the event's new name is the leaf ".Old".
TEST_F(SwapTreeTest, TrailingSeparatorPutsTheOldNameInsideTheFolder) {
    const std::string installed = velm_ + "/";
    kestrun_test::LogCapture log;
    EXPECT_FALSE(SwapInstallation(fs::path(installed), fs::path(copy_)));

    EXPECT_EQ(Tree(root_), before_);
    EXPECT_EQ(usage_.text(), RenameEvent("rename_1", installed, ".Old") +
                                 RenameEvent("rename_1_failed", installed, ".Old"));
    EXPECT_TRUE(HasLine(log.lines(), "Mavlet: Renaming " + Quoted(installed) + " to " +
                                         Quoted(installed + ".Old")));
}

// Every case fails validation before any stage runs, so no usage data is written and the log holds
// only the one fatal line.
TEST_F(SwapTreeTest, FolderChecksFailBeforeAnyStage) {
    WriteFile(root_ / "file.txt", "x");
    // A real directory with a different parent, so only the same-parent check can reject it.
    WriteFile(root_ / "Elsewhere" / "Copy" / "x.txt", "x");
    before_ = Tree(root_);
    const std::string file = (root_ / "file.txt").string();
    const std::string missing = (root_ / "Missing").string();
    const std::string elsewhere = (root_ / "Elsewhere" / "Copy").string();
    const std::string notFound =
        std::make_error_code(std::errc::no_such_file_or_directory).message();
    struct Case {
        std::string installed;
        std::string copy;
        std::string line;
    };
    const std::vector<Case> cases = {
        {file, copy_,
         "Fatal: Velm installation directory " + Quoted(file) + " invalid: " + ClearedMessage()},
        {missing, copy_,
         "Fatal: Velm installation directory " + Quoted(missing) + " invalid: " + notFound},
        {velm_, file,
         "Fatal: Prepared copy directory " + Quoted(file) + " invalid: " + ClearedMessage()},
        {velm_, missing,
         "Fatal: Prepared copy directory " + Quoted(missing) + " invalid: " + notFound},
        {velm_, elsewhere,
         "Fatal: " + Quoted(velm_) + " and " + Quoted(elsewhere) +
             " do not have the same parent directory"},
    };
    // A fresh capture per case, so each case's lines are checked on their own.
    for (const Case& c : cases) {
        kestrun_test::LogCapture log;
        EXPECT_FALSE(SwapInstallation(fs::path(c.installed), fs::path(c.copy))) << c.line;
        EXPECT_THAT(log.lines(), ElementsAre(c.line));
    }
    EXPECT_EQ(Tree(root_), before_);
    EXPECT_EQ(usage_.text(), "");
}

// Stages whose operations fail on purpose, on a mounted in-memory filesystem.
class FailingStageTest : public ::testing::Test {
protected:
    // Old.dat and New.dat are directories used as markers that show which folder ended up where.
    // Creation errors are collected in ec and not checked; the Exists checks would catch a missing
    // marker.
    FailingStageTest() : usage_(dir_.file("usage.txt")) {
        std::error_code ec;
        fs::create_directories(fs::path(velm_ + "/Old.dat"), ec);
        fs::create_directories(fs::path(copy_ + "/New.dat"), ec);
    }

    bool Exists(const std::string& p) {
        std::error_code ec;
        return fs::exists(fs::path(p), ec);
    }

    kestrun_test::TempDir dir_{"mavlet-stage"};
    mavlet_test::PinnedClock clock_;
    mavlet_test::UsageDataFile usage_;
    mavlet_test::MountedFailingFilesystem mounted_;
    // The "//<swaptest" root addresses the filesystem held by mounted_. The failure lists name
    // paths inside it, such as "/i/Copy".
    const std::string velm_ = "//<swaptest/i/Velm";
    const std::string copy_ = "//<swaptest/i/Copy";
    const std::string old_ = "//<swaptest/i/Velm.Old";
};

TEST_F(FailingStageTest, FailedSecondRenameIsRolledBack) {
    // Only renames whose source is /i/Copy fail, so rename_1 succeeds and rename_2 fails. The
    // rollback then moves Velm.Old back, and both folders are as before.
    mounted_.fs().failingRenameSources = {"/i/Copy"};
    kestrun_test::LogCapture log;
    EXPECT_FALSE(SwapInstallation(fs::path(velm_), fs::path(copy_)));

    EXPECT_TRUE(Exists(velm_ + "/Old.dat"));
    EXPECT_TRUE(Exists(copy_ + "/New.dat"));
    EXPECT_FALSE(Exists(old_));
    EXPECT_EQ(
        usage_.text(),
        RenameEvent("rename_1", velm_, "Velm.Old") + Event("rename_1_succeeded") +
            RenameEvent("rename_2", copy_, "Velm") + RenameEvent("rename_2_failed", copy_, "Velm") +
            RenameEvent("rollback_rename_1", old_, "Velm") + Event("rollback_rename_1_succeeded"));
    // The injected failures report permission_denied, and the stage line ends with its message.
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    EXPECT_THAT(log.lines(),
                ElementsAre(StartsWith("Mavlet: Swapping prepared copy at "),
                            "Mavlet: Renaming " + Quoted(velm_) + " to " + Quoted(old_),
                            "Mavlet: Renaming " + Quoted(copy_) + " to " + Quoted(velm_),
                            "Mavlet: rename_2 stage failed: " + denied,
                            "Mavlet: Second rename failed; attempting to rename " + Quoted(old_) +
                                " back to " + Quoted(velm_),
                            "Mavlet: Renaming " + Quoted(old_) + " to " + Quoted(velm_)));
}

TEST_F(FailingStageTest, FailedRollbackLeavesTheOldFolder) {
    // The rollback's source fails too, so Velm is gone and the old tree stays under Velm.Old.
    mounted_.fs().failingRenameSources = {"/i/Copy", "/i/Velm.Old"};
    kestrun_test::LogCapture log;
    EXPECT_FALSE(SwapInstallation(fs::path(velm_), fs::path(copy_)));

    EXPECT_FALSE(Exists(velm_));
    EXPECT_TRUE(Exists(old_ + "/Old.dat"));
    EXPECT_TRUE(Exists(copy_ + "/New.dat"));
    EXPECT_EQ(usage_.text(), RenameEvent("rename_1", velm_, "Velm.Old") +
                                 Event("rename_1_succeeded") +
                                 RenameEvent("rename_2", copy_, "Velm") +
                                 RenameEvent("rename_2_failed", copy_, "Velm") +
                                 RenameEvent("rollback_rename_1", old_, "Velm") +
                                 RenameEvent("rollback_rename_1_failed", old_, "Velm"));
    const std::vector<std::string> lines = log.lines();
    // Only the last two lines are checked, since the number of lines before them is not pinned
    // here.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2], StartsWith("Mavlet: rollback_rename_1 stage failed: "));
    EXPECT_EQ(lines.back(), "Error: Failed to rename old installation back to original");
}

TEST_F(FailingStageTest, FailedDeleteKeepsTheNewInstallationAndTheOldFolder) {
    // Only the removal fails. The copy is already in place, yet the call still answers false.
    mounted_.fs().failingRemovals = {"/i/Velm.Old"};
    kestrun_test::LogCapture log;
    EXPECT_FALSE(SwapInstallation(fs::path(velm_), fs::path(copy_)));

    EXPECT_TRUE(Exists(velm_ + "/New.dat"));
    EXPECT_TRUE(Exists(old_ + "/Old.dat"));
    EXPECT_FALSE(Exists(copy_));
    EXPECT_EQ(usage_.text(),
              RenameEvent("rename_1", velm_, "Velm.Old") + Event("rename_1_succeeded") +
                  RenameEvent("rename_2", copy_, "Velm") + Event("rename_2_succeeded") +
                  DeleteEvent("delete", old_) + DeleteEvent("delete_failed", old_));
    EXPECT_EQ(log.lines().back(), "Mavlet: Delete stage failed: " +
                                      std::make_error_code(std::errc::permission_denied).message());
}

// Runs `stage` in a child process without root's privileges; its exit code is 0 when the
// stage answered true, 1 when false.
int RunUnprivileged(const std::function<bool()>& stage) {
    // Set up before the fork, so the child runs under the same capture.
    kestrun_test::LogCapture quiet;
    const pid_t child = ::fork();
    if (child == 0) {
        // Supplementary groups are dropped first and the gid set before the uid, since after
        // setuid the process may no longer change its groups. Exit code 10 marks a failed drop,
        // distinct from the stage's 0 or 1.
        const gid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(10);
        }
        ::_exit(stage() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 when the child did not exit normally, for example when a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same failures on the real filesystem: in a folder with the sticky bit only an entry's
// owner may move or remove it, so entries left to root stop an unprivileged swap.
class UnprivilegedSwapTest : public ::testing::Test {
protected:
    // The temporary folder is opened to others so the unprivileged child can reach root_. root_ is
    // world-writable with the sticky bit set.
    UnprivilegedSwapTest() : usage_(dir_.file("usage.txt")) {
        ::chmod(dir_.str().c_str(), 0755);
        stdfs::create_directory(root_);
        ::chmod(root_.c_str(), 01777);
        WriteFile(root_ / "Velm" / "Velm.exe", "old program");
        WriteFile(root_ / "Copy" / "Velm.exe", "new program");
    }
    // Changing ownership needs root, so these tests expect the test process to run as root.
    static void GiveToNobody(const stdfs::path& p) {
        EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }

    kestrun_test::TempDir dir_{"mavlet-sticky"};
    mavlet_test::PinnedClock clock_;
    mavlet_test::UsageDataFile usage_;
    stdfs::path root_ = dir_.root() / "Programs";
    std::string velm_ = (root_ / "Velm").string();
    std::string copy_ = (root_ / "Copy").string();
    std::string old_ = (root_ / "Velm.Old").string();
};

TEST_F(UnprivilegedSwapTest, CopyThatCannotBeMovedIsRolledBack) {
    // Velm belongs to the child's user, so rename_1 succeeds. Copy stays root's, so the sticky bit
    // refuses rename_2, and the rollback moves the child-owned Velm.Old back; the stage answers
    // false (exit 1).
    GiveToNobody(root_ / "Velm");
    const std::set<std::string> before = Tree(root_);
    EXPECT_EQ(RunUnprivileged([&] { return SwapInstallation(fs::path(velm_), fs::path(copy_)); }),
              1);
    EXPECT_EQ(Tree(root_), before);
    EXPECT_EQ(
        usage_.text(),
        RenameEvent("rename_1", velm_, "Velm.Old") + Event("rename_1_succeeded") +
            RenameEvent("rename_2", copy_, "Velm") + RenameEvent("rename_2_failed", copy_, "Velm") +
            RenameEvent("rollback_rename_1", old_, "Velm") + Event("rollback_rename_1_succeeded"));
}

TEST_F(UnprivilegedSwapTest, OldFolderThatCannotBeDeletedStaysBehind) {
    // Locked is root's, sticky and holds a root-owned file, so the child cannot empty it and the
    // delete fails. Velm and Copy are given to the child, so both renames succeed.
    WriteFile(root_ / "Velm" / "Locked" / "kept.txt", "kept");
    ::chmod((root_ / "Velm" / "Locked").c_str(), 01777);
    GiveToNobody(root_ / "Velm");
    GiveToNobody(root_ / "Velm" / "Velm.exe");
    GiveToNobody(root_ / "Copy");
    EXPECT_EQ(RunUnprivileged([&] { return SwapInstallation(fs::path(velm_), fs::path(copy_)); }),
              1);
    const std::set<std::string> after = Tree(root_);
    // The copy is in place while kept.txt stays behind under the old name.
    EXPECT_TRUE(after.count("Velm/Velm.exe=new program"));
    EXPECT_TRUE(after.count("Velm.Old/Locked/kept.txt=kept"));
    EXPECT_FALSE(after.count("Copy/"));
    EXPECT_EQ(usage_.text(),
              RenameEvent("rename_1", velm_, "Velm.Old") + Event("rename_1_succeeded") +
                  RenameEvent("rename_2", copy_, "Velm") + Event("rename_2_succeeded") +
                  DeleteEvent("delete", old_) + DeleteEvent("delete_failed", old_));
}

class SentinelTest : public ::testing::Test {
protected:
    kestrun_test::TempDir dir_{"mavlet-sentinel"};
    mavlet_test::PinnedClock clock_;
};

TEST_F(SentinelTest, MissingFileIsCreatedEmpty) {
    const std::string sentinel = dir_.file("sentinel.txt");
    kestrun_test::LogCapture log;
    TouchSentinelFile(fs::path(sentinel));
    ASSERT_TRUE(stdfs::is_regular_file(sentinel));
    // A missing sentinel is created with zero bytes and logs nothing.
    EXPECT_EQ(stdfs::file_size(sentinel), 0u);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(SentinelTest, ExistingFileKeepsItsContentAndGetsTheCurrentTime) {
    const std::string sentinel = dir_.file("sentinel.txt");
    WriteFile(sentinel, "keep me");
    kestrun_test::LogCapture log;
    TouchSentinelFile(fs::path(sentinel));
    // An existing file's content is kept; only its modification time changes.
    EXPECT_EQ(kestrun_test::read_file(sentinel), "keep me");
    // Whole seconds of the pinned clock.
    EXPECT_EQ(fs::last_write_time(fs::path(sentinel)),
              mavlet_test::PinnedTime().seconds * fs::kTicksPerSecond);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(SentinelTest, FailuresAreOnlyAWarning) {
    const std::string inMissingFolder = dir_.file("missing/sentinel.txt");
    // A virtual root with nothing mounted must not report the touch as done.
    const std::string unmounted = "//<nothingmounted/sentinel.txt";
    // One path fails because its parent folder is missing, the other because nothing is mounted at
    // that root.
    for (const std::string& sentinel : {inMissingFolder, unmounted}) {
        kestrun_test::LogCapture log;
        TouchSentinelFile(fs::path(sentinel));
        const std::vector<std::string> lines = log.lines();
        ASSERT_FALSE(lines.empty()) << sentinel;
        EXPECT_THAT(lines.back(),
                    StartsWith("Touching sentinel file " + Quoted(sentinel) + " failed ("));
        // The warning ends with the closing parenthesis of its reason.
        EXPECT_EQ(lines.back().back(), ')');
    }
    // Touching never creates the missing parent folder.
    EXPECT_FALSE(stdfs::exists(dir_.file("missing")));
}

} // namespace
