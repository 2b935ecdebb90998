#include <system/TSafeHandle.h>

TSafeHandle::~TSafeHandle() {
    if (mHandle >= 0) {
        // A destructor has no one to report a failed close to; the descriptor is released anyway.
        (void)platform::CloseHandle(mHandle);
    }
}
