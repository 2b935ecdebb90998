/*
 * Tests file system helpers on temporary folders: creating, deleting, trashing and copying trees,
 * and clearing read-only bits and touching files. It also covers path and name helpers,
 * single-file replace, delete and move, known folders chosen through XDG environment variables,
 * and the Windows line ending. Failures are checked in two ways. ThrownKey gives the key of the
 * thrown TException, and LogCapture gives the logged lines, which AnyLineContains searches.
 */
#include <kestrun_test/ScopedEnvironment.h>
#include <quarnix/FileAttributeQueries.h>
#include <quarnix/FileReplacement.h>
#include <quarnix/KnownFolderPath.h>
#include <quarnix/NFileSystem.h>
#include <quarnix/WindowsLineEnding.h>

#include <core/TException.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/SmallTmpfs.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace kfs = kestrun::filesystem;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

using kestrun_test::read_file;

using ScopedEnv = kestrun_test::ScopedEnvironment;

// The key of the TException that `action` throws, or "" when it throws none.
template <typename Action>
std::string ThrownKey(Action action) {
    // Only TException is caught, so any other exception still fails the test.
    try {
        action();
    } catch (const TException& e) {
        return e.GetKeyName().ToStdString();
    }
    return "";
}

uint32_t ModeOf(const std::string& path) {
    // lstat does not follow a link. Its result is not checked, so a missing path leaves st zeroed
    // and gives mode 0. The 07777 mask keeps the permission bits plus the setuid, setgid and
    // sticky bits, and drops the file type.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Texts(const std::vector<TString>& strings) {
    std::vector<std::string> texts;
    for (const TString& s : strings) {
        texts.push_back(s.ToStdString());
    }
    return texts;
}

} // namespace

// ---- Folders, deletion, trash, copying ----------------------------------------------------------

TEST(FileUtilitiesTest, CreateDirectories) {
    kestrun_test::TempDir dir("futil");
    const kfs::path nested = dir.file("a/b/c");
    // Returns the path it was given, both when it creates the folders and when they already exist.
    EXPECT_EQ(NFileSystem::CreateDirectories(nested), nested);
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
    // An existing folder is no error.
    EXPECT_EQ(NFileSystem::CreateDirectories(nested), nested);

    WriteFile(dir.file("file"), "x");
    kestrun_test::LogCapture capture;
    // "file/sub" cannot be created because "file" is a regular file.
    EXPECT_EQ(ThrownKey([&] { NFileSystem::CreateDirectories(dir.file("file/sub")); }),
              "sErrorCantCreateDirectory");
    EXPECT_TRUE(AnyLineContains(capture.lines(),
                                "failed to create directories \"" + dir.file("file/sub") + "\": "));
}

TEST(FileUtilitiesTest, DeleteFileOrFolderRemovesTheTreeButNothingOutside) {
    kestrun_test::TempDir dir("futil");
    fs::create_directories(dir.file("tree/sub/deeper"));
    WriteFile(dir.file("tree/a.txt"), "a");
    WriteFile(dir.file("tree/sub/deeper/b.txt"), "b");
    // A read-only file and a folder without write permission inside the tree must not stop the
    // removal.
    fs::permissions(dir.file("tree/a.txt"), fs::perms::owner_read);
    fs::permissions(dir.file("tree/sub/deeper"), fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory(dir.file("outside"));
    WriteFile(dir.file("outside/keep.txt"), "keep");
    // The link inside the tree points to a folder outside it. Deleting the tree must remove the
    // link only, which is why keep.txt is read back afterwards.
    fs::create_directory_symlink(dir.file("outside"), dir.file("tree/link"));

    NFileSystem::DeleteFileOrFolder(dir.file("tree"));
    // symlink_status does not follow links, so a leftover link would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("tree"))));
    EXPECT_EQ(read_file(dir.file("outside/keep.txt")), "keep");

    WriteFile(dir.file("single"), "x");
    NFileSystem::DeleteFileOrFolder(dir.file("single"));
    EXPECT_FALSE(fs::exists(dir.file("single")));
    // A missing path is no error.
    NFileSystem::DeleteFileOrFolder(dir.file("never"));
}

TEST(FileUtilitiesTest, DeleteFileOrFolderFailureThrows) {
    kestrun_test::LogCapture capture;
    // Nothing is mounted under this virtual root: the removal cannot be done.
    EXPECT_EQ(ThrownKey([] { NFileSystem::DeleteFileOrFolder("//<unmounted-test/x"); }),
              "sErrorCantDeleteFile");
    EXPECT_TRUE(AnyLineContains(capture.lines(), "failed to delete file/folder "));
}

TEST(FileUtilitiesTest, MoveToTrash) {
    kestrun_test::TempDir dir("futil");
    // HOME and XDG_DATA_HOME point into the temporary folder, so the trash is created there under
    // Trash/files.
    ScopedEnv home("HOME", dir.file("home"));
    ScopedEnv data("XDG_DATA_HOME", dir.file("home/.local/share"));
    fs::create_directories(dir.file("home/.local/share"));
    WriteFile(dir.file("doomed.txt"), "bytes");

    NFileSystem::MoveToTrash(dir.file("doomed.txt"));
    EXPECT_FALSE(fs::exists(dir.file("doomed.txt")));
    EXPECT_EQ(read_file(dir.file("home/.local/share/Trash/files/doomed.txt")), "bytes");

    kestrun_test::LogCapture capture;
    // A missing file is reported with the delete-error key, not a not-found key.
    EXPECT_EQ(ThrownKey([&] { NFileSystem::MoveToTrash(dir.file("missing.txt")); }),
              "sErrorCantDeleteFile");
    EXPECT_TRUE(AnyLineContains(capture.lines(),
                                "failed to move to trash \"" + dir.file("missing.txt") + "\": "));
}

TEST(FileUtilitiesTest, CopyFileOrFolder) {
    kestrun_test::TempDir dir("futil");
    WriteFile(dir.file("a.txt"), "alpha");
    NFileSystem::CopyFileOrFolder(dir.file("a.txt"), dir.file("b.txt"));
    EXPECT_EQ(read_file(dir.file("b.txt")), "alpha");
    EXPECT_EQ(read_file(dir.file("a.txt")), "alpha");

    fs::create_directory(dir.file("folder"));
    WriteFile(dir.file("folder/one"), "1");
    WriteFile(dir.file("folder/two"), "2");
    NFileSystem::CopyFileOrFolder(dir.file("folder"), dir.file("copy"));
    EXPECT_EQ(read_file(dir.file("copy/one")), "1");
    EXPECT_EQ(read_file(dir.file("copy/two")), "2");

    EXPECT_EQ(ThrownKey([&] {
                  NFileSystem::CopyFileOrFolder(dir.file("missing"), dir.file("anywhere"));
              }),
              "sErrorCantCopyFile");
}

TEST(FileUtilitiesTest, CopyOntoAFullDiskThrowsDiskFull) {
    kestrun_test::TempDir dir("futil");
    fs::create_directory(dir.file("small"));
    // If the small file system cannot be mounted here, the test is skipped rather than failed.
    kestrun_test::SmallTmpfs small(dir.file("small"));
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    // The file fits once, not twice.
    WriteFile(dir.file("small/big"), std::string(40 * 1024, 'x'));
    const std::string key = ThrownKey(
        [&] { NFileSystem::CopyFileOrFolder(dir.file("small/big"), dir.file("small/copy")); });
    // Running out of space has its own key, separate from the general copy failure.
    EXPECT_EQ(key, "sErrorDiskFull");
}

// ---- Read-only, touching ----------------------------------------------------------------------

TEST(FileUtilitiesTest, ClearReadOnly) {
    kestrun_test::TempDir dir("futil");
    WriteFile(dir.file("ro.txt"), "x");
    // The file starts at 0440 and the folder at 0000.
    fs::permissions(dir.file("ro.txt"), fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(dir.file("rofolder"));
    fs::permissions(dir.file("rofolder"), fs::perms::none);
    std::error_code code;
    EXPECT_TRUE(IsReadOnly(dir.file("ro.txt"), code));
    // The call leaves the code cleared on success.
    EXPECT_FALSE(code);

    NFileSystem::ClearReadOnly(dir.file("ro.txt"));
    // Bits are added, never set: group read stays.
    EXPECT_EQ(ModeOf(dir.file("ro.txt")), 0640u);
    EXPECT_FALSE(IsReadOnly(dir.file("ro.txt"), code));

    NFileSystem::ClearReadOnly(dir.file("rofolder"));
    // For a folder, owner read, write and execute are added, so 0000 becomes 0700.
    EXPECT_EQ(ModeOf(dir.file("rofolder")), 0700u);

    // A link is never followed: its read-only target stays so.
    WriteFile(dir.file("target"), "t");
    fs::permissions(dir.file("target"), fs::perms::owner_read);
    fs::create_symlink(dir.file("target"), dir.file("link"));
    NFileSystem::ClearReadOnly(dir.file("link"));
    // Clearing read-only on the link leaves the target at 0400.
    EXPECT_EQ(ModeOf(dir.file("target")), 0400u);

    EXPECT_EQ(ThrownKey([&] { NFileSystem::ClearReadOnly(dir.file("missing")); }),
              "sErrorFileNotFound");
    EXPECT_FALSE(IsReadOnly(dir.file("missing"), code));
    // A missing path is not read-only, and the reason is reported through the error code.
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
}

TEST(FileUtilitiesTest, TouchMissingFileCreatesZeroBytes) {
    kestrun_test::TempDir dir("futil");
    // A missing file is created with the given number of zero bytes; with size 0 it is still
    // created, but empty.
    NFileSystem::TouchFile(dir.file("four.bin"), 4);
    EXPECT_EQ(read_file(dir.file("four.bin")), std::string(4, '\0'));
    NFileSystem::TouchFile(dir.file("empty.bin"), 0);
    EXPECT_TRUE(fs::exists(dir.file("empty.bin")));
    EXPECT_EQ(fs::file_size(dir.file("empty.bin")), 0u);

    // Opening fails because the parent folder does not exist.
    EXPECT_EQ(ThrownKey([&] { NFileSystem::TouchFile(dir.file("no/such/folder.bin"), 1); }),
              "sErrorCantOpen");
}

TEST(FileUtilitiesTest, TouchExistingFileKeepsContentsAndSetsTheTime) {
    kestrun_test::TempDir dir("futil");
    WriteFile(dir.file("old.txt"), "contents");
    // Setting the time 400 days back makes the touched time easy to tell from the old one.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(dir.file("old.txt"), longAgo);

    // For an existing file, the size argument is not applied: the eight bytes of "contents" stay
    // as they are.
    NFileSystem::TouchFile(dir.file("old.txt"), 100);
    EXPECT_EQ(read_file(dir.file("old.txt")), "contents");
    const auto age = fs::file_time_type::clock::now() - fs::last_write_time(dir.file("old.txt"));
    // The absolute value allows for a file time slightly ahead of now.
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(1));
}

// ---- Names and paths --------------------------------------------------------------------------

TEST(FileUtilitiesTest, NamesOfPaths) {
    EXPECT_EQ(NFileSystem::LeafName("/a/b.txt").ToStdString(), "b.txt");
    // A trailing slash is ignored, so the leaf is the last folder name.
    EXPECT_EQ(NFileSystem::LeafName("/a/b/").ToStdString(), "b");
    // "." is removed, "b/.." collapses, and the trailing slash is dropped.
    EXPECT_EQ(NFileSystem::GenericPathString("/a/./b/../c/").ToStdString(), "/a/c");

    struct ComponentsCase {
        const char* path;
        std::vector<std::string> components;
    };
    const std::vector<ComponentsCase> cases = {
        {"/a/./b", {"/", "a", "b"}},
        {"/a/b/", {"/", "a", "b"}},
        {"/", {"/"}},
        {"a/b", {"a", "b"}},
        {"//<mem/a/b", {"//<mem/", "a", "b"}},
        {"", {}},
    };
    for (const ComponentsCase& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<TString> components = NFileSystem::PathComponents(c.path);
        EXPECT_EQ(Texts(components), c.components);
    }
    // Rebuilding from the components gives the normalized path.
    EXPECT_EQ(kfs::PathFromComponents(NFileSystem::PathComponents("/x/./y")), kfs::path("/x/y"));

    EXPECT_EQ(NFileSystem::NumberedPath("/a/b.txt", 0), kfs::path("/a/b.txt"));
    // The number goes after a dash at the end of the whole name, extension included; 0 leaves the
    // path unchanged.
    EXPECT_EQ(NFileSystem::NumberedPath("/a/b.txt", 3), kfs::path("/a/b.txt-3"));
}

TEST(FileUtilitiesTest, WithFileTypeExtension) {
    // File type 57 is the crash log, whose one extension is ".dmp".
    struct Case {
        const char* path;
        int32_t fileType;
        const char* expected;
    };
    // Type 0 leaves the path alone. An existing ".dmp" is kept in whatever case it has. Any other
    // extension gets ".dmp" appended.
    const std::vector<Case> cases = {
        {"/t/notes.txt", 0, "/t/notes.txt"},      {"/t/crash", 57, "/t/crash.dmp"},
        {"/t/crash.dmp", 57, "/t/crash.dmp"},     {"/t/crash.DMP", 57, "/t/crash.DMP"},
        {"/t/notes.txt", 57, "/t/notes.txt.dmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NFileSystem::WithFileTypeExtension(c.path, c.fileType).native(), c.expected);
    }
}

TEST(FileUtilitiesTest, SanitizedFileName) {
    // The leading dot, ':' and '?' each become '_'.
    EXPECT_EQ(NFileSystem::SanitizedFileName(std::u16string(u".a:b?")).native(), "_a_b_");
    EXPECT_EQ(
        NFileSystem::SanitizedFileName(std::u16string(u"a\\b/c*d\"e<f>g|h\x01\x1f i.")).native(),
        "a_b_c_d_e_f_g_h__ i.");
    // Only the first of two leading dots is replaced.
    EXPECT_EQ(NFileSystem::SanitizedFileName(std::u16string(u"..x")).native(), "_.x");
    // Non-ASCII letters pass through unchanged.
    EXPECT_EQ(NFileSystem::SanitizedFileName(std::u16string(u"Grüße 2024")).native(), "Grüße 2024");
    // The TString overload must give the same replacement.
    EXPECT_EQ(NFileSystem::SanitizedFileName(TString(u"12:30 Take")), TString(u"12_30 Take"));
}

TEST(FileUtilitiesTest, RegularFilesAndRoots) {
    kestrun_test::TempDir dir("futil");
    WriteFile(dir.file("f"), "x");
    EXPECT_TRUE(NFileSystem::IsRegularFile(dir.file("f")));
    // A folder does not count as a regular file.
    EXPECT_FALSE(NFileSystem::IsRegularFile(dir.str()));
    EXPECT_FALSE(NFileSystem::IsRegularFile(dir.file("missing")));

    // The code is preset to an error, to show that a successful call clears it.
    std::error_code code = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(HaveSameRoot("/a/b", "/c", code));
    EXPECT_FALSE(code);
    // A relative path has no root, and a virtual root is not the same root as "/".
    EXPECT_FALSE(HaveSameRoot("/a/b", "c/d", code));
    EXPECT_FALSE(HaveSameRoot("//<mem/a", "/a", code));
}

TEST(FileUtilitiesTest, AbsolutePaths) {
    std::error_code code;
    // A relative path is joined to the base. With an empty base the current folder is used, and
    // "." and ".." are resolved.
    EXPECT_EQ(AbsolutePath("x/y", "/base", code), kfs::path("/base/x/y"));
    EXPECT_FALSE(code);
    const kfs::path current = kfs::current_path(code);
    EXPECT_EQ(AbsolutePath("x/./y/../z", "", code), current / "x/z");
    EXPECT_EQ(AbsolutePathFromSystem("/a/../b", code), kfs::path("/b"));
    EXPECT_TRUE(AbsolutePathFromSystem("", code).empty());
    // Empty input gives an empty path and sets invalid_argument.
    EXPECT_EQ(code, std::errc::invalid_argument);
}

// ---- Single-file replacement, deletion and moves
// -------------------------------------------------

TEST(FileUtilitiesTest, ReplaceFileKeepsModeAndBackup) {
    kestrun_test::TempDir dir("futil");
    WriteFile(dir.file("doc"), "old");
    fs::permissions(dir.file("doc"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteFile(dir.file("doc.new"), "new");
    // The replacement's mode 0707 is not kept; the target keeps its own 0640.
    fs::permissions(dir.file("doc.new"), fs::perms::owner_all | fs::perms::others_all);

    // The old contents move to the backup path, and the replacement file is used up.
    EXPECT_TRUE(SReplaceFile(dir.file("doc"), dir.file("doc.new"), dir.file("doc.bak")));
    EXPECT_EQ(read_file(dir.file("doc")), "new");
    EXPECT_EQ(ModeOf(dir.file("doc")), 0640u);
    EXPECT_FALSE(fs::exists(dir.file("doc.new")));
    EXPECT_EQ(read_file(dir.file("doc.bak")), "old");

    WriteFile(dir.file("doc.newer"), "newer");
    // An empty backup path means no backup is made.
    EXPECT_TRUE(SReplaceFile(dir.file("doc"), dir.file("doc.newer"), ""));
    EXPECT_EQ(read_file(dir.file("doc")), "newer");
}

TEST(FileUtilitiesTest, ReplaceFileFailuresLeaveTheTarget) {
    kestrun_test::TempDir dir("futil");
    WriteFile(dir.file("replacement"), "new");
    kestrun_test::LogCapture capture;
    // The replaced file must exist.
    EXPECT_FALSE(SReplaceFile(dir.file("missing"), dir.file("replacement"), ""));
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    // The log line carries ENOENT, the error number for the missing target.
    EXPECT_TRUE(
        AnyLineContains(capture.lines(), "SReplaceFile: SReplaceFile failed with error code " +
                                             std::to_string(ENOENT)));

    WriteFile(dir.file("target"), "old");
    // A missing replacement leaves the target unchanged.
    EXPECT_FALSE(SReplaceFile(dir.file("target"), dir.file("no-replacement"), dir.file("bak")));
    EXPECT_EQ(read_file(dir.file("target")), "old");
}

TEST(FileUtilitiesTest, DeleteAndMoveSingleFiles) {
    kestrun_test::TempDir dir("futil");
    WriteFile(dir.file("f"), "x");
    fs::create_directory(dir.file("d"));
    EXPECT_TRUE(SDeleteFile(dir.file("f")));
    EXPECT_FALSE(fs::exists(dir.file("f")));
    EXPECT_FALSE(SDeleteFile(dir.file("f")));
    // SDeleteFile refuses folders, and the folder stays.
    EXPECT_FALSE(SDeleteFile(dir.file("d")));
    EXPECT_TRUE(fs::is_directory(dir.file("d")));

    WriteFile(dir.file("from"), "1");
    WriteFile(dir.file("taken"), "2");
    // An existing destination is not overwritten, and both files keep their contents.
    EXPECT_FALSE(SMoveFileWriteThrough(dir.file("from"), dir.file("taken")));
    EXPECT_EQ(read_file(dir.file("from")), "1");
    EXPECT_EQ(read_file(dir.file("taken")), "2");
    // Moving to a new name inside another folder succeeds and removes the source.
    EXPECT_TRUE(SMoveFileWriteThrough(dir.file("from"), dir.file("d/to")));
    EXPECT_FALSE(fs::exists(dir.file("from")));
    EXPECT_EQ(read_file(dir.file("d/to")), "1");
    EXPECT_FALSE(SMoveFileWriteThrough(dir.file("missing"), dir.file("elsewhere")));
}

// ---- Known folders and line endings
// ---------------------------------------------------------------

TEST(FileUtilitiesTest, KnownFolderPathCreatesTheFolder) {
    kestrun_test::TempDir dir("futil");
    {
        // RoamingAppData follows XDG_CONFIG_HOME, and the folder is created together with its
        // missing parents.
        ScopedEnv config("XDG_CONFIG_HOME", dir.file("config/nested"));
        EXPECT_EQ(KnownFolderPath(platform::KnownFolder::RoamingAppData),
                  kfs::path(dir.file("config/nested")));
        EXPECT_TRUE(fs::is_directory(dir.file("config/nested")));
    }
    {
        // The machine-wide folder is only named.
        ScopedEnv dirs("XDG_CONFIG_DIRS", dir.file("machine") + ":/etc/xdg");
        // ProgramData is the first entry of the colon-separated XDG_CONFIG_DIRS.
        EXPECT_EQ(KnownFolderPath(platform::KnownFolder::ProgramData),
                  kfs::path(dir.file("machine")));
        EXPECT_FALSE(fs::exists(dir.file("machine")));
    }
    {
        WriteFile(dir.file("plain"), "x");
        // The parent is a regular file, so the folder cannot be created and an empty path comes
        // back.
        ScopedEnv config("XDG_CONFIG_HOME", dir.file("plain/config"));
        EXPECT_TRUE(KnownFolderPath(platform::KnownFolder::RoamingAppData).empty());
    }
}

TEST(FileUtilitiesTest, WindowsLineEnding) {
    const std::string& first = WindowsLineEnding();
    EXPECT_EQ(first, "\r\n");
    // Each call returns a reference to the same string object.
    EXPECT_EQ(&WindowsLineEnding(), &first);
}
