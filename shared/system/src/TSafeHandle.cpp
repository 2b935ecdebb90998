#include <system/TSafeHandle.h>

TSafeHandle::~TSafeHandle() {
    if (mHandle >= 0) {
        platform::CloseHandle(mHandle);
    }
}
