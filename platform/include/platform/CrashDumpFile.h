#pragma once
// The crash-dump file: made ready at start-up so that the crash path only writes, written with
// async-signal-safe calls, and locked so that two processes never share one. The lock is an OFD
// lock held for as long as the descriptor is open.
//
// The dump is text: a title, the exception and signal, the registers, a backtrace and the
// annotation streams, each stream's bytes written as they are.

#include <platform/CrashSignals.h>

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace platform {

// Opens or creates the file (mode 0600, never through a link), takes its lock without waiting,
// and only then empties it. -1 with `error` set when it cannot be opened, is not a regular file,
// or another process holds its lock (EBUSY).
int OpenLockedDumpFile(const char* path, std::error_code& error);

// Takes the lock of an existing file so that it can be removed safely; the returned descriptor
// keeps the lock until CloseDumpFile. -1 with EBUSY when another process holds it, or with the
// error of opening it.
int LockFileForRemoval(const char* path, std::error_code& error);

void CloseDumpFile(int descriptor);

// Removes the file while its lock is still held (only when `path` still names the descriptor's
// file), then closes the descriptor.
void RemoveAndCloseDumpFile(int descriptor, const char* path);

struct CrashDumpStream {
    std::uint32_t type = 0;
    const char* data = nullptr;
    std::size_t size = 0;
};

struct CrashDumpRecord {
    const char* title = "";
    std::uint32_t exceptionCode = 0;
    const char* exceptionName = "";
    // Null when nothing is known about the place of the crash.
    const CrashSignalInfo* signal = nullptr;
    std::uint32_t dumpType = 0;
    const CrashDumpStream* streams = nullptr;
    int streamCount = 0;
};

// Writes the record at the file's current position. False when a write failed. Async-signal-
// safe once PrepareCrashDumpWriting has run.
bool WriteCrashDumpText(int descriptor, const CrashDumpRecord& record);

// Loads what the backtrace needs, so that taking one on the crash path allocates nothing.
void PrepareCrashDumpWriting();

} // namespace platform
