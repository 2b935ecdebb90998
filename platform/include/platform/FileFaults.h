#pragma once
// A test hook through which the descriptor calls of the file devices can be made to fail, so
// that the handling of a full disk or a failing device can be shown without one.

#include <atomic>

namespace platform {

enum class FileFaultPoint {
    write,  // WriteFileDescriptor
    sync,   // SyncFileDescriptor
    rename, // ReplaceFileEntry
};

// Answers 0 to let the call run, or the errno value with which it fails before it touches the
// file.
using FileFaultHook = int (*)(FileFaultPoint point, int descriptor);

// Null (no faults) unless a test installs one.
std::atomic<FileFaultHook>& FileFaultHookSlot();

// The errno value that the installed hook injects for the call, 0 without a hook.
int InjectedFileFault(FileFaultPoint point, int descriptor);

} // namespace platform
