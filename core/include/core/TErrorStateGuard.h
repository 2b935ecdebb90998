#pragma once
// The process-wide error-state word, which decides how a TException is logged when it is built,
// and the scope object that silences exception logging for a stretch of code.

#include <atomic>
#include <cstdint>

namespace NErrorState {
inline constexpr int32_t KDoNotLog = 0;
// Through the flood filter, keyed by the text's "group::key" label.
inline constexpr int32_t KLogFiltered = 1;
inline constexpr int32_t KLogAll = 2;
} // namespace NErrorState

class TErrorStateGuard {
public:
    // Saves the word and sets it to "do not log".
    TErrorStateGuard() noexcept;
    // Writes the saved value back unless dismissed.
    ~TErrorStateGuard();

    TErrorStateGuard(const TErrorStateGuard&) = delete;
    TErrorStateGuard& operator=(const TErrorStateGuard&) = delete;

    // The word then keeps whatever value it has when the guard ends.
    void Dismiss() noexcept { mDismissed = 1; }

    static int32_t GetErrorState() noexcept;
    // The word itself. It is meant to be changed only on the thread that holds a guard; it is
    // atomic only so that other threads may read it while that happens.
    static std::atomic<int32_t>& ErrorStateWord() noexcept;

private:
    int32_t mSavedValue;
    int32_t mDismissed;
    std::atomic<int32_t>* mWord;
};
