/*
 * Checks how the program finds its own executable path, and how two upward searches from a start
 * path find the nearest folder that qualifies. A development-tree root is a folder that holds both
 * a build_system_extensions folder and a products folder. A resources folder is a Resources folder
 * whose parent also holds a Program folder. Real temporary trees drive the parameterized cases. A
 * virtual filesystem mounted under its own root name records every status query, so the last test
 * can check which candidates are tried and in what order: first the start path itself, then each
 * parent up to and including the root.
 */
#include <system/ExecutablePath.h>

#include <kestrun/filesystem/IFilesystem.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = kestrun::filesystem;

namespace {

class TempTree {
public:
    TempTree() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer. The directory it creates becomes the root.
        std::string pattern = (std::filesystem::temp_directory_path() / "exepath-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempTree() {
        // Errors during removal are ignored, so the destructor does not throw.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // Creates the folder below the root and returns its full path.
    std::string Make(const std::string& relative) const {
        // create_directories also makes every missing parent, so one call per leaf folder builds
        // the whole branch.
        std::filesystem::create_directories(root_ + "/" + relative);
        return root_ + "/" + relative;
    }
    const std::string& Root() const { return root_; }

private:
    std::string root_;
};

TEST(ExecutablePathTest, IsTheTargetOfProcSelfExe) {
    // On Linux this symbolic link points to the running program's file, which gives a separate
    // source for the expected value.
    const std::filesystem::path expected = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetExecutablePath().native(), expected.string());
    EXPECT_EQ(GetExecutableFolder().native(), expected.parent_path().string());
}

struct SearchCase {
    const char* name;
    std::vector<std::string> folders; // made below the temporary root
    std::string start;                // below the temporary root
    std::string treeRoot;             // expected, below the temporary root; "-" for none
    std::string resources;            // expected, below the temporary root; "-" for none
};

class UpwardSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(UpwardSearchTest, FindsTheNearestQualifyingFolder) {
    const SearchCase& c = GetParam();
    TempTree tree;
    for (const std::string& folder : c.folders) {
        tree.Make(folder);
    }
    // The start path does not need to exist. The last element, "tool", is never created, yet it is
    // tried as a candidate like the folders above it.
    const fs::path start(tree.Root() + "/" + c.start);
    auto expected = [&](const std::string& relative) {
        // Maps "-" to an empty string, which is what both searches return when no folder
        // qualifies.
        return relative == "-" ? std::string() : tree.Root() + "/" + relative;
    };
    // Both searches run from the same start in every case. Each case therefore also checks that
    // the other search finds nothing when the tree lacks its kind of marker.
    EXPECT_EQ(FindDevelopmentTreeRoot(start).native(), expected(c.treeRoot));
    EXPECT_EQ(FindResourcesFolder(start).native(), expected(c.resources));
}

// For DevelopmentTree, the search from src/out/bin/tool tries tool, bin and out, then src, the
// first folder holding both markers. OnlyProducts lacks one marker and gives nothing. In
// NearestTreeWins, a/b qualifies before a is reached. In ResourcesWithoutProgramIsPassedOver, Sub
// holds a Resources folder but no Program folder, so the search goes on up to Apps/Prod.
INSTANTIATE_TEST_SUITE_P(
    Trees, UpwardSearchTest,
    testing::Values(
        SearchCase{"DevelopmentTree",
                   {"src/build_system_extensions", "src/products", "src/out/bin"},
                   "src/out/bin/tool",
                   "src",
                   "-"},
        SearchCase{"OnlyProducts", {"src/products", "src/out/bin"}, "src/out/bin/tool", "-", "-"},
        SearchCase{"DotDotElementsAreResolved",
                   {"src/build_system_extensions", "src/products", "src/out/bin"},
                   "src/out/../out/./bin/tool",
                   "src",
                   "-"},
        SearchCase{"NearestTreeWins",
                   {"a/build_system_extensions", "a/products", "a/b/build_system_extensions",
                    "a/b/products"},
                   "a/b/c/tool",
                   "a/b",
                   "-"},
        SearchCase{"Installation",
                   {"Apps/Prod/Resources", "Apps/Prod/Program"},
                   "Apps/Prod/Program/tool",
                   "-",
                   "Apps/Prod/Resources"},
        SearchCase{"ResourcesWithoutProgramIsPassedOver",
                   {"Apps/Prod/Resources", "Apps/Prod/Program/Sub/Resources"},
                   "Apps/Prod/Program/Sub/tool",
                   "-",
                   "Apps/Prod/Resources"}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(UpwardSearchTest, FilesNamedLikeTheMarkersDoNotQualify) {
    TempTree tree;
    tree.Make("src/products");
    tree.Make("src/out");
    // A plain file named like a marker sits next to a real products folder. The search wants
    // folders, so this tree has no root.
    std::filesystem::path marker = tree.Root() + "/src/build_system_extensions";
    {
        // Opening with "w" creates the empty file. It is closed at once because only its existence
        // matters.
        std::FILE* file = std::fopen(marker.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_TRUE(FindDevelopmentTreeRoot(fs::path(tree.Root() + "/src/out/tool")).empty());
}

TEST(UpwardSearchTest, RelativeStartWithoutParentIsNeverTried) {
    // Neither a bare relative name nor an empty path gives a result.
    EXPECT_TRUE(FindDevelopmentTreeRoot(fs::path("tool")).empty());
    EXPECT_TRUE(FindResourcesFolder(fs::path("")).empty());
    // The root itself holds no tree here: the search ends there with nothing found.
    EXPECT_TRUE(FindDevelopmentTreeRoot(fs::path("/")).empty());
}

// A virtual filesystem whose root holds both markers and which records every status query, so
// the test sees which candidates are tried and that the root is the last one.
class MarkedRootFilesystem final : public fs::IFilesystem {
public:
    // The test owns the vector and unmounts the filesystem before the vector goes out of scope.
    explicit MarkedRootFilesystem(std::vector<std::string>* queries) : queries_(queries) {}

    fs::file_status status(const fs::path& p, std::error_code& code) override {
        queries_->push_back(p.generic_string());
        // Only these two paths exist, and both are folders. So the root is the only place the
        // development-tree search can succeed, and no Resources folder exists anywhere.
        if (p.native() == "/build_system_extensions" || p.native() == "/products") {
            code.clear();
            return fs::file_status(fs::file_type::directory);
        }
        // Every other path is reported missing with an error code, as a real filesystem reports an
        // absent entry.
        code = std::make_error_code(std::errc::no_such_file_or_directory);
        return fs::file_status(fs::file_type::not_found);
    }

    // Each operation other than the status queries reports not_supported. If one of them were
    // used, it would show up as an error rather than a made-up answer.
    std::unique_ptr<fs::detail::IFileImpl> make_file_impl() override { return nullptr; }
    void current_path(const fs::path&, std::error_code& c) override { Fail(c); }
    fs::path current_path(std::error_code& c) override { return Fail(c), fs::path(); }
    fs::path absolute(const fs::path&, const fs::path&, std::error_code& c) override {
        return Fail(c), fs::path();
    }
    fs::path canonical(const fs::path&, std::error_code& c) override { return Fail(c), fs::path(); }
    bool copy_file(const fs::path&, const fs::path&, fs::copy_options,
                   std::error_code& c) override {
        return Fail(c), false;
    }
    void copy_symlink(const fs::path&, const fs::path&, std::error_code& c) override { Fail(c); }
    bool create_directory(const fs::path&, const fs::path&, std::error_code& c) override {
        return Fail(c), false;
    }
    bool create_directory(const fs::path&, std::error_code& c) override { return Fail(c), false; }
    bool create_directories(const fs::path&, std::error_code& c) override { return Fail(c), false; }
    void create_directory_symlink(const fs::path&, const fs::path&, std::error_code& c) override {
        Fail(c);
    }
    void create_hard_link(const fs::path&, const fs::path&, std::error_code& c) override {
        Fail(c);
    }
    void create_symlink(const fs::path&, const fs::path&, std::error_code& c) override { Fail(c); }
    bool equivalent(const fs::path&, const fs::path&, std::error_code& c) override {
        return Fail(c), false;
    }
    std::uint64_t file_size(const fs::path&, std::error_code& c) override { return Fail(c), 0; }
    std::uint64_t hard_link_count(const fs::path&, std::error_code& c) override {
        return Fail(c), 0;
    }
    void last_write_time(const fs::path&, fs::file_time_type, std::error_code& c) override {
        Fail(c);
    }
    fs::file_time_type last_write_time(const fs::path&, std::error_code& c) override {
        return Fail(c), 0;
    }
    void permissions(const fs::path&, std::uint32_t, std::error_code& c) override { Fail(c); }
    fs::path read_symlink(const fs::path&, std::error_code& c) override {
        return Fail(c), fs::path();
    }
    bool remove(const fs::path&, std::error_code& c) override { return Fail(c), false; }
    std::uint64_t remove_all(const fs::path&, std::error_code& c) override { return Fail(c), 0; }
    bool move_to_trash(const fs::path&, std::error_code& c) override { return Fail(c), false; }
    void rename(const fs::path&, const fs::path&, std::error_code& c) override { Fail(c); }
    void resize_file(const fs::path&, std::uint64_t, std::error_code& c) override { Fail(c); }
    fs::space_info space(const fs::path&, std::error_code& c) override {
        return Fail(c), fs::space_info();
    }
    // Forwards to status, so a query through either call is recorded the same way.
    fs::file_status symlink_status(const fs::path& p, std::error_code& c) override {
        return status(p, c);
    }
    bool is_hidden(const fs::path&, std::error_code& c) override { return Fail(c), false; }
    fs::path trash_path(std::error_code& c) override { return Fail(c), fs::path(); }
    bool set_hidden(const fs::path&, bool, std::error_code& c) override { return Fail(c), false; }
    bool hidden_attribute(const fs::path&, std::error_code& c) override { return Fail(c), false; }

private:
    static void Fail(std::error_code& code) {
        code = std::make_error_code(std::errc::not_supported);
    }

    std::vector<std::string>* queries_;
};

TEST(UpwardSearchTest, TheRootIsTriedLastAndReturned) {
    // Paths that begin with this name are routed to the mounted filesystem. The recorded queries
    // show the part of the path after it.
    const fs::path rootName("//<exepathtest");
    std::vector<std::string> queries;
    ASSERT_TRUE(fs::VirtualFilesystemRegistry::instance().mount(
        rootName, std::make_unique<MarkedRootFilesystem>(&queries)));

    const fs::path found = FindDevelopmentTreeRoot(fs::path("//<exepathtest/a/b/tool"));
    // Not found below the root, the second marker is only asked for after the first.
    const std::vector<std::string> expected = {
        "/a/b/tool/build_system_extensions", "/a/b/build_system_extensions",
        "/a/build_system_extensions", "/build_system_extensions", "/products"};
    EXPECT_EQ(queries, expected);
    // The match at the root comes back as the mount name followed by a slash.
    EXPECT_EQ(found.native(), "//<exepathtest/");

    queries.clear();
    // No folder holds Resources, so no Program check follows. Only three Resources queries appear,
    // the last one at the root.
    EXPECT_TRUE(FindResourcesFolder(fs::path("//<exepathtest/a/tool")).empty());
    const std::vector<std::string> expectedResources = {"/a/tool/Resources", "/a/Resources",
                                                        "/Resources"};
    EXPECT_EQ(queries, expectedResources);

    // Unmounting frees the name for later tests. Until then the registry holds the filesystem, and
    // with it the pointer to the local vector.
    fs::VirtualFilesystemRegistry::instance().unmount(rootName);
}

} // namespace
