/*
 * Tests the helpers for slash-separated resource paths held as TString: joining, stripping,
 * splitting and case-insensitive comparison. It also tests how a resource path is mapped onto a
 * real folder without leaving it, and how the global resource manager slot holds and releases
 * managers. Tests that replace a static localized message save it first and restore it at the end,
 * so later tests see the original text. The file system fixture builds a small tree of folders,
 * files and symbolic links in a temporary folder before each test.
 */
#include <appenv/AResourceManager.h>
#include <appenv/ResourcePaths.h>

#include <core/TException.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = kestrun::filesystem;

// Converts to std::string so that gtest compares and prints readable text.
std::string Str(const TString& text) {
    return text.ToStdString();
}

TEST(ResourcePathsTest, JoinStripAndRootTests) {
    const struct {
        const char16_t* root;
        const char16_t* path;
        const char* made;
    } joins[] = {
        {u"/", u"a/b", "/a/b"}, {u"Res", u"a", "Res/a"}, {u"Res", u"/a", "Res/a"},
        {u"Res", u"", "Res"},   {u"Res", u"/", "Res"},   {u"/", u"", "/"},
    };
    for (const auto& c : joins) {
        EXPECT_EQ(Str(MakeResourcePath(c.root, c.path)), c.made) << c.made;
    }

    EXPECT_EQ(Str(StripResourceRoot(u"Res/a/b", u"Res")), "/a/b");
    EXPECT_EQ(Str(StripResourceRoot(u"Xyz/a/b", u"Res")), "/a/b"); // the prefix is not compared
    // With the root "/", nothing is stripped.
    EXPECT_EQ(Str(StripResourceRoot(u"Res/a/b", u"/")), "Res/a/b");
    // A path shorter than the root gives an empty text.
    EXPECT_EQ(Str(StripResourceRoot(u"Re", u"Res")), "");

    // The match ignores case but needs a slash after the root, so "Resources/x" and "Res" itself
    // are outside, while the root "/" contains every path, even the empty one.
    EXPECT_TRUE(IsInResourceRoot(u"RES/x", u"Res"));
    EXPECT_FALSE(IsInResourceRoot(u"Resources/x", u"Res"));
    EXPECT_FALSE(IsInResourceRoot(u"Res", u"Res"));
    EXPECT_TRUE(IsInResourceRoot(u"anything", u"/"));
    EXPECT_TRUE(IsInResourceRoot(u"", u"/"));
}

TEST(ResourcePathsTest, ParentAndNameAndPredicates) {
    const struct {
        const char16_t* path;
        const char* parent;
        const char* name;
    } cases[] = {
        {u"a/b/c", "a/b", "c"}, {u"/a/b", "/a", "b"}, {u"/a", "", "a"},
        {u"a", "", "a"},        {u"", "", ""},        {u"/", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Str(ParentResourcePath(c.path)), c.parent) << Str(c.path);
        EXPECT_EQ(Str(ResourceName(c.path)), c.name) << Str(c.path);
    }

    EXPECT_TRUE(IsRootResourcePath(kResourceRoot));
    // Only a single slash counts as the root.
    EXPECT_FALSE(IsRootResourcePath(u"//"));
    EXPECT_TRUE(IsEmptyResourcePath(kEmptyResourcePath));
    EXPECT_FALSE(IsEmptyResourcePath(u"/"));
    EXPECT_TRUE(StartsWithSlash(u"/a"));
    EXPECT_FALSE(StartsWithSlash(u""));
    EXPECT_FALSE(StartsWithSlash(u"a/"));
    EXPECT_TRUE(EqualsIgnoringCase(u"Res/A", u"rES/a"));
    EXPECT_FALSE(EqualsIgnoringCase(u"Res/A", u"Res/B"));
    // The text form is normalized: "." is dropped and ".." removes the element before it.
    EXPECT_EQ(Str(ResourcePathText(fs::path("/r/./a/../b/c.txt"))), "/r/b/c.txt");
}

TEST(ResourcePathsTest, TrailingSlashIsShownAndRefused) {
    const TLocalizedText previous = AResourceManager::sErrorResourcePathCannotEndWithSlash;
    // A recognizable message with $1 lets the test find the refused path in the log.
    AResourceManager::sErrorResourcePathCannotEndWithSlash =
        TLocalizedText(TString(u"ends with a slash: $1"), "AResourceManager",
                       "sErrorResourcePathCannotEndWithSlash");
    kestrun_test::LogCapture capture;

    // The root, a plain path and the empty path pass; only a name followed by a slash is refused.
    EXPECT_NO_THROW(CheckResourcePath(u"/"));
    EXPECT_NO_THROW(CheckResourcePath(u"a/b"));
    EXPECT_NO_THROW(CheckResourcePath(u""));
    try {
        CheckResourcePath(u"sub/");
        ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
        // The exception carries no text, because the message goes to the log instead, as the loop
        // below checks.
        EXPECT_EQ(Str(e.GetText()), "");
    }
    bool shown = false;
    for (const std::string& line : capture.lines()) {
        shown = shown || line.find("ends with a slash: sub/") != std::string::npos;
    }
    EXPECT_TRUE(shown);
    AResourceManager::sErrorResourcePathCannotEndWithSlash = previous;
}

class ResourceFileSystemPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.root() / "Resources/a/b");
        std::filesystem::create_directories(dir.root() / "Outside");
        std::ofstream(dir.file("Resources/a/b/c.txt")) << "c";
        std::ofstream(dir.file("Outside/secret.txt")) << "s";
        // A link to a folder outside the root, a relative link to a folder inside it, and a link
        // to a target that does not exist.
        std::filesystem::create_directory_symlink(dir.root() / "Outside",
                                                  dir.root() / "Resources/out");
        std::filesystem::create_directory_symlink("a/b", dir.root() / "Resources/inside");
        std::filesystem::create_symlink("/nowhere", dir.root() / "Resources/dangling");
        root = fs::path(dir.file("Resources"));
    }

    std::string Resolve(const char16_t* path) const {
        return ResourceFileSystemPath(root, path).generic_string();
    }

    kestrun_test::TempDir dir{"appenv-res"};
    fs::path root;
};

TEST_F(ResourceFileSystemPathTest, PathsInsideTheRootResolve) {
    const std::string r = root.generic_string();
    EXPECT_EQ(Resolve(u"/"), r);
    EXPECT_EQ(Resolve(u""), r);
    EXPECT_EQ(Resolve(u"a/b/c.txt"), r + "/a/b/c.txt");
    EXPECT_EQ(Resolve(u"/a/b/c.txt"), r + "/a/b/c.txt");
    EXPECT_EQ(Resolve(u"a/./b"), r + "/a/b");
    // Paths need not exist to resolve, as long as they stay inside the root.
    EXPECT_EQ(Resolve(u"a/missing/x.txt"), r + "/a/missing/x.txt");
    // A link whose target lies inside the root resolves to the link's own path, not to its target.
    EXPECT_EQ(Resolve(u"inside/c.txt"), r + "/inside/c.txt");
}

TEST_F(ResourceFileSystemPathTest, PathsThatLeaveTheRootAreRefused) {
    // Each of these leaves the root through "..", through the link to the outside folder or
    // through the dangling link, and each gives an empty path.
    for (const char16_t* path :
         {u"..", u"../Outside/secret.txt", u"/../Outside", u"a/../../x", u"out", u"out/secret.txt",
          u"out/missing.txt", u"dangling", u"a/b/../../../Outside"}) {
        EXPECT_EQ(Resolve(path), "") << Str(path);
    }
    // A root that does not exist gives an empty path, even for a plain name.
    EXPECT_EQ(ResourceFileSystemPath(fs::path(dir.file("NoSuchRoot")), u"a").generic_string(), "");
    // A NUL ends the element where the file system sees it: "..".
    TString hidden(u"a/b/");
    // The explicit length of 14 keeps the embedded NULs, which the plain literal would stop at.
    hidden.Append(std::u16string_view(u"..\0x/..\0y/..\0z", 14));
    EXPECT_EQ(ResourceFileSystemPath(root, hidden).generic_string(), "");
}

// A manager with empty answers that counts its own destructions through the given pointer, so the
// test can see when the global slot releases it.
class CountingManager : public AResourceManager {
public:
    explicit CountingManager(int* deleted) : mDeleted(deleted) {}
    ~CountingManager() override { ++*mDeleted; }
    bool IsFile(const TString&) override { return false; }
    bool IsFolder(const TString&) override { return false; }
    std::vector<TString> ListFiles(const TString&, const TFileTypeMask&) override { return {}; }
    std::vector<TString> ListFolders(const TString&) override { return {}; }
    // Without a return statement the incomplete file type needs no destructor here.
    TPtr<AFile> OpenResource(const TString&) override { throw TException(); }
    TString FilePathOf(const TString& path) override { return path; }
    TString ResourcePathOf(const TString&) override { return kEmptyResourcePath; }

private:
    int* mDeleted;
};

TEST(ResourceManagerTest, InstallingReplacesAndReleasesThePreviousManager) {
    int deleted = 0;
    TPtr<CountingManager> first(new CountingManager(&deleted));
    SetResourceManager(first.Get());
    EXPECT_EQ(GetResourceManager(), first.Get());
    // The slot holds its own reference, so the local pointer and the slot make two.
    EXPECT_EQ(first->ReferenceCount(), 2);
    // Dropping the local reference leaves the slot's reference, so nothing is deleted yet.
    first.Reset();
    EXPECT_EQ(deleted, 0);

    // Installing another manager releases the first one.
    SetResourceManager(new CountingManager(&deleted));
    EXPECT_EQ(deleted, 1);
    // Installing the manager already installed keeps it alive.
    SetResourceManager(GetResourceManager());
    EXPECT_EQ(deleted, 1);
    // Installing null releases the current manager and leaves the slot empty.
    SetResourceManager(nullptr);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(GetResourceManager(), nullptr);
}

TEST(ResourceManagerTest, MissingResourceTextFillsThePath) {
    const TLocalizedText previous = AResourceManager::sErrorMissingResource;
    AResourceManager::sErrorMissingResource = TLocalizedText(
        TString(u"missing: $1$2$3$4$5."), "AResourceManager", "sErrorMissingResource");
    int deleted = 0;
    TPtr<CountingManager> manager(new CountingManager(&deleted));
    EXPECT_EQ(Str(manager->MissingResourceText(u"a/b.txt")), "missing: a/b.txt.");
    AResourceManager::sErrorMissingResource = previous;
}

} // namespace
