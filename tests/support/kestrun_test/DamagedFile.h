#pragma once
// Damage done to a file in place, byte by byte, for tests of what reads it next.

#include <fstream>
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

} // namespace kestrun_test
