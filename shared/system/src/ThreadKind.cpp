#include <system/ThreadKind.h>

#include <system/ThreadName.h>

namespace {

// Constant-initialised, so usable from any static initialiser; a new thread starts at 0.
constinit thread_local uint32_t tThreadKind = 0;

} // namespace

uint32_t GetCurrentThreadKind() {
    return tThreadKind != 0 ? tThreadKind : KMainThreadKind;
}

bool IsCurrentThreadOfKind(uint32_t kind) {
    const uint32_t family = kind & 0xFFFF0000u;
    return (tThreadKind & family) == family;
}

void SetCurrentThreadKind(uint32_t kind) {
    tThreadKind = kind;
}

void ClearCurrentThreadKind() {
    tThreadKind = 0;
}

void MarkMainThread() {
    SetCurrentThreadKind(KMainThreadKind);
    setCurrentThreadName("MainThread");
}
