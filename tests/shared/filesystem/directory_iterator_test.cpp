/*
 * Tests kfs::directory_iterator and kfs::recursive_directory_iterator on temporary trees with
 * files, a hidden file, folder links, a file link and a broken link. ExpectedWalk rebuilds the
 * recursive order from each folder's one-folder listing, so the checks hold for any order in which
 * the system reads entries. Further tests cover the follow-links and skip-permission options,
 * disabling recursion, and directory_entry queries and their errors. They also cover the shared
 * position of copied iterators, shortcut resolution through an installed resolver, and mounted
 * virtual filesystems that supply their own iterator and entries through make_dir_iter_impl.
 */
#include <kestrun/filesystem/DirectoryIterator.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include "filesystem_test_support.h"
#include "unprivileged_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
using fs_test::TempDir;
using kfs::file_type;
using kfs::path;
using Rdi = kfs::recursive_directory_iterator;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::UnorderedElementsAreArray;

// Lists one folder as full paths in the system's order. The loop tests the code before each entry,
// so an error from construction or increment ends the loop and is reported afterwards.
std::vector<std::string> ListOneFolder(const path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    for (kfs::directory_iterator it(folder, code), end; !code && !(it == end); it.increment(code)) {
        names.push_back(it->path().string());
    }
    EXPECT_FALSE(code) << code.message();
    return names;
}

// What the recursive walk must give, built from the one-folder order of each folder: first the
// entries that are not (followed) folders, then each folder with everything below it.
void ExpectedWalk(const path& folder, bool followLinks, std::vector<std::string>& out) {
    std::vector<std::string> folders;
    for (const std::string& entry : ListOneFolder(folder)) {
        // Classified with std::filesystem rather than kfs, so the expectation does not depend on
        // the code under test. is_directory follows links, so a link to a folder counts as a
        // folder only when links are followed, and a broken link is a plain entry.
        const bool isLink = std::filesystem::is_symlink(entry);
        if (std::filesystem::is_directory(entry) && (!isLink || followLinks)) {
            folders.push_back(entry);
        } else {
            out.push_back(entry);
        }
    }
    // Folders come after all plain entries of their parent, and each is followed at once by its
    // own subtree.
    for (const std::string& sub : folders) {
        out.push_back(sub);
        ExpectedWalk(path(sub), followLinks, out);
    }
}

// options is the recursive iterator's option bitmask. The code is checked after every increment,
// and the walk ends at the default-constructed end iterator.
std::vector<std::string> Walk(const path& root, std::int32_t options = 0) {
    std::vector<std::string> listed;
    std::error_code code;
    Rdi it(root, options, code);
    EXPECT_FALSE(code) << code.message();
    for (; !(it == Rdi()); it.increment(code)) {
        EXPECT_FALSE(code) << code.message();
        listed.push_back(it->path().string());
    }
    return listed;
}

class DirectoryIteratorTest : public testing::Test {
protected:
    // The root holds eight entries: six that are not folders (a.txt, b.txt, .hidden and three
    // links) plus A and B. A adds c.txt, D and D/e.txt, so a walk that does not follow links
    // yields eleven paths.
    void SetUp() override {
        dir_.write("a.txt", "a");
        dir_.write("b.txt", "b");
        dir_.folder("A/D");
        dir_.write("A/c.txt", "c");
        dir_.write("A/D/e.txt", "e");
        dir_.folder("B");
        dir_.write(".hidden", "h");
        // Relative targets, resolved from the root folder.
        std::filesystem::create_symlink("A", dir_.str() + "/linkToA");
        std::filesystem::create_symlink("a.txt", dir_.str() + "/linkToFile");
        std::filesystem::create_symlink("missing", dir_.str() + "/broken");
    }

    TempDir dir_;
};

TEST_F(DirectoryIteratorTest, OneFolderListsEveryEntryOnce) {
    const std::string r = dir_.str() + "/";
    EXPECT_THAT(
        ListOneFolder(dir_.path()),
        UnorderedElementsAreArray({r + "a.txt", r + "b.txt", r + "A", r + "B", r + ".hidden",
                                   r + "linkToA", r + "linkToFile", r + "broken"}));
}

TEST_F(DirectoryIteratorTest, RecursiveWalkListsFilesFirstThenEachFolderDepthFirst) {
    std::vector<std::string> expected;
    ExpectedWalk(dir_.path(), false, expected);
    const std::vector<std::string> listed = Walk(dir_.path());
    EXPECT_THAT(listed, ElementsAreArray(expected));

    // The shape, independent of the system's order: every root entry that is not a folder
    // comes before the first folder, and A's subtree follows A directly.
    const std::string r = dir_.str() + "/";
    ASSERT_EQ(listed.size(), 11u);
    const auto posA = std::find(listed.begin(), listed.end(), r + "A") - listed.begin();
    const auto posB = std::find(listed.begin(), listed.end(), r + "B") - listed.begin();
    // The six root entries that are not folders come first, so whichever of A and B is listed
    // first sits at index 6.
    EXPECT_EQ(std::min(posA, posB), 6);
    // A's four entries are contiguous: A, its plain file, then D followed by its content.
    EXPECT_THAT(std::vector<std::string>(listed.begin() + posA, listed.begin() + posA + 4),
                ElementsAre(r + "A", r + "A/c.txt", r + "A/D", r + "A/D/e.txt"));
}

TEST_F(DirectoryIteratorTest, FollowsFolderLinksOnlyWhenAsked) {
    const std::string r = dir_.str() + "/";
    std::vector<std::string> expected;
    ExpectedWalk(dir_.path(), true, expected);
    // Following links adds linkToA's subtree under the link's own path.
    const std::vector<std::string> listed = Walk(dir_.path(), Rdi::follow_directory_symlink);
    EXPECT_THAT(listed, ElementsAreArray(expected));
    EXPECT_NE(std::find(listed.begin(), listed.end(), r + "linkToA/D/e.txt"), listed.end());
    const std::vector<std::string> plain = Walk(dir_.path());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), r + "linkToA/c.txt"), plain.end());
}

TEST_F(DirectoryIteratorTest, DisablingRecursionSkipsTheFolderContents) {
    const std::string r = dir_.str() + "/";
    std::vector<std::string> listed;
    std::error_code code;
    for (Rdi it(dir_.path(), code); !(it == Rdi()); it.increment(code)) {
        ASSERT_FALSE(code);
        listed.push_back(it->path().string());
        if (it->path().string() == r + "A") {
            // Called while on A, so the next increment moves on without entering it; the walk
            // still reaches B.
            it.disable_recursion_pending();
        }
    }
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [&](const std::string& p) { return p.rfind(r + "A/", 0) == 0; }),
              0);
    EXPECT_NE(std::find(listed.begin(), listed.end(), r + "B"), listed.end());
}

TEST(DirectoryIteratorEdgeTest, SmallAndMissingFolders) {
    TempDir dir;
    dir.folder("empty");
    dir.folder("only/E");
    // Preset so the empty-folder cases also show that success clears the code.
    std::error_code code = std::make_error_code(std::errc::interrupted);
    EXPECT_TRUE(Rdi(dir.path("empty"), code) == Rdi());
    EXPECT_FALSE(code);
    EXPECT_TRUE(kfs::directory_iterator(dir.path("empty"), code) == kfs::directory_iterator());
    EXPECT_FALSE(code);

    // A folder holding only an empty subfolder lists just that subfolder.
    EXPECT_THAT(Walk(dir.path("only")), ElementsAre(dir.str() + "/only/E"));

    EXPECT_TRUE(Rdi(dir.path("missing"), code) == Rdi());
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    code.clear();
    EXPECT_TRUE(kfs::directory_iterator(dir.path("missing"), code) == kfs::directory_iterator());
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    code.clear();
    // dir.write returns the path of the file it made, and iterating a regular file reports
    // not_a_directory.
    EXPECT_TRUE(kfs::directory_iterator(dir.write("file", "x"), code) == kfs::directory_iterator());
    EXPECT_EQ(code, std::errc::not_a_directory);
}

TEST_F(DirectoryIteratorTest, EntriesAnswerQueries) {
    std::map<std::string, kfs::directory_entry> entries;
    std::error_code code;
    for (kfs::directory_iterator it(dir_.path(), code), end; !(it == end); it.increment(code)) {
        // Entries are copied out of the iterator and queried after the walk has ended.
        entries[it->path().filename().string()] = *it;
    }
    ASSERT_FALSE(code);

    const kfs::directory_entry& file = entries.at("a.txt");
    EXPECT_EQ(file.status().type(), file_type::regular);
    // a.txt was written with one byte and has no other hard link.
    EXPECT_EQ(file.file_size(), 1u);
    EXPECT_EQ(file.hard_link_count(), 1u);
    EXPECT_EQ(file.last_write_time(), kfs::last_write_time(file.path()));
    EXPECT_FALSE(file.is_hidden());
    EXPECT_TRUE(entries.at(".hidden").is_hidden());

    const kfs::directory_entry& link = entries.at("linkToA");
    EXPECT_EQ(link.symlink_status().type(), file_type::symlink);
    // status follows the link to A, while symlink_status describes the link itself.
    EXPECT_EQ(link.status().type(), file_type::directory);

    // A broken link: its target is missing, which the throwing form does not throw for.
    const kfs::directory_entry& broken = entries.at("broken");
    EXPECT_EQ(broken.symlink_status().type(), file_type::symlink);
    EXPECT_EQ(broken.status().type(), file_type::not_found);

    try {
        // A folder has no file size; the throwing form reports that as a filesystem_error whose
        // message starts with the call name and the path.
        entries.at("A").file_size();
        FAIL() << "no exception";
    } catch (const kfs::filesystem_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("file_size() failed: " + dir_.str() + "/A: ", 0), 0u)
            << e.what();
    }

    // An entry removed after the folder read reports itself missing.
    std::filesystem::remove(dir_.str() + "/b.txt");
    // The query goes back to the filesystem rather than answering from the folder read, so the
    // removal shows: the code form returns kFileSizeError, and the throwing is_hidden throws.
    EXPECT_EQ(entries.at("b.txt").file_size(code), kfs::kFileSizeError);
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    EXPECT_THROW(entries.at("b.txt").is_hidden(), kfs::filesystem_error);

    const kfs::directory_entry none;
    EXPECT_TRUE(none.path().empty());
}

TEST_F(DirectoryIteratorTest, CopiesOfTheOneFolderIteratorShareTheReadPosition) {
    std::error_code code;
    kfs::directory_iterator first(dir_.path(), code);
    kfs::directory_iterator second = first;
    EXPECT_TRUE(first == second);
    const path seen = first->path();
    EXPECT_EQ(second->path(), seen); // the copy keeps its own current entry
    first.increment(code);
    // Equality still holds after only first was advanced, because both copies refer to one read
    // position.
    EXPECT_TRUE(first == second);
    EXPECT_NE(first->path(), seen);
}

// Resolves files named "*.lnk" to the folder given for them.
class ScopedResolver {
public:
    // The lambda owns its map, and a path absent from it gives invalid_argument and an empty path.
    // The resolver replaced here is kept and reinstalled by the destructor, so no resolver
    // outlives the test.
    explicit ScopedResolver(std::map<std::string, path> targets) {
        previous_ = kfs::detail::set_shortcut_resolver(
            [targets = std::move(targets)](const path& p, std::error_code& code) {
                auto found = targets.find(p.string());
                if (found == targets.end()) {
                    code = std::make_error_code(std::errc::invalid_argument);
                    return path();
                }
                code.clear();
                return found->second;
            });
    }
    ~ScopedResolver() { kfs::detail::set_shortcut_resolver(previous_); }

private:
    kfs::detail::ShortcutResolver previous_;
};

TEST(DirectoryIteratorShortcutTest, ShortcutsToFoldersAreWalkedOnlyWhenAsked) {
    TempDir dir;
    dir.folder("walk");
    dir.folder("T");
    dir.write("T/x", "x");
    // Other.lnk is absent from the resolver's map, so its resolution fails and it stays a plain
    // file, with no error reaching the walk.
    const path link = dir.write("walk/Link.lnk", "shortcut");
    const path other = dir.write("walk/Other.lnk", "shortcut to nothing");
    // With resolution, T/x is listed under T's own path, not under the shortcut's path.
    ScopedResolver resolver({{link.string(), dir.path("T")}});

    // The resolved shortcut counts as a folder: it comes after the plain files.
    EXPECT_THAT(Walk(dir.path("walk"), Rdi::resolve_shortcuts),
                ElementsAre(other.string(), link.string(), dir.str() + "/T/x"));
    // Without resolve_shortcuts neither shortcut is opened, and both are listed as plain files in
    // any order.
    EXPECT_THAT(Walk(dir.path("walk")), UnorderedElementsAreArray({link.string(), other.string()}));

    // Without an installed resolver, shortcuts are plain files.
    std::error_code code;
    // set_shortcut_resolver returns the resolver it replaces. That one is put back by hand at the
    // end, before ScopedResolver's destructor restores its own saved resolver.
    kfs::detail::ShortcutResolver saved = kfs::detail::set_shortcut_resolver(nullptr);
    EXPECT_TRUE(kfs::detail::resolve_shortcut(link, code).empty());
    EXPECT_EQ(code, std::errc::not_supported);
    EXPECT_THAT(Walk(dir.path("walk"), Rdi::resolve_shortcuts),
                UnorderedElementsAreArray({link.string(), other.string()}));
    kfs::detail::set_shortcut_resolver(saved);
}

// Walks a tree with an unreadable folder as "nobody" and checks what comes out.
class UnreadableFolderTest : public testing::Test {
protected:
    void SetUp() override {
        dir_.folder("locked");
        dir_.write("locked/secret", "s");
        dir_.folder("open");
        dir_.write("open/inner", "i");
        dir_.write("top", "t");
        fs_test::GiveToNobody(dir_.str());
        // With no permission bits, locked cannot be listed by the unprivileged child, though its
        // parent can.
        std::filesystem::permissions(dir_.str() + "/locked", std::filesystem::perms::none);
    }

    TempDir dir_;
};

TEST_F(UnreadableFolderTest, SkippedWithThePermissionOption) {
    const std::string r = dir_.str() + "/";
    // Sorted before comparing because only membership matters; the distinct return values tell
    // which check failed.
    const int result = fs_test::RunAsNobody([&] {
        std::vector<std::string> listed;
        std::error_code code;
        for (Rdi it(dir_.path(), Rdi::skip_permission_denied, code); !(it == Rdi());
             it.increment(code)) {
            if (code) {
                std::fprintf(stderr, "error %s\n", code.message().c_str());
                return 1;
            }
            listed.push_back(it->path().string());
        }
        std::sort(listed.begin(), listed.end());
        // locked is listed but not entered, so secret never appears and no error is set.
        const std::vector<std::string> expected{r + "locked", r + "open", r + "open/inner",
                                                r + "top"};
        if (code || listed != expected) {
            for (const auto& p : listed) {
                std::fprintf(stderr, "listed %s\n", p.c_str());
            }
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(UnreadableFolderTest, WithoutTheOptionTheErrorComesOnceAndTheWalkGoesOn) {
    const std::string r = dir_.str() + "/";
    const int result = fs_test::RunAsNobody([&] {
        std::vector<std::string> listed;
        int errors = 0;
        std::error_code code;
        Rdi it(dir_.path(), code);
        while (!(it == Rdi())) {
            listed.push_back(it->path().string());
            // The increment that tries to enter locked fails once with permission_denied, and the
            // following increment continues the walk from there.
            it.increment(code);
            if (code) {
                ++errors;
                // The iterator stays on the folder it could not enter.
                if (code != std::errc::permission_denied || it->path().string() != r + "locked") {
                    std::fprintf(stderr, "unexpected error %s at %s\n", code.message().c_str(),
                                 it->path().c_str());
                    return 1;
                }
                it.increment(code);
                if (code) {
                    return 2;
                }
            }
        }
        std::sort(listed.begin(), listed.end());
        const std::vector<std::string> expected{r + "locked", r + "open", r + "open/inner",
                                                r + "top"};
        // Exactly one error occurred, and locked still appears in the listing.
        return errors == 1 && listed == expected ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
}

// A mounted filesystem that can iterate: folders are lists of (name, type) by reduced path.
class IteratingFilesystem final : public fs_test::RecordingFilesystem {
public:
    using Folders = std::map<std::string, std::vector<std::pair<std::string, file_type>>>;

    // Folders are keyed as "/top" while callers pass "//<iter/top", so the lookup relies on
    // reduce_virtual_path removing the mount prefix.
    IteratingFilesystem(std::shared_ptr<Shared> shared, Folders folders)
        : RecordingFilesystem(std::move(shared)), folders_(std::move(folders)) {}

    // Every query succeeds with fixed values: the given type with owner permissions, a size, link
    // count and write time of zero, and never hidden. symlink_status equals status because no
    // entry here is a link.
    class Entry final : public kfs::detail::IDirEntryImpl {
    public:
        Entry(kfs::path p, file_type type) : path_(std::move(p)), type_(type) {}
        std::unique_ptr<IDirEntryImpl> clone() const override {
            return std::make_unique<Entry>(*this);
        }
        const kfs::path& path() const override { return path_; }
        kfs::file_status status(std::error_code& code) override {
            code.clear();
            return kfs::file_status(type_, kfs::perms::owner_all);
        }
        kfs::file_status symlink_status(std::error_code& code) override { return status(code); }
        std::uint64_t file_size(std::error_code& code) override {
            code.clear();
            return 0;
        }
        std::uint64_t hard_link_count(std::error_code& code) override { return file_size(code); }
        kfs::file_time_type last_write_time(std::error_code& code) override {
            code.clear();
            return 0;
        }
        bool is_hidden(std::error_code& code) override {
            code.clear();
            return false;
        }

    private:
        kfs::path path_;
        file_type type_;
    };

    // Walks a vector of prepared entries by index and is at the end once the index reaches the
    // size.
    class Iter final : public kfs::detail::IDirIterImpl {
    public:
        explicit Iter(std::vector<kfs::directory_entry> entries) : entries_(std::move(entries)) {}
        // The clone copies the entries and the index, so it advances independently of the
        // original.
        std::unique_ptr<IDirIterImpl> clone() const override {
            return std::make_unique<Iter>(*this);
        }
        void increment(std::error_code& code) override {
            code.clear();
            ++index_;
        }
        kfs::directory_entry& dereference() override { return entries_[index_]; }
        // Two implementations compare equal only when both are Iter at the same index; any other
        // implementation never compares equal.
        bool equal(const IDirIterImpl& other) const override {
            const auto* same = dynamic_cast<const Iter*>(&other);
            return same != nullptr && same->index_ == index_;
        }
        bool at_end() const override { return index_ >= entries_.size(); }

    private:
        std::vector<kfs::directory_entry> entries_;
        std::size_t index_ = 0;
    };

    // Records each folder it is asked to iterate. Entry paths join the name to p, so they keep the
    // virtual prefix that the walk then reports.
    std::unique_ptr<kfs::detail::IDirIterImpl> make_dir_iter_impl(const path& p,
                                                                  std::error_code& code) override {
        seen.push_back(p.string());
        auto found = folders_.find(kfs::reduce_virtual_path(p).string());
        if (found == folders_.end()) {
            // An unknown folder gives no_such_file_or_directory and no implementation, which the
            // iterators treat as the end.
            code = std::make_error_code(std::errc::no_such_file_or_directory);
            return nullptr;
        }
        std::vector<kfs::directory_entry> entries;
        for (const auto& [name, type] : found->second) {
            entries.emplace_back(std::make_unique<Entry>(p / path(name), type));
        }
        code.clear();
        return std::make_unique<Iter>(std::move(entries));
    }

    std::vector<std::string> seen;

private:
    Folders folders_;
};

TEST(DirectoryIteratorDispatchTest, MountedFilesystemsIterateThemselves) {
    auto shared = std::make_shared<fs_test::RecordingFilesystem::Shared>();
    auto owned = std::make_unique<IteratingFilesystem>(
        shared, IteratingFilesystem::Folders{
                    {"/top", {{"sub", file_type::directory}, {"f1", file_type::regular}}},
                    {"/top/sub", {{"f2", file_type::regular}}}});
    IteratingFilesystem* filesystem = owned.get();
    ASSERT_TRUE(kfs::VirtualFilesystemRegistry::instance().mount("//<iter", std::move(owned)));

    // In /top, sub is stored before f1, yet the walk reports f1 first because plain entries
    // precede folders.
    EXPECT_THAT(Walk("//<iter/top"),
                ElementsAre("//<iter/top/f1", "//<iter/top/sub", "//<iter/top/sub/f2"));
    // The mounted filesystem was asked to iterate /top and then /top/sub, once each.
    EXPECT_THAT(filesystem->seen, ElementsAre("//<iter/top", "//<iter/top/sub"));

    std::error_code code;
    EXPECT_TRUE(Rdi("//<iter/nowhere", code) == Rdi());
    EXPECT_EQ(code, std::errc::no_such_file_or_directory);
    kfs::VirtualFilesystemRegistry::instance().unmount("//<iter");

    // A mounted filesystem that cannot iterate is a programming error of the caller.
    fs_test::ScopedMount plain("//<plain");
    // ScopedMount mounts a filesystem without iteration support, and constructing an iterator on
    // it throws std::bad_cast.
    EXPECT_THROW(kfs::directory_iterator("//<plain/x", code), std::bad_cast);

    // Nothing mounted: no entries, the code untouched.
    fs_test::LogCapture log;
    // Both iterators below use a prefix that nothing mounts, and the code is checked only after
    // both have been built.
    code = std::make_error_code(std::errc::interrupted);
    EXPECT_TRUE(kfs::directory_iterator("//<gone/x", code) == kfs::directory_iterator());
    EXPECT_TRUE(Rdi("//<gone/x", code) == Rdi());
    EXPECT_EQ(code, std::errc::interrupted);
}

} // namespace
