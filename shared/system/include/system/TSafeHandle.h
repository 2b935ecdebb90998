#pragma once
// Owner of one OS handle (a file descriptor here), closed when the owner goes.

#include <platform/Handles.h>

class TSafeHandle {
public:
    // Takes the handle as it comes; platform::kNoHandle means none.
    explicit TSafeHandle(int handle = platform::kNoHandle) noexcept : mHandle(handle) {}
    // Closes the handle unless it is none; a failing close is ignored.
    virtual ~TSafeHandle();

    TSafeHandle(const TSafeHandle&) = delete;
    TSafeHandle& operator=(const TSafeHandle&) = delete;

    int Get() const noexcept { return mHandle; }

private:
    int mHandle;
};
