#include <platform/KnownFolders.h>
#include <platform/Trash.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Plenty for any real clash; a bound keeps a full trash from making the move run for ever.
constexpr int kMaxNameTries = 10000;

std::error_code LastError() {
    return {errno, std::system_category()};
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens (creating it with mode 0700 when missing) the folder `name` below `parentFd`. Strict:
// a link is refused and the folder must belong to the effective user.
int OpenSubFolder(int parentFd, const char* name, bool strict, std::error_code& error) {
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) {
        error = LastError();
        return -1;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (strict ? O_NOFOLLOW : 0);
    Fd fd(::openat(parentFd, name, flags));
    if (fd.get() < 0) {
        error = LastError();
        return -1;
    }
    if (strict) {
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) {
            error = LastError();
            return -1;
        }
        if (info.st_uid != ::geteuid()) {
            error.assign(EPERM, std::system_category());
            return -1;
        }
    }
    return fd.release();
}

// Creates the folder and its missing parents with mode 0700; an existing folder is fine.
void CreateFolders(const std::string& folder, std::error_code& error) {
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string prefix = folder.substr(0, at);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            error = LastError();
            return;
        }
        if (at == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        error = LastError();
    } else if (!S_ISDIR(info.st_mode)) {
        error.assign(ENOTDIR, std::system_category());
    }
}

std::string BaseName(const std::string& p) {
    const std::size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/".
std::string ParentFolder(const std::string& p) {
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string NameVariant(const std::string& name, int number) {
    if (number == 1) {
        return name;
    }
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        return name + "." + std::to_string(number);
    }
    return name.substr(0, dot) + "." + std::to_string(number) + name.substr(dot);
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Which mount a folder belongs to: the mount id where the kernel reports it (bind mounts of
// one device are different mounts, and a rename between them fails), else the device.
struct MountKey {
    dev_t device = 0;
    std::uint64_t mountId = 0;
    bool hasMountId = false;

    bool SameMount(const MountKey& other) const {
        if (hasMountId && other.hasMountId) {
            return mountId == other.mountId;
        }
        return device == other.device;
    }
};

MountKey MountOf(const std::string& p, std::error_code& error) {
    struct statx info {};
    if (::statx(AT_FDCWD, p.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_MNT_ID,
                &info) != 0) {
        error = LastError();
        return {};
    }
    MountKey key;
    key.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    key.hasMountId = (info.stx_mask & STATX_MNT_ID) != 0;
    key.mountId = info.stx_mnt_id;
    return key;
}

// The nearest folder at or above `p` that exists.
std::string NearestExisting(std::string p) {
    struct stat info {};
    while (p != "/" && ::stat(p.c_str(), &info) != 0) {
        p = ParentFolder(p);
    }
    return p;
}

} // namespace

TrashFolder::~TrashFolder() {
    Close();
}

TrashFolder::TrashFolder(TrashFolder&& other) noexcept
    : folder_(std::move(other.folder_)), filesFd_(std::exchange(other.filesFd_, -1)),
      infoFd_(std::exchange(other.infoFd_, -1)) {}

TrashFolder& TrashFolder::operator=(TrashFolder&& other) noexcept {
    if (this != &other) {
        Close();
        folder_ = std::move(other.folder_);
        filesFd_ = std::exchange(other.filesFd_, -1);
        infoFd_ = std::exchange(other.infoFd_, -1);
    }
    return *this;
}

void TrashFolder::Close() {
    if (filesFd_ >= 0) {
        ::close(std::exchange(filesFd_, -1));
    }
    if (infoFd_ >= 0) {
        ::close(std::exchange(infoFd_, -1));
    }
}

TrashFolder TrashFolder::OpenHome(std::error_code& error) {
    error.clear();
    const std::string dataHome = KnownFolderPath(KnownFolder::LocalAppData, error);
    if (error) {
        return {};
    }
    const std::string folder = JoinPath(dataHome, "Trash");
    CreateFolders(folder, error);
    if (error) {
        return {};
    }
    Fd trash(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (trash.get() < 0) {
        error = LastError();
        return {};
    }
    TrashFolder result;
    result.filesFd_ = OpenSubFolder(trash.get(), "files", false, error);
    if (!error) {
        result.infoFd_ = OpenSubFolder(trash.get(), "info", false, error);
    }
    if (error) {
        return {};
    }
    result.folder_ = folder;
    return result;
}

TrashFolder TrashFolder::OpenForMount(const std::string& topFolder, std::error_code& error) {
    error.clear();
    Fd top(::open(topFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0) {
        error = LastError();
        return {};
    }
    const std::string name = ".Trash-" + std::to_string(::geteuid());
    Fd trash(OpenSubFolder(top.get(), name.c_str(), true, error));
    if (error) {
        return {};
    }
    TrashFolder result;
    result.filesFd_ = OpenSubFolder(trash.get(), "files", true, error);
    if (!error) {
        result.infoFd_ = OpenSubFolder(trash.get(), "info", true, error);
    }
    if (error) {
        return {};
    }
    result.folder_ = JoinPath(topFolder, name);
    return result;
}

std::string TrashFolder::Put(const std::string& absolutePath, std::error_code& error) {
    error.clear();
    if (!IsOpen()) {
        error.assign(EBADF, std::system_category());
        return {};
    }
    const std::string name = BaseName(absolutePath);
    if (absolutePath.empty() || absolutePath[0] != '/' || name.empty() || name == "." ||
        name == "..") {
        error.assign(EINVAL, std::system_category());
        return {};
    }
    struct stat entry {};
    if (::lstat(absolutePath.c_str(), &entry) != 0) {
        error = LastError();
        return {};
    }
    const std::string info = "[Trash Info]\nPath=" + EncodeTrashInfoPath(absolutePath) +
                             "\nDeletionDate=" + DeletionDate() + "\n";
    for (int number = 1; number <= kMaxNameTries; ++number) {
        const std::string candidate = NameVariant(name, number);
        const std::string infoName = candidate + ".trashinfo";
        // Creating the info file exclusively reserves the name against other trashing
        // processes.
        Fd infoFile(::openat(infoFd_, infoName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (infoFile.get() < 0) {
            if (errno == EEXIST) {
                continue;
            }
            error = LastError();
            return {};
        }
        if (!WriteAll(infoFile.get(), info) || ::close(infoFile.release()) != 0) {
            error = LastError();
            ::unlinkat(infoFd_, infoName.c_str(), 0);
            return {};
        }
        if (::renameat2(AT_FDCWD, absolutePath.c_str(), filesFd_, candidate.c_str(),
                        RENAME_NOREPLACE) == 0) {
            return candidate;
        }
        const int renameError = errno;
        ::unlinkat(infoFd_, infoName.c_str(), 0);
        if (renameError != EEXIST) {
            error.assign(renameError, std::system_category());
            return {};
        }
        // An entry without info file holds the name: try the next one.
    }
    error.assign(EEXIST, std::system_category());
    return {};
}

std::string MoveToTrash(const std::string& absolutePath, std::error_code& error) {
    error.clear();
    const std::string name = BaseName(absolutePath);
    if (absolutePath.empty() || absolutePath[0] != '/' || name.empty() || name == "." ||
        name == "..") {
        error.assign(EINVAL, std::system_category());
        return {};
    }
    // The physical folder decides the mount and is what the info file records.
    std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(ParentFolder(absolutePath).c_str(), nullptr), &std::free);
    if (!real) {
        error = LastError();
        return {};
    }
    const std::string folder = real.get();
    const std::string entry = JoinPath(folder, name);
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) {
        error = LastError();
        return {};
    }
    const MountKey entryMount = MountOf(folder, error);
    if (error) {
        return {};
    }

    const std::string dataHome = KnownFolderPath(KnownFolder::LocalAppData, error);
    bool home = false;
    if (!error) {
        const MountKey homeMount = MountOf(NearestExisting(JoinPath(dataHome, "Trash")), error);
        home = !error && homeMount.SameMount(entryMount);
    }
    error.clear();

    TrashFolder trash;
    if (home) {
        trash = TrashFolder::OpenHome(error);
    } else {
        std::string top = folder;
        while (top != "/") {
            const std::string up = ParentFolder(top);
            std::error_code upError;
            if (!MountOf(up, upError).SameMount(entryMount) || upError) {
                break;
            }
            top = up;
        }
        trash = TrashFolder::OpenForMount(top, error);
    }
    if (error) {
        return {};
    }
    const std::string given = trash.Put(entry, error);
    if (error) {
        return {};
    }
    return JoinPath(JoinPath(trash.Folder(), "files"), given);
}

std::string EncodeTrashInfoPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' ||
                          byte == '_' || byte == '.' || byte == '!' || byte == '~' || byte == '*' ||
                          byte == '\'' || byte == '(' || byte == ')';
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

} // namespace platform
