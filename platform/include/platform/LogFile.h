#pragma once
// Log and trace files that the system appends to and may empty. A name can come from outside
// (options, environment), so a file is never reached through a symbolic link and must be a
// regular file: otherwise emptying it could destroy something else.

#include <cstddef>
#include <cstdint>
#include <system_error>

#include <platform/UniqueFd.h>

namespace platform {

class LogFile {
public:
    LogFile() = default;

    // Opens the file at `path` for appending; with `create` a missing file is created. Fails
    // (ELOOP) on a symbolic link, (EISDIR) on a folder and (EINVAL) on anything else but a
    // regular file.
    static LogFile Open(const char* path, bool create, std::error_code& error);

    bool IsOpen() const { return fd_.IsValid(); }
    std::uint64_t Size(std::error_code& error) const;
    // Cuts the file to zero bytes; later appends start at the beginning.
    [[nodiscard]] bool Empty(std::error_code& error);
    // Writes all bytes at the end of the file.
    [[nodiscard]] bool Append(const char* data, std::size_t size, std::error_code& error);
    void Close();

private:
    UniqueFd fd_;
};

} // namespace platform
