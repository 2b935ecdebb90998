#pragma once
// Thread names as the system shows them (process lists, debuggers, /proc/<pid>/task/*/comm).
// The main thread's name is only recorded: renaming it would rename the whole process in every
// process list, and other programs look for this one by that name.

#include <pthread.h>

#include <string>

namespace platform {

using ThreadHandle = pthread_t;

// The longest name the system keeps, in bytes; longer names are cut at a character boundary.
inline constexpr std::size_t KMaxSystemThreadNameBytes = 15;

ThreadHandle CurrentThread();

// True on the process's initial thread.
bool IsMainThread();

// Names the calling thread (UTF-8). Returns false when the system refused the name.
bool SetCurrentThreadName(const std::string& utf8Name);

// Names the given thread (UTF-8). Returns false when the system refused the name.
bool SetThreadName(ThreadHandle thread, const std::string& utf8Name);

// The calling thread's name: the recorded one on the main thread, else the system's.
std::string GetCurrentThreadName();

// The name the system holds for the calling thread.
std::string GetSystemThreadName();

} // namespace platform
