#pragma once
// The fuzz targets that read files write each input into a folder of their own, made once per
// process below the temporary folder and removed when the process exits.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kestrun_fuzz {

inline const std::string& ProcessTempFolder() {
    static const std::string folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrun-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }();
    static const bool removeAtExit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ProcessTempFolder(), ignored);
        });
        return true;
    }();
    (void)removeAtExit;
    return folder;
}

// Replaces the file at `path` by `bytes`.
inline void WriteInputFile(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace kestrun_fuzz
