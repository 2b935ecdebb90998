/*
 * Checks what kfs::directory_entries returns and in what order, and how
 * kfs::sort_directory_entries sorts entries. ListingTest builds a fixed temporary tree in SetUp,
 * and List lists that tree and turns the entries into root-relative strings through Relative. The
 * tests cover the listing flags, the filter, links, shortcuts and errors. SortTest makes three
 * files whose name, size and time orders all differ, so each sort flag gives its own sequence. A
 * last test mounts a MemoryFilesystem in the VirtualFilesystemRegistry and lists and sorts through
 * a virtual path.
 */
#include <kestrun/filesystem/DirectoryListing.h>
#include <kestrun/filesystem/File.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/MemoryVfs.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include "filesystem_test_support.h"
#include "scoped_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
namespace sfs = std::filesystem;
using fs_test::TempDir;
using kfs::path;
using testing::ElementsAreArray;
using testing::UnorderedElementsAreArray;

// Options value that List passes unless a test gives its own; the tests set it against 0, where
// links are not resolved and dangling links stay in the result.
constexpr std::int32_t kOptions = 5;

// The entries' paths below `root`, in result order.
std::vector<std::string> Relative(const std::vector<kfs::directory_entry>& entries,
                                  const std::string& root) {
    std::vector<std::string> names;
    for (const auto& e : entries) {
        // Drops the root and one separator, so "<root>/S/x.txt" becomes "S/x.txt"; every entry
        // must start with root plus a separator, and substr throws std::out_of_range if a path is
        // shorter than root.size() + 1.
        names.push_back(e.path().string().substr(root.size() + 1));
    }
    return names;
}

class ListingTest : public testing::Test {
protected:
    // A visible and a hidden file, and a visible and a hidden folder each holding one file, so
    // every flag changes the result in a way the tests can see.
    void SetUp() override {
        dir_.write("a.txt", "a");
        dir_.write(".h.txt", "h");
        dir_.folder("S");
        dir_.write("S/x.txt", "x");
        dir_.folder(".H");
        dir_.write(".H/y.txt", "y");
    }

    std::vector<std::string> List(std::int32_t flags,
                                  const kfs::directory_entry_filter& filter = {},
                                  std::int32_t options = kOptions) {
        // Preset to a non-zero code, so EXPECT_FALSE proves that a successful listing clears ec
        // instead of leaving it untouched.
        std::error_code ec = std::make_error_code(std::errc::io_error);
        const auto entries = kfs::directory_entries(dir_.path(), flags, options, filter, ec);
        EXPECT_FALSE(ec) << ec.message();
        return Relative(entries, dir_.str());
    }

    TempDir dir_;
};

TEST_F(ListingTest, FlagsChooseWhatIsListedAndEntered) {
    struct Case {
        std::int32_t flags;
        std::vector<std::string> expected;
    };
    // Flags alone and combined. skip_directories removes folders from the result, but with
    // recursive their contents still appear; include_hidden adds the dot-names at both levels. For
    // example, recursive | skip_directories gives a.txt and S/x.txt but not S.
    const std::vector<Case> cases = {
        {0, {"a.txt", "S"}},
        {kfs::skip_directories, {"a.txt"}},
        {kfs::recursive, {"a.txt", "S", "S/x.txt"}},
        {kfs::recursive | kfs::skip_directories, {"a.txt", "S/x.txt"}},
        {kfs::include_hidden, {"a.txt", ".h.txt", "S", ".H"}},
        {kfs::include_hidden | kfs::recursive,
         {"a.txt", ".h.txt", "S", "S/x.txt", ".H", ".H/y.txt"}},
        {kfs::include_hidden | kfs::recursive | kfs::skip_directories,
         {"a.txt", ".h.txt", "S/x.txt", ".H/y.txt"}},
    };
    for (const Case& c : cases) {
        // These flags set no sort order, so only the set of names is compared.
        EXPECT_THAT(List(c.flags), UnorderedElementsAreArray(c.expected)) << "flags " << c.flags;
    }
    // The short forms: folder links followed and shortcuts resolved, no filter.
    std::error_code ec;
    // The two-argument and four-argument overloads give the same results as flags 0 and recursive
    // in the table.
    EXPECT_THAT(Relative(kfs::directory_entries(dir_.path(), ec), dir_.str()),
                UnorderedElementsAreArray({"a.txt", "S"}));
    EXPECT_THAT(Relative(kfs::directory_entries(dir_.path(), kfs::recursive, {}, ec), dir_.str()),
                UnorderedElementsAreArray({"a.txt", "S", "S/x.txt"}));
}

TEST_F(ListingTest, TheFilterSeesResolvedPathsAndDoesNotStopDescent) {
    // link.txt is a file symlink whose target is a.txt.
    sfs::create_symlink(dir_.str() + "/a.txt", dir_.str() + "/link.txt");
    // The filter receives resolved paths, so the root it is compared with must also be resolved,
    // including any symlink in the temporary folder's own path.
    const std::string real = sfs::canonical(dir_.str()).string();
    std::vector<std::string> seen;
    // Records every path handed to the filter and rejects only entries named S.
    const auto rejectS = [&](const path& p) {
        seen.push_back(p.string());
        return p.filename().string() != "S";
    };
    // S is rejected yet S/x.txt is listed, so a rejection removes only the entry and recursion
    // still enters the folder; link.txt keeps its own name in the result.
    EXPECT_THAT(List(kfs::recursive, rejectS),
                UnorderedElementsAreArray({"a.txt", "link.txt", "S/x.txt"}));
    // a.txt is seen once for itself and once more as link.txt's target.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), real + "/a.txt"), 2)
        << "the link reaches the filter as its target";

    EXPECT_THAT(List(kfs::recursive | kfs::include_hidden, [](const path&) { return false; }),
                testing::IsEmpty());

    // Without link following nothing is resolved.
    seen.clear();
    // With flags 0 and options 0, the filter gets link.txt under its own name beneath dir_.str().
    List(0, rejectS, 0);
    EXPECT_THAT(seen, testing::Contains(dir_.str() + "/link.txt"));
}

TEST_F(ListingTest, AFolderReachedTwiceIsListedTwiceButEnteredOnce) {
    // L is a directory symlink to S, so recursion can reach the same folder by two names.
    sfs::create_directory_symlink(dir_.str() + "/S", dir_.str() + "/L");
    const std::vector<std::string> names = List(kfs::recursive);
    EXPECT_EQ(std::count(names.begin(), names.end(), "S"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "L"), 1);
    // Both names are listed, but x.txt appears once in total, under whichever name was entered;
    // the test does not fix which one.
    EXPECT_EQ(std::count(names.begin(), names.end(), "S/x.txt") +
                  std::count(names.begin(), names.end(), "L/x.txt"),
              1);
}

TEST_F(ListingTest, EntriesThatCannotBeResolvedAreLeftOut) {
    // A symlink whose target does not exist.
    sfs::create_symlink(dir_.str() + "/missing", dir_.str() + "/dangling");
    // Under the default options the link cannot be resolved and is dropped; with options 0 nothing
    // is resolved, so it is listed by its own name.
    EXPECT_THAT(List(0), UnorderedElementsAreArray({"a.txt", "S"}));
    EXPECT_THAT(List(0, {}, 0), UnorderedElementsAreArray({"a.txt", "S", "dangling"}));
}

TEST_F(ListingTest, AShortcutFolderIsEnteredOnlyWhenRecursive) {
    dir_.folder("T");
    dir_.write("T/t.txt", "t");
    // S.lnk is a plain file; ScopedShortcutResolver maps its resolved path to folder T for as long
    // as resolver lives.
    const path shortcut = dir_.write("S.lnk", "shortcut");
    const std::string real = sfs::canonical(dir_.str()).string();
    fs_test::ScopedShortcutResolver resolver({{real + "/S.lnk", path(real + "/T")}});
    // Without recursive, the shortcut is listed as S.lnk and T appears once as its own entry.
    EXPECT_THAT(List(0), UnorderedElementsAreArray({"a.txt", "S", "T", "S.lnk"}));
    const std::vector<std::string> names = List(kfs::recursive);
    EXPECT_THAT(names, testing::Contains("S/x.txt"));
    EXPECT_THAT(names, testing::Contains("S.lnk"));
}

TEST(ListingErrorTest, AMissingFolderGivesAnEmptyResultAndTheError) {
    TempDir dir;
    std::error_code ec;
    // A missing root gives an empty vector and sets ec, even with recursive.
    EXPECT_TRUE(kfs::directory_entries(dir.path("missing"), kfs::recursive, {}, ec).empty());
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    dir.write("file", "x");
    // A regular file as root gives not_a_directory through the two-argument overload.
    EXPECT_TRUE(kfs::directory_entries(dir.path("file"), ec).empty());
    EXPECT_EQ(ec, std::errc::not_a_directory);
}

// Three files whose names, sizes and times each give a different order.
class SortTest : public testing::Test {
protected:
    // Sizes and time offsets: B 30 and 100, a 10 and 300, c 20 and 200; so size order is a, c, B
    // and time order is B, c, a.
    void SetUp() override {
        Make("B", 30, 100);
        Make("a", 10, 300);
        Make("c", 20, 200);
    }
    void Make(const std::string& name, std::size_t size, std::int64_t seconds) {
        const path p = dir_.write(name, std::string(size, 'x'));
        std::error_code code;
        // Every file gets the same base plus its own offset in seconds, scaled to ticks, so only
        // the offsets decide the time order.
        kfs::last_write_time(p, (1'600'000'000 + seconds) * kfs::kTicksPerSecond, code);
        ASSERT_FALSE(code);
    }
    TempDir dir_;
};

TEST_F(SortTest, SixOrders) {
    struct Case {
        std::int32_t flags;
        std::vector<std::string> expected;
    };
    // In the last case path order wins over size, so sort_by_path_descending holds the lower bit
    // of the two.
    const std::vector<Case> cases = {
        {kfs::sort_by_path, {"B", "a", "c"}}, // byte order: upper case first
        {kfs::sort_by_path_descending, {"c", "a", "B"}},
        {kfs::sort_by_size, {"a", "c", "B"}},
        {kfs::sort_by_size_descending, {"B", "c", "a"}},
        {kfs::sort_by_time, {"B", "c", "a"}},
        {kfs::sort_by_time_descending, {"a", "c", "B"}},
        // The lowest sort bit decides.
        {kfs::sort_by_size | kfs::sort_by_time_descending, {"a", "c", "B"}},
        {kfs::sort_by_path_descending | kfs::sort_by_size, {"c", "a", "B"}},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        const auto entries = kfs::directory_entries(dir_.path(), c.flags, {}, ec);
        EXPECT_FALSE(ec);
        EXPECT_THAT(Relative(entries, dir_.str()), ElementsAreArray(c.expected))
            << "flags " << c.flags;

        // The same order from sorting a vector directly.
        std::vector<kfs::directory_entry> copy(entries.rbegin(), entries.rend());
        // copy holds the listing in reverse, so the sort must really reorder it to match the
        // expected order.
        kfs::sort_directory_entries(c.flags, copy);
        EXPECT_THAT(Relative(copy, dir_.str()), ElementsAreArray(c.expected))
            << "flags " << c.flags;
    }
}

TEST_F(SortTest, FoldersSortLastBySizeAndEntriesWithoutImplementationCountAsZero) {
    dir_.folder("D");
    std::error_code ec;
    // The folder D comes after all three files when sorting by size.
    auto entries = kfs::directory_entries(dir_.path(), kfs::sort_by_size, {}, ec);
    EXPECT_THAT(Relative(entries, dir_.str()), ElementsAreArray({"a", "c", "B", "D"}));

    // A default-constructed entry has an empty path and no implementation; it counts as size 0 and
    // time 0, so it goes first by size and last by time descending.
    entries.emplace_back();
    kfs::sort_directory_entries(kfs::sort_by_size, entries);
    EXPECT_TRUE(entries.front().path().empty());
    kfs::sort_directory_entries(kfs::sort_by_time_descending, entries);
    EXPECT_TRUE(entries.back().path().empty());
}

TEST(ListingVirtualTest, AVirtualFolderIsListedAndSorted) {
    // The registry takes ownership through the move in mount, so memory must not be used after
    // that.
    auto memory = std::make_unique<kfs::MemoryFilesystem>();
    std::error_code code;
    memory->create_directories(path("/f/sub"), code);
    ASSERT_FALSE(code);
    auto& registry = kfs::VirtualFilesystemRegistry::instance();
    // From here on, paths under "//<listing" are served by this in-memory filesystem.
    ASSERT_TRUE(registry.mount(path("//<listing"), std::move(memory)));
    for (const char* name : {"//<listing/f/z", "//<listing/f/m", "//<listing/f/sub/k"}) {
        // The files are created through kfs::create on the virtual paths, so the writes go through
        // the mounted filesystem.
        kfs::create(kfs::File(path(name)), code);
        ASSERT_FALSE(code) << name << ": " << code.message();
    }

    // With sort_by_path and recursive, the result is one sorted sequence across levels: sub/k
    // falls between sub and z.
    const auto entries =
        kfs::directory_entries(path("//<listing/f"), kfs::sort_by_path | kfs::recursive, {}, code);
    EXPECT_FALSE(code) << code.message();
    EXPECT_THAT(Relative(entries, "//<listing/f"), ElementsAreArray({"m", "sub", "sub/k", "z"}));
    // Unmounting removes the mount from the shared registry instance, so later tests do not see
    // it.
    registry.unmount(path("//<listing"));
}

} // namespace
