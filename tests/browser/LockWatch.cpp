/*
 * Keeps a SQLite file layer that, for the watched main database file, checks each lock level
 * SQLite reaches by asking a forked child which POSIX locks this process holds on SQLite's lock
 * bytes. Any mismatch is recorded as a problem line. The file name, problems, check count and
 * refusal count live in one mutex-guarded State, shared by the layer's callbacks on SQLite's
 * threads and by the LockWatch accessors. Install makes the layer the default. Watch names a file
 * and resets the record, and Stop clears the name so the callbacks check nothing.
 */
#include "LockWatch.h"

#include "StackedFileLayer.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace browser_test {

namespace {

// SQLite's lock bytes in a file of its unix layer.
constexpr off_t KPendingByte = 0x40000000;
// The reserved byte sits just after the pending byte, and the shared range starts one byte after
// that and spans 510 bytes.
constexpr off_t KReservedByte = KPendingByte + 1;
constexpr off_t KSharedFirst = KPendingByte + 2;
constexpr off_t KSharedSize = 510;

// Bits that the child packs into its exit status. Together they stay below 256: at most 1|2|4 = 7,
// plus 64 when the locks could not be looked at.
constexpr int KShared = 1;
constexpr int KReserved = 2;
constexpr int KExclusive = 4;
constexpr int KUnknown = 64;

struct State {
    std::mutex mutex;
    std::string file; // empty: nothing is watched
    std::vector<std::string> problems;
    int checks = 0;
    int refusals = 0;
};

State& TheState() {
    static State state;
    return state;
}

const char* LevelName(int level) {
    switch (level) {
    case SQLITE_LOCK_SHARED:
        return "shared";
    case SQLITE_LOCK_RESERVED:
        return "reserved";
    case SQLITE_LOCK_PENDING:
        return "pending";
    case SQLITE_LOCK_EXCLUSIVE:
        return "exclusive";
    default:
        return "none";
    }
}

// Whether another process finds the locks of `level`.
bool Holds(const ProcessLocks& found, int level) {
    // NONE needs nothing. PENDING is checked like SHARED because the pending byte is not looked
    // at. RESERVED needs the shared range and the written reserved byte. Any other level, meaning
    // EXCLUSIVE, needs the shared range written.
    switch (level) {
    case SQLITE_LOCK_NONE:
        return true;
    case SQLITE_LOCK_SHARED:
    case SQLITE_LOCK_PENDING:
        return found.shared;
    case SQLITE_LOCK_RESERVED:
        return found.shared && found.reserved;
    default:
        return found.exclusive;
    }
}

bool Watching() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return !state.file.empty();
}

class WatchLayer final : public StackedFileLayer {
public:
    WatchLayer() : StackedFileLayer("lockwatch") {}

    bool Watches(const char* name, int flags) override {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        // Only a main database file whose name equals the watched path exactly is watched;
        // journals and WAL files are not.
        return name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 && name == state.file;
    }

    void AtLockLevel(const char* name, int level) override {
        // NONE holds nothing to check, and an unwatched state skips the costly fork.
        if (level == SQLITE_LOCK_NONE || !Watching()) {
            return;
        }
        // The fork and wait happen without the mutex, so other threads reading or changing the
        // state are not held up for that long.
        const ProcessLocks found = FindLocksOfThisProcess(name);
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        ++state.checks;
        if (found.unknown) {
            state.problems.push_back(std::string("the locks could not be looked at, ") +
                                     LevelName(level) + " held");
        } else if (!Holds(found, level)) {
            state.problems.push_back(std::string("SQLite holds the ") + LevelName(level) +
                                     " lock, which another process does not find");
        }
    }

    // Counts every refusal the layer reports, whatever the file or level.
    void LockRefused(const char*, int) override {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        ++state.refusals;
    }
};

} // namespace

// Another process is needed because F_GETLK never reports the caller's own locks. In the child,
// F_GETLK with a write lock reports any conflicting read or write lock and its owner, so the
// parent's locks show up.
ProcessLocks FindLocksOfThisProcess(const std::string& file) {
    const pid_t parent = ::getpid();
    // Only system calls in the child: the parent may be anywhere in SQLite or the allocator.
    const pid_t child = ::fork();
    if (child == 0) {
        // O_NOFOLLOW makes a path through a link fail, which is reported as unknown. The child's
        // descriptor belongs to the child, so closing it at exit drops none of the parent's locks.
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            ::_exit(KUnknown);
        }
        const auto lockOfParent = [&](off_t start, off_t length) {
            struct flock lock;
            std::memset(&lock, 0, sizeof(lock));
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = start;
            lock.l_len = length;
            if (::fcntl(descriptor, F_GETLK, &lock) != 0) {
                ::_exit(KUnknown);
            }
            // F_GETLK sets F_UNLCK when nothing conflicts; a lock owned by any process other than
            // the parent is also treated as unlocked.
            return lock.l_pid == parent ? lock.l_type : static_cast<short>(F_UNLCK);
        };
        // Traced: a read-locked shared range gives 1; a write-locked one gives 1|4 = 5; a write
        // lock on the reserved byte adds 2, so an exclusive holder that also holds the reserved
        // byte exits with 7.
        const short shared = lockOfParent(KSharedFirst, KSharedSize);
        int found = shared != F_UNLCK ? KShared : 0;
        found |= shared == F_WRLCK ? KExclusive : 0;
        found |= lockOfParent(KReservedByte, 1) == F_WRLCK ? KReserved : 0;
        ::_exit(found);
    }
    ProcessLocks locks;
    int status = 0;
    // A failed fork, a failed wait, a child ended by a signal, or the unknown bit each yield an
    // unknown result with every other field false.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        (WEXITSTATUS(status) & KUnknown) != 0) {
        locks.unknown = true;
        return locks;
    }
    const int found = WEXITSTATUS(status);
    locks.shared = (found & KShared) != 0;
    locks.reserved = (found & KReserved) != 0;
    locks.exclusive = (found & KExclusive) != 0;
    return locks;
}

LockWatch& LockWatch::Install() {
    static LockWatch watch;
    // Another test's layer may have taken its place.
    static WatchLayer layer;
    // Making the layer the default on every call, not just the first, puts it back on top.
    layer.MakeDefault();
    return watch;
}

// Resets the problems and both counts, so each count covers only the current file.
void LockWatch::Watch(const std::string& file) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.file = file;
    state.problems.clear();
    state.checks = 0;
    state.refusals = 0;
}

// Only the name is cleared; problems and counts stay readable after stopping.
void LockWatch::Stop() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.file.clear();
}

std::vector<std::string> LockWatch::Problems() const {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.problems;
}

int LockWatch::Checks() const {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.checks;
}

int LockWatch::Refusals() const {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.refusals;
}

} // namespace browser_test
