/*
 * Checks a resource manager backed by the file system against a temporary tree that the fixture
 * builds fresh for every test. It covers how paths are classed as files or folders, how listings
 * filter by type mask, how resources open, and how resource paths and file-system paths convert
 * both ways. Any path that leaves the root, by .. or through a symbolic link, must be refused.
 * Refusals show up as the key of the thrown TException, where an empty key marks a default
 * exception, and as the number of lines a LogCapture gathers while it lives.
 */
#include <quarnix/AFileBasedResourceManager.h>

#include <appenv/ResourcePaths.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>
#include <quarnix/AFile.h>
#include <quarnix/FileTypeMask.h>

#include <core/TException.h>
#include <core/TPtr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

constexpr int32_t KTextFileType = 22;

// Sorting makes each comparison independent of the order in which the manager returns names.
std::vector<std::string> Sorted(const std::vector<TString>& names) {
    std::vector<std::string> result;
    for (const TString& name : names) {
        result.push_back(name.ToStdString());
    }
    std::sort(result.begin(), result.end());
    return result;
}

// Resources/ holds a.txt, b.wav, .hidden.txt, sub/c.txt, sub/deeper/, folder2/ and three links
// that lead out of it: escape -> ../outside, leak.txt -> ../outside/secret.txt, and
// inside-link -> sub (which stays inside). outside/ holds secret.txt.
class ResourceManagerTest : public ::testing::Test {
protected:
    // The links are relative, so escape and leak.txt reach the sibling outside/ folder through the
    // parent of Resources/, while inside-link resolves to sub/ and stays under the root. The
    // manager is created last, once the tree exists, with Resources/ as its root.
    void SetUp() override {
        mRoot = mDir.root() / "Resources";
        stdfs::create_directories(mRoot / "sub" / "deeper");
        stdfs::create_directories(mRoot / "folder2");
        stdfs::create_directories(mDir.root() / "outside");
        Write(mRoot / "a.txt", "alpha");
        Write(mRoot / "b.wav", "RIFF");
        Write(mRoot / ".hidden.txt", "hidden");
        Write(mRoot / "sub" / "c.txt", "gamma");
        Write(mDir.root() / "outside" / "secret.txt", "secret");
        stdfs::create_directory_symlink("../outside", mRoot / "escape");
        stdfs::create_symlink("../outside/secret.txt", mRoot / "leak.txt");
        stdfs::create_directory_symlink("sub", mRoot / "inside-link");
        mManager = new AFileBasedResourceManager(kestrun::filesystem::path(mRoot.string()));
    }

    static void Write(const stdfs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    // The key of the TException that `call` throws; "none" when it throws nothing.
    static std::string ThrownKey(const std::function<void()>& call) {
        // Exceptions of any other type propagate and fail the test. An empty string is a distinct
        // result from none: it means a TException whose key is empty.
        try {
            call();
        } catch (const TException& e) {
            return e.GetKeyName().ToStdString();
        }
        return "none";
    }

    // Declared first, so it is destroyed after mRoot and mManager.
    kestrun_test::TempDir mDir{"resources"};
    stdfs::path mRoot;
    TPtr<AFileBasedResourceManager> mManager;
};

// A leading slash is optional and / names the root. inside-link/c.txt counts as a file because the
// link resolves inside the root. escape, escape/secret.txt and leak.txt are neither, although
// their targets exist, and paths climbing out with .. are refused the same way. Every refusal
// answers false here rather than throwing.
TEST_F(ResourceManagerTest, TellsFilesFromFoldersAndRefusesWhatLeavesTheRoot) {
    struct Case {
        const char16_t* path;
        bool file;
        bool folder;
    };
    const std::vector<Case> cases = {
        {u"a.txt", true, false},
        {u"/a.txt", true, false},
        {u"sub/c.txt", true, false},
        {u"/sub/c.txt", true, false},
        {u"sub", false, true},
        {u"sub/deeper", false, true},
        {u"/", false, true},
        {u"inside-link/c.txt", true, false},
        {u"missing", false, false},
        {u"sub/missing.txt", false, false},
        {u"../outside/secret.txt", false, false},
        {u"sub/../../outside", false, false},
        {u"escape", false, false},
        {u"escape/secret.txt", false, false},
        {u"leak.txt", false, false},
    };
    for (const Case& c : cases) {
        const TString path(c.path);
        EXPECT_EQ(mManager->IsFile(path), c.file) << path.ToStdString();
        EXPECT_EQ(mManager->IsFolder(path), c.folder) << path.ToStdString();
    }
}

TEST_F(ResourceManagerTest, APathEndingWithASlashIsRefusedBeforeAnyLookup) {
    kestrun_test::LogCapture capture;
    // A trailing slash throws instead of answering false, even when the rest of the path names a
    // real folder such as sub.
    EXPECT_EQ(ThrownKey([&] { mManager->IsFolder(TString(u"sub/")); }), "");
    EXPECT_EQ(ThrownKey([&] { mManager->IsFile(TString(u"sub/c.txt/")); }), "");
    // The message box of each refusal is a line of the log.
    EXPECT_EQ(capture.lines().size(), 2u);
}

TEST_F(ResourceManagerTest, ListsOnlyFilesOfTheMaskAndOnlyFoldersInsideTheRoot) {
    // Only the bit at KTextFileType is set in the first word, so b.wav drops out, while All keeps
    // both regular files. .hidden.txt and the link leak.txt are never listed. The root's folders
    // include inside-link but not escape, and an empty path lists the root like /.
    const TFileTypeMask textOnly(uint64_t{1} << KTextFileType, 0);
    EXPECT_EQ(Sorted(mManager->ListFiles(TString(u"/"), textOnly)),
              (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(Sorted(mManager->ListFiles(TString(u""), TFileTypeMask::All())),
              (std::vector<std::string>{"a.txt", "b.wav"}));
    EXPECT_EQ(Sorted(mManager->ListFiles(TString(u"sub"), textOnly)),
              (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(Sorted(mManager->ListFolders(TString(u"/"))),
              (std::vector<std::string>{"folder2", "inside-link", "sub"}));
    EXPECT_EQ(Sorted(mManager->ListFolders(TString(u"sub"))), (std::vector<std::string>{"deeper"}));
    // A folder without subfolders yields an empty vector rather than an exception.
    EXPECT_TRUE(mManager->ListFolders(TString(u"sub/deeper")).empty());
}

TEST_F(ResourceManagerTest, ListingAMissingFolderShowsTheMessageAndThrows) {
    // missing does not exist, a.txt is a file, and ../outside and escape lead out of the root.
    // sub/.. is refused too, even though it would resolve back to the root. A fresh capture per
    // entry keeps the count at one line per call.
    for (const char16_t* folder : {u"missing", u"a.txt", u"../outside", u"escape", u"sub/.."}) {
        SCOPED_TRACE(TString(folder).ToStdString());
        kestrun_test::LogCapture capture;
        EXPECT_EQ(ThrownKey([&] { mManager->ListFiles(TString(folder), TFileTypeMask::All()); }),
                  "");
        EXPECT_EQ(ThrownKey([&] { mManager->ListFolders(TString(folder)); }), "");
        EXPECT_EQ(capture.lines().size(), 2u);
    }
}

TEST_F(ResourceManagerTest, AFolderThatCannotBeReadIsLoggedAndListsNothing) {
    // Permission bits do not stop root: the listing runs in a child without privileges.
    stdfs::create_directory(mRoot / "locked");
    Write(mRoot / "locked" / "x.txt", "x");
    ::chmod((mRoot / "locked").c_str(), 0);
    for (const stdfs::path& p : {mDir.root(), mRoot}) {
        ::chmod(p.c_str(), 0755);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped before the user, since once the user is changed the group can no
        // longer be changed. Exit code 3 marks a failed drop and fails the parent's check.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        kestrun_test::LogCapture capture;
        const std::vector<TString> files =
            mManager->ListFiles(TString(u"locked"), TFileTypeMask::All());
        const std::vector<std::string> lines = capture.lines();
        // The line must start with the quoted full path of locked/ and an opening parenthesis;
        // nothing after the parenthesis is checked.
        const bool logged =
            lines.size() == 1 &&
            lines[0].find("Failed to scan folder \"" + (mRoot / "locked").string() + "\" (") == 0;
        ::_exit(files.empty() && logged ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ends by a signal, such as a crash, fails here instead of having its status read
    // as an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ResourceManagerTest, OpensFilesForReadingAndRefusesEverythingElse) {
    TPtr<AFile> file = mManager->OpenResource(TString(u"sub/c.txt"));
    ASSERT_TRUE(file);
    char buffer[16] = {};
    int32_t read = 0;
    // ReadRaw fills at most the 16-byte buffer and reports the count in read, five bytes for
    // gamma.
    EXPECT_TRUE(file->ReadRaw(buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "gamma");
    EXPECT_FALSE(file->IsWritable());
    file->Close();
    // Only that the returned pointer is non-null is checked.
    EXPECT_TRUE(mManager->OpenResource(TString(u"/a.txt")));

    struct Case {
        const char16_t* path;
        std::string key;
    };
    // The empty path and / both name the root, so they fail with the folder key just as sub does.
    const std::vector<Case> cases = {
        {u"", "sErrorCannotOpenResourceDirectoryForReading"},
        {u"/", "sErrorCannotOpenResourceDirectoryForReading"},
        {u"sub", "sErrorCannotOpenResourceDirectoryForReading"},
        // A missing folder is a missing resource: the message and a default exception.
        {u"missing/x.txt", ""},
        {u"escape/secret.txt", ""},
        {u"../outside/secret.txt", ""},
        {u"leak.txt", ""},
        {u"sub/..", ""},
        // A missing file in an existing folder fails in the file's open.
        {u"sub/missing.txt", "sErrorCantOpen"},
    };
    // One capture spans all cases, and its line count is not checked.
    kestrun_test::LogCapture capture;
    for (const Case& c : cases) {
        EXPECT_EQ(ThrownKey([&] { mManager->OpenResource(TString(c.path)); }), c.key)
            << TString(c.path).ToStdString();
    }
}

TEST_F(ResourceManagerTest, FilePathsStayBelowTheRoot) {
    // The root is joined with the path after its leading slash is dropped, so /sub/none.txt maps
    // under the root although nothing exists there.
    EXPECT_EQ(mManager->FilePathOf(TString(u"sub/c.txt")).ToStdString(),
              (mRoot / "sub" / "c.txt").string());
    // Whether or not the file exists.
    EXPECT_EQ(mManager->FilePathOf(TString(u"/sub/none.txt")).ToStdString(),
              (mRoot / "sub" / "none.txt").string());
    EXPECT_EQ(mManager->FilePathOf(TString(u"/")).ToStdString(), mRoot.string());
    // A path that leaves the root, by .. or through the escape link, yields an empty string
    // instead of a path.
    EXPECT_EQ(mManager->FilePathOf(TString(u"../outside/secret.txt")).ToStdString(), "");
    EXPECT_EQ(mManager->FilePathOf(TString(u"escape/secret.txt")).ToStdString(), "");
}

TEST_F(ResourceManagerTest, ResourcePathOfAFileSystemPath) {
    const std::string root = mRoot.string();
    struct Case {
        std::string fileSystemPath;
        std::string resourcePath;
    };
    // . and .. are resolved before the root is matched, so root/sub/../a.txt gives a.txt and the
    // root itself gives /. The match is by whole path component: rootMore/a.txt shares the root's
    // text as a prefix but gives empty, as do the root's parent and unrelated paths.
    const std::vector<Case> cases = {
        {root, "/"},
        {root + "/", "/"},
        {root + "/.", "/"},
        {root + "/a.txt", "a.txt"},
        {root + "/sub/c.txt", "sub/c.txt"},
        {root + "/sub/../a.txt", "a.txt"},
        {root + "/../outside/secret.txt", ""},
        {root + "More/a.txt", ""},
        {mRoot.parent_path().string(), ""},
        {"/elsewhere/a.txt", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mManager->ResourcePathOf(TString::FromUtf8(c.fileSystemPath)).ToStdString(),
                  c.resourcePath)
            << c.fileSystemPath;
    }
}

} // namespace
