#include <platform/ChildProcess.h>

#include <platform/UniqueFd.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

bool IsUsablePid(std::int64_t pid) {
    return pid > 0 && pid <= static_cast<std::int64_t>(std::numeric_limits<pid_t>::max());
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

void CloseFd(int fd) {
    UniqueFd{fd}.Reset(); // a pidfd only watched: a failed close loses nothing
}

// Waits for the child's end and reaps it. ECHILD means someone reaped it already (or children
// are reaped by the system because SIGCHLD is ignored): nothing is left behind either way.
void WaitAndReap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

int SpawnChild(const std::string& file, const std::vector<std::string>& arguments,
               ChildProcess& child) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int result = ::posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
    if (result != 0) {
        return result;
    }
    child.pid = pid;
    child.pidfd = OpenPidFd(pid);
    return 0;
}

int IsChildRunning(const ChildProcess& child, bool& running) {
    if (!IsUsablePid(child.pid)) {
        return ESRCH;
    }
    siginfo_t info{};
    // WNOWAIT leaves an ended child unreaped, so its pid cannot be reused while we hold it.
    int result;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return errno;
    }
    running = info.si_pid == 0;
    return 0;
}

int KillChild(const ChildProcess& child) {
    if (!IsUsablePid(child.pid)) {
        return ESRCH;
    }
#ifdef SYS_pidfd_send_signal
    if (child.pidfd >= 0) {
        return ::syscall(SYS_pidfd_send_signal, child.pidfd, SIGKILL, nullptr, 0) == 0 ? 0 : errno;
    }
#endif
    return ::kill(static_cast<pid_t>(child.pid), SIGKILL) == 0 ? 0 : errno;
}

int SetChildNice(const ChildProcess& child, int nice) {
    if (!IsUsablePid(child.pid)) {
        return ESRCH;
    }
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(child.pid), nice) == 0 ? 0 : errno;
}

void ReleaseChild(ChildProcess& child, bool waitForEnd) {
    const std::int64_t pid64 = child.pid;
    const int pidfd = child.pidfd;
    child = ChildProcess();
    if (!IsUsablePid(pid64)) {
        CloseFd(pidfd);
        return;
    }
    const pid_t pid = static_cast<pid_t>(pid64);
    if (waitForEnd) {
        WaitAndReap(pid);
        CloseFd(pidfd);
        return;
    }
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, nullptr, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != 0) {
        CloseFd(pidfd);
        return;
    }
    // Still running: it keeps running, and a waiter reaps it when it ends.
    try {
        std::thread([pid, pidfd] {
            WaitAndReap(pid);
            CloseFd(pidfd);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is left to become a zombie until this process ends.
        CloseFd(pidfd);
    }
}

} // namespace platform
