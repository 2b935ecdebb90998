#pragma once
// The few process functions through which every unrecoverable condition ends the process,
// and the locale-independent text helpers beside them. They depend on nothing but the OS,
// so the memory layer can call them before anything else exists.

#include <cstddef>
#include <cstdint>

// Non-owning UTF-16 text, so that a fatal path needs no allocation to pass its message.
class TStringRef {
public:
    constexpr TStringRef(const char16_t* chars, int32_t length) : mChars(chars), mLength(length) {}
    TStringRef(const char16_t* nulTerminated); // length counted up to the NUL

    const char16_t* Chars() const { return mChars; }
    int32_t Length() const { return mLength; }

private:
    const char16_t* mChars;
    int32_t mLength;
};

using TFatalErrorHandler = void (*)(TStringRef text);

// Installed by the OS-layer start-up; null until then.
void SetFatalErrorHandler(TFatalErrorHandler handler);
TFatalErrorHandler GetFatalErrorHandler();

[[noreturn]] void FatalOutOfMemory();
[[noreturn]] void CallFatalErrorHandler(TStringRef text);
[[noreturn]] void FatalExit();
[[noreturn]] void CrashWithAccessViolation();

// Blocks for at least the given time on a steady clock; 0 and negative values return at once.
void SleepMilliseconds(int32_t milliseconds);

namespace NFatalDetail {
// The sleep's deadline on the steady clock, saturating instead of wrapping.
int64_t SleepDeadlineNanoseconds(int64_t nowNanoseconds, int32_t milliseconds);
} // namespace NFatalDetail

// vsnprintf in the "C" locale with the legacy overflow contract: no terminator when the text
// fills or overflows the buffer; -1 on overflow.
int32_t FormatToBuffer(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Case-insensitive comparison folding only ASCII A-Z.
int32_t CompareNoCaseC(const char* a, const char* b);
