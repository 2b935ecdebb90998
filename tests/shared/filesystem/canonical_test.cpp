/*
 * Checks kfs::canonical against a temporary tree of folders, a shortcut file and symbolic links:
 * absolute, relative, back to the root, dangling, a two-link loop and a chain of 31 links. Each
 * case compares the returned path and error code. Successful results have every link resolved and
 * every dot removed, while errors use the generic category and may return a partial path. Further
 * tests cover relative input against the current folder, a scoped shortcut resolver, a folder
 * unreadable to an unprivileged child, and a mounted in-memory filesystem whose paths keep their
 * root.
 */
#include <kestrun/filesystem/Canonical.h>
#include <kestrun/filesystem/MemoryVfs.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include "filesystem_test_support.h"
#include "scoped_state.h"
#include "unprivileged_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace sfs = std::filesystem;
using fs_test::TempDir;
using kfs::path;

class CanonicalTest : public testing::Test {
protected:
    void SetUp() override {
        // The temporary folder's own path may pass through links, so expected results are built
        // from its canonical form.
        real_ = sfs::canonical(dir_.str()).string();
        dir_.folder("a/b");
        dir_.write("a/b/f", "f");
        dir_.write("a/sc.lnk", "shortcut");
        Link("/a", "abs");  // absolute
        Link("a/b", "rel"); // relative to the link's folder
        Link("..", "a/up"); // back to the root
        Link("missing", "dangling");
        Link("loop2", "loop1");
        Link("loop1", "loop2");
        // chainN -> chainN-1 -> ... -> chain1 -> a/b
        Link("a/b", "chain1");
        // chain30 reaches a/b after 30 link hops and resolves, while chain31 needs 31 and fails in
        // ErrorCases, so at most 30 hops are allowed.
        for (int i = 2; i <= 31; ++i) {
            Link("chain" + std::to_string(i - 1), "chain" + std::to_string(i));
        }
    }

    // A link at `at` (below the root) to `target`; a target starting with '/' is taken below
    // the root.
    void Link(const std::string& target, const std::string& at) {
        // Relative targets are stored as given, so the system resolves them from the link's own
        // folder.
        const std::string to = target[0] == '/' ? real_ + target : target;
        sfs::create_symlink(to, dir_.str() + "/" + at);
    }

    TempDir dir_;
    std::string real_;
};

TEST_F(CanonicalTest, ResolvesDotsAndLinks) {
    struct Case {
        std::string input; // below the root
        std::string expected;
    };
    // Trace of "a/up/a/up/a": a/up is "..", which leads back to the root, then a, then up to the
    // root again, ending at /a.
    const std::vector<Case> cases = {
        {"a/./b/../b/f", "/a/b/f"}, {"a/b/f/", "/a/b/f"},      {"abs/b/f", "/a/b/f"},
        {"rel/f", "/a/b/f"},        {"rel/../b/f", "/a/b/f"},  {"a/up/a/up/a", "/a"},
        {"chain30/f", "/a/b/f"},    {"a/sc.lnk", "/a/sc.lnk"}, // without a resolver a shortcut is a
                                                               // plain file
    };
    for (const Case& c : cases) {
        // Preset to an error so that each case also checks that success clears it.
        std::error_code code = std::make_error_code(std::errc::io_error);
        const path result = kfs::canonical(dir_.path(c.input), code);
        EXPECT_FALSE(code) << c.input << ": " << code.message();
        EXPECT_EQ(result.string(), real_ + c.expected) << c.input;
    }
}

TEST_F(CanonicalTest, DotDotAtTheRootIsIgnored) {
    for (const char* input : {"/..", "/../..", "/./.."}) {
        std::error_code code;
        EXPECT_EQ(kfs::canonical(path(input), code).string(), "/") << input;
        EXPECT_FALSE(code) << input;
    }
    std::error_code code;
    // The run of ".." climbs to "/" and stops there; real_ then descends again, so the result is
    // real_/a.
    EXPECT_EQ(
        kfs::canonical(path(real_ + "/../../../../../../../.." + real_ + "/a"), code).string(),
        real_ + "/a");
}

TEST_F(CanonicalTest, ErrorCases) {
    struct Case {
        std::string input;
        std::errc expected;
        std::string partial; // the result returned with the error
    };
    // A regular file or an unresolved shortcut has nothing below it, which reports
    // no_such_file_or_directory. Missing elements return an empty path, while the link-limit cases
    // return real_ as the partial result.
    const std::vector<Case> cases = {
        {"a/missing/f", std::errc::no_such_file_or_directory, ""},
        {"dangling", std::errc::no_such_file_or_directory, ""},
        {"a/b/f/below", std::errc::no_such_file_or_directory, ""},
        {"a/sc.lnk/f", std::errc::no_such_file_or_directory, ""},
        {"loop1", std::errc::too_many_symbolic_link_levels, real_},
        {"chain31/f", std::errc::too_many_symbolic_link_levels, real_},
    };
    for (const Case& c : cases) {
        std::error_code code;
        const path result = kfs::canonical(dir_.path(c.input), code);
        EXPECT_EQ(code, c.expected) << c.input << ": " << code.message();
        EXPECT_EQ(code.category(), std::generic_category()) << c.input;
        EXPECT_EQ(result.string(), c.partial) << c.input;
    }
}

TEST_F(CanonicalTest, ARelativePathIsTakenAgainstTheCurrentFolder) {
    fs_test::ScopedCurrentFolder cwd(dir_.str() + "/a");
    ASSERT_TRUE(cwd.ok());
    std::error_code code;
    // Trace from a: b/.. is a, up goes to the root, rel leads to a/b, so f is a/b/f.
    EXPECT_EQ(kfs::canonical(path("b/../up/rel/f"), code).string(), real_ + "/a/b/f");
    EXPECT_FALSE(code);
    EXPECT_EQ(kfs::canonical(path("."), code).string(), real_ + "/a");
}

TEST_F(CanonicalTest, ShortcutsAreResolvedThroughTheResolver) {
    fs_test::ScopedShortcutResolver resolver(
        {{real_ + "/a/sc.lnk", path(real_ + "/rel")}, {real_ + "/a/b/f", path("")}});
    std::error_code code;
    // The shortcut's target goes through the link "rel" in turn; an empty answer is no target.
    EXPECT_EQ(kfs::canonical(path(real_ + "/a/sc.lnk/f"), code).string(), real_ + "/a/b/f");
    EXPECT_FALSE(code) << code.message();
    // Trace: abs is real_/a, the shortcut leads to real_/rel and on to real_/a/b, and ".." returns
    // to real_/a, giving real_/a/b.
    EXPECT_EQ(kfs::canonical(path(real_ + "/abs/sc.lnk/../b"), code).string(), real_ + "/a/b");
    EXPECT_FALSE(code) << code.message();
}

TEST_F(CanonicalTest, AnElementWhoseStatusCannotBeReadIsAnError) {
    dir_.folder("locked/inner");
    fs_test::GiveToNobody(dir_.str());
    // Permission bits do not stop a privileged process, so the lookup runs in an unprivileged
    // child whose return value reports the outcome.
    ASSERT_EQ(::chmod((dir_.str() + "/locked").c_str(), 0), 0);
    const std::string input = dir_.str() + "/locked/inner";
    const int result = fs_test::RunAsNobody([&] {
        std::error_code code;
        const path canonicalPath = kfs::canonical(path(input), code);
        // Failing to read an element's status must give permission_denied together with an empty
        // result.
        if (code != std::errc::permission_denied || !canonicalPath.empty()) {
            std::fprintf(stderr, "code %s, result '%s'\n", code.message().c_str(),
                         canonicalPath.c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST(CanonicalVirtualTest, VirtualPathsKeepTheirRootAndUseTheirFilesystem) {
    auto memory = std::make_unique<kfs::MemoryFilesystem>();
    std::error_code code;
    memory->create_directories(path("/a/b"), code);
    ASSERT_FALSE(code);
    auto& registry = kfs::VirtualFilesystemRegistry::instance();
    // The registry is process-wide, so the mount is removed at the end to leave other tests
    // unaffected.
    ASSERT_TRUE(registry.mount(path("//<canon"), std::move(memory)));

    EXPECT_EQ(kfs::canonical(path("//<canon/a/./b/../b"), code).string(), "//<canon/a/b");
    EXPECT_FALSE(code) << code.message();
    // ".." at the virtual root stays at "//<canon" instead of climbing into the host path.
    EXPECT_EQ(kfs::canonical(path("//<canon/../a"), code).string(), "//<canon/a");
    // A missing element gives an empty path, as it does with real folders.
    EXPECT_TRUE(kfs::canonical(path("//<canon/a/missing"), code).empty());
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);

    registry.unmount(path("//<canon"));
}

} // namespace
