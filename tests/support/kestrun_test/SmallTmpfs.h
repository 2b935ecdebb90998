#pragma once
// A small memory filesystem mounted on an existing folder, for tests that need a full disk or a
// read-only mount. Mounting needs privileges: a test checks mounted() and skips when it is false.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace kestrun_test {

class SmallTmpfs {
public:
    // `size` is tmpfs's size option, e.g. "64k".
    explicit SmallTmpfs(std::string mountPoint, const std::string& size = "64k")
        : mountPoint_(std::move(mountPoint)) {
        const std::string options = "size=" + size;
        if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Makes the mounted filesystem read-only; false (with error()) when that fails.
    bool remountReadOnly() {
        if (::mount(nullptr, mountPoint_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }
    // Why the mount failed.
    const std::string& error() const { return error_; }

private:
    std::string mountPoint_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace kestrun_test
