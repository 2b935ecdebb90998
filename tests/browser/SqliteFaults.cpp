/*
 * Makes SQLite's I/O fail on demand for one watched database file and its -wal and -journal files.
 * The system calls of SQLite's unix layer are replaced by wrappers that track descriptors opened
 * under a watched name, count calls by kind on them, and fail the armed nth call of the armed kind
 * with the chosen errno. A stacked file layer does the same for syncs. All of this shares one
 * mutex-guarded State. Watch a file before SQLite opens it, Arm a fault, then read Calls and
 * Fired; an armed fault fires at most once and then disarms.
 */
#include "SqliteFaults.h"

#include "StackedFileLayer.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>

namespace browser_test {

namespace {

struct State {
    std::mutex mutex;
    std::string file; // empty: nothing is watched
    // Descriptors opened under a watched name; only calls on these are counted.
    std::set<int> descriptors;
    // One counter per FaultyCall, indexed by its numeric value.
    std::array<int, 5> calls{};
    bool armed = false;
    FaultyCall call = FaultyCall::read;
    int at = 0;
    Failure failure = Failure::ioError;
    bool fired = false;
};

State& TheState() {
    static State state;
    return state;
}

// Compares whole strings: the watched path itself, or that path with "-wal" or "-journal" added.
// An empty path watches nothing.
bool IsWatchedName(const State& state, const char* path) {
    if (state.file.empty() || path == nullptr) {
        return false;
    }
    const std::string name(path);
    return name == state.file || name == state.file + "-wal" || name == state.file + "-journal";
}

// EIO serves for ioError and for any value not listed.
int ErrnoOf(Failure failure) {
    switch (failure) {
    case Failure::diskFull:
        return ENOSPC;
    case Failure::accessRefused:
        return EACCES;
    case Failure::ioError:
        break;
    }
    return EIO;
}

// Counts one call; the errno with which it must fail, or 0.
int CountCall(State& state, FaultyCall call) {
    // Counts are 1-based and go on after the fault fires: after Arm(read, 3), the third read fails
    // and later reads pass. The caller must hold the mutex.
    const int count = ++state.calls[static_cast<std::size_t>(call)];
    if (!state.armed || state.call != call || count != state.at) {
        return 0;
    }
    state.armed = false;
    state.fired = true;
    return ErrnoOf(state.failure);
}

int FailingDescriptorCall(int descriptor, FaultyCall call) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    // An empty file name turns off all counting, even for descriptors still in the set.
    if (state.file.empty() || state.descriptors.count(descriptor) == 0) {
        return 0;
    }
    return CountCall(state, call);
}

template <typename Function>
Function Real(const char* name) {
    // Asks SQLite's unix layer for the function it currently uses under `name`. This returns the
    // original only before Replace has run, which is why Install fills Reals first.
    return reinterpret_cast<Function>(UnixFileLayer()->xGetSystemCall(UnixFileLayer(), name));
}

using OpenCall = int (*)(const char*, int, int);
using CloseCall = int (*)(int);
using ReadCall = ssize_t (*)(int, void*, size_t);
using PreadCall = ssize_t (*)(int, void*, size_t, off_t);
using Pread64Call = ssize_t (*)(int, void*, size_t, off64_t);
using WriteCall = ssize_t (*)(int, const void*, size_t);
using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);
using Pwrite64Call = ssize_t (*)(int, const void*, size_t, off64_t);
using TruncateCall = int (*)(int, off_t);

struct RealCalls {
    OpenCall open = Real<OpenCall>("open");
    CloseCall close = Real<CloseCall>("close");
    ReadCall read = Real<ReadCall>("read");
    PreadCall pread = Real<PreadCall>("pread");
    Pread64Call pread64 = Real<Pread64Call>("pread64");
    WriteCall write = Real<WriteCall>("write");
    PwriteCall pwrite = Real<PwriteCall>("pwrite");
    Pwrite64Call pwrite64 = Real<Pwrite64Call>("pwrite64");
    TruncateCall ftruncate = Real<TruncateCall>("ftruncate");
};

const RealCalls& Reals() {
    // Filled once, on first use, and kept for the whole process.
    static const RealCalls reals;
    return reals;
}

int FaultyOpen(const char* path, int flags, int mode) {
    State& state = TheState();
    bool watched = false;
    {
        std::lock_guard lock(state.mutex);
        watched = IsWatchedName(state, path);
        // Only opens that may write or create (write-only, read-write or O_CREAT) count as
        // writingOpen; a failed open returns -1 before any descriptor exists.
        if (watched && (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0) {
            if (const int error = CountCall(state, FaultyCall::writingOpen)) {
                errno = error;
                return -1;
            }
        }
    }
    // The real open runs without the mutex, so its length does not block other threads' wrappers.
    const int descriptor = Reals().open(path, flags, mode);
    if (descriptor >= 0) {
        std::lock_guard lock(state.mutex);
        // A descriptor number freed and reused for another file must not stay in the set, so an
        // unwatched open erases it. A read-only open of a watched name is still added, so its
        // reads and writes are counted.
        if (watched) {
            state.descriptors.insert(descriptor);
        } else {
            state.descriptors.erase(descriptor);
        }
    }
    return descriptor;
}

int FaultyClose(int descriptor) {
    {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        // The number is erased before the real close, because once closed another thread's open
        // may reuse it.
        state.descriptors.erase(descriptor);
    }
    return Reals().close(descriptor);
}

template <typename Result>
Result Failed(int error) {
    errno = error;
    return static_cast<Result>(-1);
}

ssize_t FaultyRead(int descriptor, void* buffer, size_t size) {
    // read, pread and pread64 share one counter, so `n` counts across all three; the write calls
    // share another.
    if (const int error = FailingDescriptorCall(descriptor, FaultyCall::read)) {
        return Failed<ssize_t>(error);
    }
    return Reals().read(descriptor, buffer, size);
}

ssize_t FaultyPread(int descriptor, void* buffer, size_t size, off_t offset) {
    if (const int error = FailingDescriptorCall(descriptor, FaultyCall::read)) {
        return Failed<ssize_t>(error);
    }
    return Reals().pread(descriptor, buffer, size, offset);
}

ssize_t FaultyPread64(int descriptor, void* buffer, size_t size, off64_t offset) {
    if (const int error = FailingDescriptorCall(descriptor, FaultyCall::read)) {
        return Failed<ssize_t>(error);
    }
    return Reals().pread64(descriptor, buffer, size, offset);
}

ssize_t FaultyWrite(int descriptor, const void* buffer, size_t size) {
    if (const int error = FailingDescriptorCall(descriptor, FaultyCall::write)) {
        return Failed<ssize_t>(error);
    }
    return Reals().write(descriptor, buffer, size);
}

ssize_t FaultyPwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
    if (const int error = FailingDescriptorCall(descriptor, FaultyCall::write)) {
        return Failed<ssize_t>(error);
    }
    return Reals().pwrite(descriptor, buffer, size, offset);
}

ssize_t FaultyPwrite64(int descriptor, const void* buffer, size_t size, off64_t offset) {
    if (const int error = FailingDescriptorCall(descriptor, FaultyCall::write)) {
        return Failed<ssize_t>(error);
    }
    return Reals().pwrite64(descriptor, buffer, size, offset);
}

int FaultyTruncate(int descriptor, off_t size) {
    if (const int error = FailingDescriptorCall(descriptor, FaultyCall::truncate)) {
        return Failed<int>(error);
    }
    return Reals().ftruncate(descriptor, size);
}

// The file layer stacked on SQLite's, where a sync may fail.
class SyncFaults final : public StackedFileLayer {
public:
    SyncFaults() : StackedFileLayer("faulty") {}

    bool Watches(const char* name, int) override {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        return IsWatchedName(state, name);
    }
    // Every sync of a watched file is counted. When it is the armed one it fails with
    // SQLITE_IOERR_FSYNC, whatever failure was armed.
    int SyncFailure() override {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        return CountCall(state, FaultyCall::sync) != 0 ? SQLITE_IOERR_FSYNC : SQLITE_OK;
    }
};

void Replace(const char* name, sqlite3_syscall_ptr call) {
    // A refused name throws, so Install fails loudly.
    if (UnixFileLayer()->xSetSystemCall(UnixFileLayer(), name, call) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot replace the system call ") + name);
    }
}

} // namespace

SqliteFaults& SqliteFaults::Install() {
    // The lambda runs once per process. Reals is filled before any Replace, so it holds SQLite's
    // own functions, not the wrappers.
    static SqliteFaults faults = [] {
        (void)Reals();
        Replace("open", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyOpen));
        Replace("close", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyClose));
        Replace("read", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyRead));
        Replace("pread", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyPread));
        Replace("pread64", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyPread64));
        Replace("write", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyWrite));
        Replace("pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyPwrite));
        Replace("pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyPwrite64));
        Replace("ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&FaultyTruncate));
        return SqliteFaults();
    }();
    // Another test's layer may have taken its place.
    static SyncFaults syncs;
    syncs.MakeDefault();
    return faults;
}

// Resets counts, disarms and clears Fired. Descriptors opened before this call are not in the set,
// so the file must be watched before SQLite opens it.
void SqliteFaults::Watch(const std::string& file) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.file = file;
    state.calls.fill(0);
    state.armed = false;
    state.fired = false;
}

// Counting restarts at arming, so `n` is the 1-based number of the call after this point. Arm sets
// no file: without Watch, no descriptor call or sync is counted and nothing fires.
void SqliteFaults::Arm(FaultyCall call, int n, Failure failure) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.calls.fill(0);
    state.armed = true;
    state.call = call;
    state.at = n;
    state.failure = failure;
    state.fired = false;
}

// Counts and Fired stay readable after stopping.
void SqliteFaults::Stop() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.file.clear();
    state.armed = false;
}

// The count since the last Watch or Arm.
int SqliteFaults::Calls(FaultyCall call) const {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.calls[static_cast<std::size_t>(call)];
}

// True once the armed fault has fired, until the next Watch or Arm.
bool SqliteFaults::Fired() const {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.fired;
}

} // namespace browser_test
