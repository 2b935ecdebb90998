#include <platform/TempFolder.h>

#include <cstdlib>

namespace platform {

std::string TempFolderPath() {
    // A relative value would put temporary files wherever the process happens to run.
    const char* value = std::getenv("TMPDIR");
    if (value == nullptr || value[0] != '/') {
        return "/tmp";
    }
    return value;
}

} // namespace platform
