/*
 * Creates a uniquely named folder under the system temporary folder when constructed and removes
 * it, with everything below it, when destroyed. Copying is forbidden, so only one object ever
 * removes a given folder. read_file returns a whole file's bytes for tests that check what was
 * written.
 */
#pragma once
// A temporary folder that lives as long as the test needs it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kestrun_test {

class TempDir {
public:
    // mkdtemp replaces the trailing six X's in place, which is why the pattern is a mutable string
    // and root_ is set from it only afterwards; failure throws rather than leaving an object
    // without a folder.
    explicit TempDir(const std::string& prefix = "kestrun") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
    }
    // Every error is ignored so the destructor never throws. Links are skipped because
    // permissions() follows them and would change the mode of a target outside the folder.
    ~TempDir() {
        std::error_code ignored;
        // Folders made unreadable by a test must become removable again.
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(root_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string str() const { return root_.string(); }
    std::string file(const std::string& relative) const { return (root_ / relative).string(); }

private:
    std::filesystem::path root_;
};

// A missing or unreadable file gives the empty text, exactly as an empty file does.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kestrun_test
