#include <platform/Handles.h>

#include <cerrno>
#include <unistd.h>

namespace platform {

int CloseHandle(int handle) {
    // Retrying close after EINTR could close a descriptor that another thread just opened.
    return ::close(handle) == 0 ? 0 : errno;
}

} // namespace platform
