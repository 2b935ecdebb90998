#pragma once
// Damage done to a file in place, byte by byte, for tests of what reads it next.

#include <fstream>
#include <iterator>
#include <string>

namespace kestrun_test {

// Overwrites `bytes.size()` bytes of the file at `offset`.
inline void Overwrite(const std::string& path, long offset, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An SQLite file's schema format number (big-endian at offset 44) set to 5, which no SQLite
// reads: the first read of the file fails with a plain error, no corruption code.
inline void SetUnreadableSchemaFormat(const std::string& path) {
    Overwrite(path, 44, std::string("\0\0\0\5", 4));
}

// The file format write version (offset 18) set to 3: SQLite then opens the file read-only,
// whatever the permissions of the file and its folder.
inline void SetWriteVersionAboveTwo(const std::string& path) {
    Overwrite(path, 18, std::string("\3", 1));
}

// Replaces the only occurrence of `from` in the file by `to`, of the same length, so that every
// record keeps its layout: a change of stored text that the integrity check does not see. False
// when `from` does not occur exactly once.
inline bool ReplaceOnce(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string::size_type at = bytes.find(from);
    if (from.size() != to.size() || at == std::string::npos ||
        bytes.find(from, at + 1) != std::string::npos) {
        return false;
    }
    Overwrite(path, static_cast<long>(at), to);
    return true;
}

// A library file's stored schema with one letter of a column name changed. The version table's
// columns are read by the first query of an open; the full-text statistics column only by the
// full-text table's own statements, when they first run. False when the text is not found once.
inline bool RenamePlatformColumn(const std::string& path) {
    return ReplaceOnce(path, "platform INT )", "plbtform INT )");
}

inline bool RenameVersionColumn(const std::string& path) {
    return ReplaceOnce(path, "  version  INT,", "  versiom  INT,");
}

inline bool RenameFullTextStatisticsColumn(const std::string& path) {
    return ReplaceOnce(path, "PRIMARY KEY, value BLOB)", "PRIMARY KEY, vblue BLOB)");
}

} // namespace kestrun_test
