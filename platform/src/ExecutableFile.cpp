#include <platform/ExecutableFile.h>

#include <climits>
#include <unistd.h>

namespace platform {

std::optional<std::string> ReadExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A target that fills the buffer may have been cut: no path rather than a wrong one.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(length));
}

} // namespace platform
