#pragma once
// Log and trace files that the system appends to and may empty. A name can come from outside
// (options, environment), so a file is never reached through a symbolic link and must be a
// regular file: otherwise emptying it could destroy something else.

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace platform {

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens the file at `path` for appending; with `create` a missing file is created. Fails
    // (ELOOP) on a symbolic link and (EINVAL) on anything but a regular file.
    static LogFile Open(const char* path, bool create, std::error_code& error);

    bool IsOpen() const { return fd_ >= 0; }
    std::uint64_t Size(std::error_code& error) const;
    // Cuts the file to zero bytes; later appends start at the beginning.
    bool Empty(std::error_code& error);
    // Writes all bytes at the end of the file.
    bool Append(const char* data, std::size_t size, std::error_code& error);
    void Close();

private:
    explicit LogFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace platform
