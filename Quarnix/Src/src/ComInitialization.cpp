/*
 * Counts initializations per thread: CoInitialize adds one and succeeds, and CoUninitialize never
 * goes below zero.
 */
#include <quarnix/ComInitialization.h>

namespace {

thread_local int32_t tComInitializations = 0;

} // namespace

int32_t CoInitialize(void* /*reserved*/) {
    ++tComInitializations;
    return KComOk;
}

void CoUninitialize() {
    if (tComInitializations > 0) {
        --tComInitializations;
    }
}

bool IsComInitialized() {
    return tComInitializations > 0;
}
