#pragma once
// Runs a check in a child process under the unprivileged user "nobody": the tests run as root,
// whom permission bits do not stop.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs_test {

inline constexpr uid_t kNobody = 65534;

// Hands the tree below `root` (and `root` itself) to "nobody", links included.
inline void GiveToNobody(const std::string& root) {
    if (::lchown(root.c_str(), kNobody, kNobody) != 0) {
        std::perror("lchown");
    }
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (::lchown(it->path().c_str(), kNobody, kNobody) != 0) {
            std::perror("lchown");
        }
    }
}

// The child's exit code: 0 when `body` returned 0; a failing body says why on stderr.
inline int RunAsNobody(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            std::perror("setuid");
            ::_exit(99);
        }
        const int result = body();
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return 98;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace fs_test
