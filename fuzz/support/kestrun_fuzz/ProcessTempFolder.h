#pragma once
// The fuzz targets that read files write each input into a folder of their own, made once per
// process below the temporary folder and removed when the process exits.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kestrun_fuzz {

inline const std::string& ProcessTempFolder() {
    static const std::string folder = [] {
        // TMPDIR as the system's own tools read it, even when it names no folder: that is then
        // reported below.
        const char* configured = std::getenv("TMPDIR");
        const std::string base = configured != nullptr && *configured != '\0' ? configured : "/tmp";
        std::string pattern = base + "/kestrun-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            // A full temporary folder (or one out of inodes) must show as such, not as a crash of
            // whatever input the process ran first; "ERROR:" lets a parallel campaign show it.
            const int error = errno;
            std::fprintf(stderr,
                         "ERROR: fuzz support: cannot create a folder in the temporary folder "
                         "%s: %s\n",
                         base.c_str(), std::strerror(error));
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
