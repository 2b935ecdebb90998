/*
 * Closes a handle by passing it unchanged to CloseFileDescriptor and returning that result.
 */
#include <platform/Handles.h>

#include <platform/FileDescriptor.h>

namespace platform {

int CloseHandle(int handle) {
    return CloseFileDescriptor(handle);
}

} // namespace platform
