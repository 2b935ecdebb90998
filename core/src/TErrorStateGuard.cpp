/*
 * Saves the shared error-state word on construction and sets it to KDoNotLog, then restores the
 * saved value on destruction unless mDismissed is nonzero. Every access uses relaxed atomic order.
 */
#include <core/TErrorStateGuard.h>

namespace {

// Constant-initialised, so it holds its value before any start-up step runs.
constinit std::atomic<int32_t> gErrorStateWord{NErrorState::KLogAll};

} // namespace

TErrorStateGuard::TErrorStateGuard() noexcept
    : mSavedValue(gErrorStateWord.load(std::memory_order_relaxed)), mDismissed(0),
      mWord(&gErrorStateWord) {
    mWord->store(NErrorState::KDoNotLog, std::memory_order_relaxed);
}

TErrorStateGuard::~TErrorStateGuard() {
    if (mDismissed == 0) {
        mWord->store(mSavedValue, std::memory_order_relaxed);
    }
}

int32_t TErrorStateGuard::GetErrorState() noexcept {
    return gErrorStateWord.load(std::memory_order_relaxed);
}

std::atomic<int32_t>& TErrorStateGuard::ErrorStateWord() noexcept {
    return gErrorStateWord;
}
