#pragma once
// A folder's whole tree with every file's bytes, for checking that an operation changed nothing
// on disk or changed exactly what it should.

#include <kestrun_test/TempDir.h>

#include <filesystem>
#include <set>
#include <string>

namespace kestrun_test {

// Every entry below `root` as "relative path" (folders end in '/') or "relative path=content".
inline std::set<std::string> Tree(const std::filesystem::path& root) {
    std::set<std::string> entries;
    if (!std::filesystem::exists(root)) {
        return entries;
    }
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = entry.path().lexically_relative(root).string();
        if (entry.is_directory()) {
            entries.insert(relative + "/");
        } else {
            entries.insert(relative + "=" + read_file(entry.path().string()));
        }
    }
    return entries;
}

} // namespace kestrun_test
