/*
 * Names threads. The main thread's name is kept only in a mutex-guarded string in this process,
 * while other threads' names go to the system through pthread_setname_np, cut to the system's byte
 * limit. A name set for the main thread is returned by GetCurrentThreadName but never reaches the
 * system.
 */
#include <platform/ThreadName.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace platform {

namespace {

// Static initialisation runs on the initial thread.
const pthread_t gMainThread = pthread_self();

std::mutex& MainNameMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& MainThreadName() {
    static std::string name;
    return name;
}

void RecordMainThreadName(const std::string& utf8Name) {
    std::lock_guard<std::mutex> lock(MainNameMutex());
    MainThreadName() = utf8Name;
}

// Drops everything from the first NUL, then cuts at KMaxSystemThreadNameBytes; if the first
// dropped byte is a UTF-8 continuation byte, the cut moves back so that the whole character goes.
std::string CutToSystemLength(const std::string& utf8Name) {
    std::string name = utf8Name.substr(0, utf8Name.find('\0'));
    if (name.size() <= KMaxSystemThreadNameBytes) {
        return name;
    }
    std::size_t cut = KMaxSystemThreadNameBytes;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    name.resize(cut);
    return name;
}

bool SetSystemThreadName(ThreadHandle thread, const std::string& utf8Name) {
    return pthread_setname_np(thread, CutToSystemLength(utf8Name).c_str()) == 0;
}

} // namespace

ThreadHandle CurrentThread() {
    return pthread_self();
}

// The main thread is the one whose kernel thread id equals the process id.
bool IsMainThread() {
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

bool SetCurrentThreadName(const std::string& utf8Name) {
    if (IsMainThread()) {
        RecordMainThreadName(utf8Name);
        return true;
    }
    return SetSystemThreadName(pthread_self(), utf8Name);
}

// A thread other than the caller counts as the main one only when it matches gMainThread, the
// handle taken at static initialisation.
bool SetThreadName(ThreadHandle thread, const std::string& utf8Name) {
    if (pthread_equal(thread, pthread_self())) {
        return SetCurrentThreadName(utf8Name);
    }
    if (pthread_equal(thread, gMainThread)) {
        RecordMainThreadName(utf8Name);
        return true;
    }
    return SetSystemThreadName(thread, utf8Name);
}

std::string GetCurrentThreadName() {
    if (IsMainThread()) {
        std::lock_guard<std::mutex> lock(MainNameMutex());
        return MainThreadName();
    }
    return GetSystemThreadName();
}

std::string GetSystemThreadName() {
    char name[KMaxSystemThreadNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) {
        return {};
    }
    return name;
}

} // namespace platform
