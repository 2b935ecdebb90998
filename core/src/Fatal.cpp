/*
 * Keeps one process-wide fatal-error handler in a plain global without locking.
 * CallFatalErrorHandler runs that handler and then ends the process with exit code 1. The file
 * also holds small helpers: a forced crash, a sleep that copes with long spans, C-locale
 * formatting into a fixed buffer, and ASCII case-insensitive comparison.
 */
#include <core/Fatal.h>

#include <platform/CLocale.h>
#include <platform/ProcessExit.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

// The length counts the units before the first zero, and a null pointer gives length 0.
TStringRef::TStringRef(const char16_t* nulTerminated) : mChars(nulTerminated), mLength(0) {
    if (nulTerminated) {
        while (nulTerminated[mLength] != 0) {
            ++mLength;
        }
    }
}

namespace {

TFatalErrorHandler gFatalErrorHandler = nullptr;

// Stands in the handler slot while the handler runs: a second fatal error must not recurse.
void CrashingHandler(TStringRef) {
    CrashWithAccessViolation();
}

} // namespace

void SetFatalErrorHandler(TFatalErrorHandler handler) {
    gFatalErrorHandler = handler;
}

TFatalErrorHandler GetFatalErrorHandler() {
    return gFatalErrorHandler;
}

void FatalOutOfMemory() {
    CallFatalErrorHandler(TStringRef(u"Out of memory"));
}

void CallFatalErrorHandler(TStringRef text) {
    TFatalErrorHandler handler = gFatalErrorHandler;
    if (handler) {
        // The slot is swapped before the call and never restored, so this and every later fatal
        // error reaches CrashingHandler.
        gFatalErrorHandler = &CrashingHandler;
        handler(text);
    }
    // Reached when no handler is set or when the handler returns.
    FatalExit();
}

void FatalExit() {
    platform::TerminateProcessNow(1);
}

void CrashWithAccessViolation() {
    // The empty asm hides the null from the optimiser, which would otherwise drop the store
    // as undefined behaviour; the volatile store cannot be removed.
    volatile int* address = nullptr;
    asm volatile("" : "+r"(address));
    *address = 0;
    std::abort();
}

namespace NFatalDetail {

int64_t SleepDeadlineNanoseconds(int64_t nowNanoseconds, int32_t milliseconds) {
    constexpr int64_t KMax = std::numeric_limits<int64_t>::max();
    int64_t span = static_cast<int64_t>(milliseconds) * 1000000;
    // Saturates instead of overflowing. The span itself cannot overflow, since an int32 count of
    // milliseconds times 10^6 stays far below the int64 limit.
    if (nowNanoseconds > KMax - span) {
        return KMax;
    }
    return nowNanoseconds + span;
}

} // namespace NFatalDetail

void SleepMilliseconds(int32_t milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    using namespace std::chrono;
    auto now = [] {
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    };
    // Ten days in nanoseconds caps each sleep_for call. The clock is read again after each call,
    // so an early wakeup simply sleeps on.
    constexpr int64_t KLongestStep = int64_t{10} * 24 * 3600 * 1000000000;
    const int64_t deadline = NFatalDetail::SleepDeadlineNanoseconds(now(), milliseconds);
    for (int64_t current = now(); current < deadline; current = now()) {
        std::this_thread::sleep_for(nanoseconds(std::min(deadline - current, KLongestStep)));
    }
}

// Returns the length when the text and its terminator fit. When the text is exactly size
// characters long, it fills the buffer without a terminator and returns size. For size 4, "abcd"
// returns 4, while "abcde" leaves "abcd" and returns -1. Formatting errors give -1.
int32_t FormatToBuffer(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first formatting call consumes args, so the second call needs its own copy.
    va_copy(again, args);
    int length = platform::FormatCLocaleV(buffer, size, format, args);
    va_end(args);

    int32_t result;
    if (length < 0) {
        result = -1;
    } else if (static_cast<std::size_t>(length) < size) {
        result = length;
    } else {
        // vsnprintf kept a terminator in place of the last character; the contract wants every
        // character that fits and no terminator.
        char local[256];
        std::size_t needed = static_cast<std::size_t>(length) + 1;
        char* whole = needed <= sizeof(local) ? local : static_cast<char*>(std::malloc(needed));
        if (!whole) {
            va_end(again);
            FatalOutOfMemory();
        }
        platform::FormatCLocaleV(whole, needed, format, again);
        std::memcpy(buffer, whole, size);
        if (whole != local) {
            std::free(whole);
        }
        result = static_cast<std::size_t>(length) == size ? static_cast<int32_t>(size) : -1;
    }
    va_end(again);
    return result;
}

// Only ASCII A to Z are folded, and bytes are compared as unsigned values. "Abc" against "abD"
// gives 'c' - 'd' = -1.
int32_t CompareNoCaseC(const char* a, const char* b) {
    auto fold = [](char c) {
        int u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
    };
    for (;; ++a, ++b) {
        int ca = fold(*a);
        int cb = fold(*b);
        if (ca != cb || ca == 0) {
            return ca - cb;
        }
    }
}
