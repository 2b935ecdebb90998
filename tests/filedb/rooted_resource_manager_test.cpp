/*
 * Tests a manager that wraps another resource manager and confines every path to a root folder
 * below it. A recording inner manager logs each call as an operation and a path, so the tests can
 * compare the exact path the wrapper forwards. The tests also check that paths with a ".." element
 * are answered locally without reaching the inner manager. Inner resource paths must map back
 * relative to the root, and inner exceptions must pass through. The last test runs the wrapper
 * over a real file-based manager in a temporary folder.
 */
#include <filedb/TRootedResourceManager.h>

#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>
#include <quarnix/AFile.h>
#include <quarnix/AFileBasedResourceManager.h>
#include <quarnix/FileTypeMask.h>

#include <core/TException.h>
#include <core/TPtr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Notes each call as "<operation> <path>" and answers with what the test set.
class RecordingManager final : public AResourceManager {
public:
    // The note is taken before the answer, so a throwing call is still logged. IsFolder returns
    // the opposite of IsFile, so a test can tell both results came through.
    bool IsFile(const TString& path) override { return Note("IsFile", path), mAnswer; }
    bool IsFolder(const TString& path) override { return Note("IsFolder", path), !mAnswer; }
    // Keeps the mask so a test can check it reached the inner manager unchanged.
    std::vector<TString> ListFiles(const TString& folder, const TFileTypeMask& mask) override {
        Note("ListFiles", folder);
        mLastMask = mask;
        return {TString(u"a.wav")};
    }
    std::vector<TString> ListFolders(const TString& folder) override {
        Note("ListFolders", folder);
        return {TString(u"sub")};
    }
    TPtr<AFile> OpenResource(const TString& path) override {
        Note("OpenResource", path);
        return {};
    }
    // The "/files/" prefix makes the forwarded path visible in the returned value.
    TString FilePathOf(const TString& path) override {
        Note("FilePathOf", path);
        return TString(u"/files/") + path;
    }
    // Returns whatever the test set, so the wrapper's mapping out of the root can be checked
    // against chosen inner answers.
    TString ResourcePathOf(const TString& fileSystemPath) override {
        Note("ResourcePathOf", fileSystemPath);
        return mResourcePath;
    }
    TString MissingResourceText(const TString& path) override {
        Note("MissingResourceText", path);
        return TString(u"missing ") + path;
    }

    std::vector<std::string> mCalls;
    bool mAnswer = true;
    // When set, every method throws right after its call is logged.
    bool mThrow = false;
    TString mResourcePath;
    TFileTypeMask mLastMask;

private:
    void Note(const char* operation, const TString& path) {
        mCalls.push_back(std::string(operation) + " " + path.ToStdString());
        if (mThrow) {
            throw TException(TLocalizedText("Test", "sErrorInner"));
        }
    }
};

class RootedManagerTest : public ::testing::Test {
protected:
    // Each call builds a fresh wrapper over the fixture's single recording manager. The call log
    // therefore builds up across wrappers until a test clears it.
    TPtr<TRootedResourceManager> Rooted(const char16_t* root) {
        return TPtr<TRootedResourceManager>(
            new TRootedResourceManager(TPtr<AResourceManager>(mInner.Get()), TString(root)));
    }

    TPtr<RecordingManager> mInner{new RecordingManager()};
};

// Every case calls all seven forwarding methods. The inner manager must see the same joined path
// each time, in call order. For example, root "Res" with "/a/b" drops the leading slash to give
// "Res/a/b", while "" and "/" both give "Res".
TEST_F(RootedManagerTest, PathsReachTheInnerManagerBelowTheRoot) {
    struct Case {
        const char16_t* root;
        const char16_t* path;
        std::string inner;
    };
    const std::vector<Case> cases = {
        {u"Res", u"", "Res"},
        {u"Res", u"/", "Res"},
        {u"Res", u"a/b", "Res/a/b"},
        {u"Res", u"/a/b", "Res/a/b"},
        // Names that only look like "." or "..".
        {u"Res", u"a/.x/..y/...", "Res/a/.x/..y/..."},
        {u"Res/Sub", u"x", "Res/Sub/x"},
        {u"/", u"", "/"},
        {u"/", u"/", "/"},
        {u"/", u"a", "/a"},
        // The root "/" is followed directly by the path, whatever it starts with.
        {u"/", u"/a", "//a"},
        // Nothing else is normalised: these stay below the root as the caller wrote them.
        {u"Sounds/Kits", u"a/b/", "Sounds/Kits/a/b/"},
        {u"Sounds/Kits", u"a//b", "Sounds/Kits/a//b"},
        {u"Sounds/Kits", u"./a", "Sounds/Kits/./a"},
        {u"Sounds/Kits", u"a/.", "Sounds/Kits/a/."},
        {u"Sounds/Kits", u"//a", "Sounds/Kits//a"},
        {u"Sounds/Kits", u".", "Sounds/Kits/."},
        {u"/", u"a/b/", "/a/b/"},
        {u"/", u"//a", "///a"},
        {u"/", u"./a", "/./a"},
    };
    for (const Case& c : cases) {
        TPtr<TRootedResourceManager> rooted = Rooted(c.root);
        const TString path(c.path);
        mInner->mCalls.clear();
        EXPECT_TRUE(rooted->IsFile(path));
        EXPECT_FALSE(rooted->IsFolder(path));
        EXPECT_EQ(rooted->ListFiles(path, TFileTypeMask(5, 9)),
                  std::vector<TString>{TString(u"a.wav")});
        EXPECT_EQ(rooted->ListFolders(path), std::vector<TString>{TString(u"sub")});
        EXPECT_FALSE(rooted->OpenResource(path));
        EXPECT_EQ(rooted->FilePathOf(path).ToStdString(), "/files/" + c.inner);
        EXPECT_EQ(rooted->MissingResourceText(path).ToStdString(), "missing " + c.inner);
        const std::vector<std::string> expected = {"IsFile " + c.inner,
                                                   "IsFolder " + c.inner,
                                                   "ListFiles " + c.inner,
                                                   "ListFolders " + c.inner,
                                                   "OpenResource " + c.inner,
                                                   "FilePathOf " + c.inner,
                                                   "MissingResourceText " + c.inner};
        EXPECT_EQ(mInner->mCalls, expected)
            << TString(c.root).ToStdString() << " " << path.ToStdString();
        EXPECT_TRUE(mInner->mLastMask == TFileTypeMask(5, 9));
    }
}

// Any ".." element, even "a/.." that would stay inside the root, makes every method return false
// or empty. The missing-resource text uses the caller's own path. Across both roots the inner
// manager is never called.
TEST_F(RootedManagerTest, PathsWithAParentElementAreMissingWithoutAskingTheInnerManager) {
    const char16_t* const paths[] = {u"..",   u"../x",    u"a/../../x", u"/../x",
                                     u"a/..", u"a//../b", u"./../a",    u"a/../"};
    for (const char16_t* root : {u"Sounds/Kits", u"/"}) {
        TPtr<TRootedResourceManager> rooted = Rooted(root);
        for (const char16_t* text : paths) {
            const TString path(text);
            SCOPED_TRACE(TString(root).ToStdString() + " " + path.ToStdString());
            EXPECT_FALSE(rooted->IsFile(path));
            EXPECT_FALSE(rooted->IsFolder(path));
            EXPECT_TRUE(rooted->ListFiles(path, TFileTypeMask::All()).empty());
            EXPECT_TRUE(rooted->ListFolders(path).empty());
            EXPECT_FALSE(rooted->OpenResource(path));
            EXPECT_TRUE(rooted->FilePathOf(path).ToStdString().empty());
            EXPECT_EQ(rooted->MissingResourceText(path),
                      TLocalizedText(AResourceManager::sErrorMissingResource, path).GetText());
        }
    }
    EXPECT_TRUE(mInner->mCalls.empty());
}

// The inner path is compared with the root. An equal path maps to "/", and the root followed by
// "/" and more maps to the rest. "Res/" with nothing after it, "Resx/a", other folders and "" map
// to "". With root "/", "/" maps to "/" and other paths come back as they are.
TEST_F(RootedManagerTest, InnerResourcePathsMapOutOfTheRoot) {
    struct Case {
        const char16_t* root;
        const char16_t* inner;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {u"Res", u"Res", "/"},
        {u"Res", u"rES", "/"},
        {u"Res", u"Res/a/B", "a/B"},
        // Below the root the answer keeps its own case; the root part goes by its length.
        {u"Res", u"rEs/a/B", "a/B"},
        {u"Res", u"Resx/a", ""},
        {u"Res", u"Res/", ""},
        {u"Res", u"Other/a", ""},
        {u"Res", u"", ""},
        {u"Res/Sub", u"res/sub/x", "x"},
        // Non-ASCII letters: equality ignores only ASCII case, the prefix test every case.
        {u"\u00C9t\u00E9", u"\u00E9t\u00E9", ""},
        {u"\u00C9t\u00E9", u"\u00E9t\u00E9/Mix", "Mix"},
        {u"/", u"/", "/"},
        {u"/", u"a/b", "a/b"},
        {u"/", u"/x", "/x"},
        {u"/", u"", ""},
    };
    for (const Case& c : cases) {
        TPtr<TRootedResourceManager> rooted = Rooted(c.root);
        mInner->mResourcePath = TString(c.inner);
        mInner->mCalls.clear();
        EXPECT_EQ(rooted->ResourcePathOf(TString(u"/some/file")).ToStdString(), c.expected)
            << TString(c.root).ToStdString() << " " << TString(c.inner).ToStdString();
        // Exactly one inner call is made, and the file path is passed through untouched.
        EXPECT_EQ(mInner->mCalls, (std::vector<std::string>{"ResourcePathOf /some/file"}));
    }
}

// Each throwing call is logged once and its exception reaches the caller, so the count is 3 with
// no retries.
TEST_F(RootedManagerTest, InnerExceptionsReachTheCaller) {
    TPtr<TRootedResourceManager> rooted = Rooted(u"Res");
    mInner->mThrow = true;
    EXPECT_THROW(rooted->IsFolder(TString(u"a")), TException);
    EXPECT_THROW(rooted->OpenResource(TString(u"a")), TException);
    EXPECT_THROW(rooted->ResourcePathOf(TString(u"/x")), TException);
    EXPECT_EQ(mInner->mCalls.size(), 3u);
}

// The wrapper is rooted at "Res" inside a temporary folder. "" and "/" name the root itself, and a
// leading slash is allowed. outside.txt lies beside Res, so it cannot be reached directly or
// through "..". Folder listing order is not fixed, so the names are sorted before comparing.
TEST(RootedOverFilesTest, ServesAFileAndAFolderOfAFileBasedManager) {
    namespace stdfs = std::filesystem;
    kestrun_test::TempDir dir("kestrun-filedb-rooted");
    stdfs::create_directories(dir.root() / "Res" / "sub");
    stdfs::create_directories(dir.root() / "Res" / "empty");
    std::ofstream(dir.root() / "Res" / "sub" / "c.txt", std::ios::binary) << "gamma";
    std::ofstream(dir.root() / "Res" / "top.txt", std::ios::binary) << "top";
    std::ofstream(dir.root() / "outside.txt", std::ios::binary) << "out";
    TPtr<AResourceManager> files(
        new AFileBasedResourceManager(kestrun::filesystem::path(dir.root().string())));
    TPtr<TRootedResourceManager> rooted(new TRootedResourceManager(files, TString(u"Res")));

    EXPECT_TRUE(rooted->IsFolder(TString(u"")));
    EXPECT_TRUE(rooted->IsFolder(TString(u"/")));
    EXPECT_TRUE(rooted->IsFile(TString(u"sub/c.txt")));
    EXPECT_TRUE(rooted->IsFile(TString(u"/top.txt")));
    EXPECT_FALSE(rooted->IsFile(TString(u"outside.txt")));
    EXPECT_FALSE(rooted->IsFile(TString(u"../outside.txt")));
    EXPECT_FALSE(rooted->IsFile(TString(u"sub/../../outside.txt")));
    std::vector<TString> folders = rooted->ListFolders(TString(u"/"));
    std::sort(folders.begin(), folders.end(),
              [](const TString& a, const TString& b) { return a.View() < b.View(); });
    EXPECT_EQ(folders, (std::vector<TString>{TString(u"empty"), TString(u"sub")}));
    EXPECT_EQ(rooted->ListFiles(TString(u"sub"), TFileTypeMask::All()),
              (std::vector<TString>{TString(u"c.txt")}));

    // Reads up to 16 bytes. read receives the count actually read, which is 5 for "gamma".
    TPtr<AFile> file = rooted->OpenResource(TString(u"sub/c.txt"));
    ASSERT_TRUE(file);
    char buffer[16] = {};
    int32_t read = 0;
    EXPECT_TRUE(file->ReadRaw(buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(read)), "gamma");
    file->Close();
    {
        // Opening the root folder as a resource throws. The log output produced along the way is
        // captured inside this scope.
        kestrun_test::LogCapture capture;
        EXPECT_THROW(rooted->OpenResource(TString(u"")), TException);
    }

    // FilePathOf joins the real folder, Res and the path, and ResourcePathOf reverses this. The
    // Res folder itself maps to "/", and a file outside it maps to "".
    const std::string cFile = (dir.root() / "Res" / "sub" / "c.txt").string();
    EXPECT_EQ(rooted->FilePathOf(TString(u"sub/c.txt")).ToStdString(), cFile);
    EXPECT_EQ(rooted->ResourcePathOf(TString::FromUtf8(cFile)).ToStdString(), "sub/c.txt");
    EXPECT_EQ(
        rooted->ResourcePathOf(TString::FromUtf8((dir.root() / "Res").string())).ToStdString(),
        "/");
    EXPECT_EQ(rooted->ResourcePathOf(TString::FromUtf8((dir.root() / "outside.txt").string()))
                  .ToStdString(),
              "");
}

} // namespace
