#pragma once
// Thread names for the system and debuggers. The main thread's name is only recorded, so the
// process keeps its name in process lists.

#include <platform/ThreadName.h>

#include <cstdint>
#include <string>

inline constexpr int32_t KThreadNameOk = 0;                                     // S_OK
inline constexpr int32_t KThreadNameFailed = static_cast<int32_t>(0x80004005u); // E_FAIL

// Names the calling thread. Invalid UTF-8 reaches the system with U+FFFD in place of the bad
// bytes.
void setCurrentThreadName(const std::string& utf8Name);

// Names the calling thread "MainThread" without touching its kind.
void NameMainThread();

// Names the given thread; KThreadNameOk, or KThreadNameFailed when the system refused.
int32_t SetThreadDescriptionIfAvailable(platform::ThreadHandle thread, const char16_t* name);
