/*
 * Looks up the name of the process's effective user in the password database; an empty or missing
 * name gives empty.
 */
#include <platform/UserName.h>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::optional<std::string> CurrentUserName() {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int result = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small: it doubles (from 1024 without a sysconf hint)
        // until it is at least 1 MiB, after which ERANGE gives empty.
        if (result == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result != 0 || found == nullptr || found->pw_name == nullptr ||
            found->pw_name[0] == '\0') {
            return std::nullopt;
        }
        return std::string(found->pw_name);
    }
}

} // namespace platform
