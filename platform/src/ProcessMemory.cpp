/*
 * Reports the process's virtual size, resident size and private bytes from /proc/self/status.
 * QueryProcessMemory reads the file once into a stack buffer. StatusFieldBytes then scans that
 * buffer line by line for each named field and converts its kB figure to bytes. Private bytes are
 * VmData plus VmStk, and a field that cannot be found reads as 0.
 */
#include <platform/ProcessMemory.h>

#include <platform/UniqueFd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// The value of a "Name:   1234 kB" line in bytes; 0 when the line is missing.
std::uint64_t StatusFieldBytes(const char* status, const char* name) {
    const std::size_t nameLength = std::strlen(name);
    for (const char* line = status; *line != '\0';) {
        // The ':' check rules out prefix matches; e.g. the name "Vm" does not match a "VmRSS:"
        // line.
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            const char* cursor = line + nameLength + 1;
            while (*cursor == ' ' || *cursor == '\t') {
                ++cursor;
            }
            std::uint64_t kilobytes = 0;
            while (*cursor >= '0' && *cursor <= '9') {
                kilobytes = kilobytes * 10 + static_cast<std::uint64_t>(*cursor - '0');
                ++cursor;
            }
            // e.g. "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
            return kilobytes * 1024;
        }
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }
    return 0;
}

} // namespace

ProcessMemory QueryProcessMemory() {
    ProcessMemory figures;
    const UniqueFd descriptor(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!descriptor) {
        return figures;
    }
    char status[8192];
    std::size_t filled = 0;
    // One byte is held back for the terminator; content past 8191 bytes is not read, so fields
    // beyond that point read as 0.
    while (filled < sizeof status - 1) {
        const ssize_t got = ::read(descriptor.Get(), status + filled, sizeof status - 1 - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    status[filled] = '\0';

    figures.addressSpaceBytes = StatusFieldBytes(status, "VmSize");
    figures.residentBytes = StatusFieldBytes(status, "VmRSS");
    figures.privateBytes = StatusFieldBytes(status, "VmData") + StatusFieldBytes(status, "VmStk");
    return figures;
}

} // namespace platform
