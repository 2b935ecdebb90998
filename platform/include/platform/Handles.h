#pragma once
// Closing the file descriptors that stand in for Windows handles.

namespace platform {

inline constexpr int kNoHandle = -1;

// Closes the descriptor (as CloseFileDescriptor). Returns 0 or an errno value.
[[nodiscard]] int CloseHandle(int handle);

} // namespace platform
