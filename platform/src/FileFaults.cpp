/*
 * Holds one global fault hook; InjectedFileFault returns its error code, or 0 when none is
 * installed.
 */
#include <platform/FileFaults.h>

namespace platform {

std::atomic<FileFaultHook>& FileFaultHookSlot() {
    static std::atomic<FileFaultHook> slot{nullptr};
    return slot;
}

int InjectedFileFault(FileFaultPoint point, int descriptor) {
    const FileFaultHook hook = FileFaultHookSlot().load();
    return hook != nullptr ? hook(point, descriptor) : 0;
}

} // namespace platform
