/*
 * Moves entries into a trash laid out as a files folder for the entries and an info folder with
 * one .trashinfo file each, recording original path and deletion time. MoveToTrash resolves the
 * entry's folder and uses the home trash when it shares that mount, otherwise a .Trash-<euid>
 * folder at the mount's top, then calls TrashFolder::Put. Put reserves a free name by exclusively
 * creating the info file, then renames the entry in without replacing anything.
 */
#include <platform/KnownFolders.h>
#include <platform/Trash.h>

#include <platform/FileDescriptor.h>
#include <platform/SystemError.h>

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

// Opens (creating it with mode 0700 when missing) the folder `name` below `parentFd`. Strict:
// a link is refused and the folder must belong to the effective user.
int OpenSubFolder(int parentFd, const char* name, bool strict, std::error_code& error) {
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) {
        error = LastSystemError();
        return -1;
    }
    // The owner check runs on the opened descriptor, so it checks exactly the folder that was
    // opened.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (strict ? O_NOFOLLOW : 0);
    UniqueFd fd(::openat(parentFd, name, flags));
    if (fd.Get() < 0) {
        error = LastSystemError();
        return -1;
    }
    if (strict) {
        struct stat info {};
        if (::fstat(fd.Get(), &info) != 0) {
            error = LastSystemError();
            return -1;
        }
        if (info.st_uid != ::geteuid()) {
            error = SystemError(EPERM);
            return -1;
        }
    }
    // The caller owns the returned descriptor; -1 comes with error set.
    return fd.Release();
}

// Creates the folder and its missing parents with mode 0700; an existing folder is fine.
void CreateFolders(const std::string& folder, std::error_code& error) {
    // Creates each prefix before a slash, skipping the root, then the whole path: "/a/b/c" tries
    // "/a", "/a/b", then "/a/b/c" once find returns npos.
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string prefix = folder.substr(0, at);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            error = LastSystemError();
            return;
        }
        if (at == std::string::npos) {
            break;
        }
    }
    // EEXIST is also returned for a file, so the final stat confirms a folder.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        error = LastSystemError();
    } else if (!S_ISDIR(info.st_mode)) {
        error = SystemError(ENOTDIR);
    }
}

// A path ending in '/' gives an empty name, which callers reject.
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

// Later numbers go before the last extension: "a.tar.gz" with 3 gives "a.tar.3.gz", while "notes"
// and ".profile" give "notes.3" and ".profile.3".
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
        error = LastSystemError();
        return {};
    }
    MountKey key;
    key.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    // The returned mask tells whether the mount id was filled in; when not, SameMount falls back
    // to the device.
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

// The Trash folder under the LocalAppData known folder is created with its parents when missing;
// its subfolders are opened without the owner and link checks. Any failure returns an unopened
// TrashFolder with error set.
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
    const UniqueFd trash(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash) {
        error = LastSystemError();
        return {};
    }
    TrashFolder result;
    result.filesFd_.Reset(OpenSubFolder(trash.Get(), "files", false, error));
    if (!error) {
        result.infoFd_.Reset(OpenSubFolder(trash.Get(), "info", false, error));
    }
    if (error) {
        return {};
    }
    result.folder_ = folder;
    return result;
}

// The per-user folder, e.g. ".Trash-1000" for effective user 1000, and both subfolders are opened
// strictly: no final link, owned by the effective user.
TrashFolder TrashFolder::OpenForMount(const std::string& topFolder, std::error_code& error) {
    error.clear();
    const UniqueFd top(::open(topFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) {
        error = LastSystemError();
        return {};
    }
    const std::string name = ".Trash-" + std::to_string(::geteuid());
    const UniqueFd trash(OpenSubFolder(top.Get(), name.c_str(), true, error));
    if (error) {
        return {};
    }
    TrashFolder result;
    result.filesFd_.Reset(OpenSubFolder(trash.Get(), "files", true, error));
    if (!error) {
        result.infoFd_.Reset(OpenSubFolder(trash.Get(), "info", true, error));
    }
    if (error) {
        return {};
    }
    result.folder_ = JoinPath(topFolder, name);
    return result;
}

// lstat only checks that the entry exists without following a final link, so a link itself is
// trashed. The info text is built once and reused for every tried name.
std::string TrashFolder::Put(const std::string& absolutePath, std::error_code& error) {
    error.clear();
    if (!IsOpen()) {
        error = SystemError(EBADF);
        return {};
    }
    const std::string name = BaseName(absolutePath);
    if (absolutePath.empty() || absolutePath[0] != '/' || name.empty() || name == "." ||
        name == "..") {
        error = SystemError(EINVAL);
        return {};
    }
    struct stat entry {};
    if (::lstat(absolutePath.c_str(), &entry) != 0) {
        error = LastSystemError();
        return {};
    }
    const std::string info = "[Trash Info]\nPath=" + EncodeTrashInfoPath(absolutePath) +
                             "\nDeletionDate=" + DeletionDate() + "\n";
    // Tries name, then name.2, name.3 and so on; the returned string is the name chosen inside
    // files.
    for (int number = 1; number <= kMaxNameTries; ++number) {
        const std::string candidate = NameVariant(name, number);
        const std::string infoName = candidate + ".trashinfo";
        // Creating the info file exclusively reserves the name against other trashing
        // processes.
        UniqueFd infoFile(::openat(infoFd_.Get(), infoName.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile) {
            if (errno == EEXIST) {
                continue;
            }
            error = LastSystemError();
            return {};
        }
        // A write error takes precedence over a close error.
        int code = WriteAllBytes(infoFile.Get(), info.data(), info.size());
        if (const int closeCode = infoFile.Close(); code == 0) {
            code = closeCode;
        }
        if (code != 0) {
            error = SystemError(code);
            // Our own info file; the failed write is what is reported.
            (void)::unlinkat(infoFd_.Get(), infoName.c_str(), 0);
            return {};
        }
        // RENAME_NOREPLACE gives EEXIST instead of overwriting; any other failure, such as a move
        // to another file system, is reported.
        if (::renameat2(AT_FDCWD, absolutePath.c_str(), filesFd_.Get(), candidate.c_str(),
                        RENAME_NOREPLACE) == 0) {
            return candidate;
        }
        const int renameError = errno;
        // Our own info file; the failed move is what is reported.
        (void)::unlinkat(infoFd_.Get(), infoName.c_str(), 0);
        if (renameError != EEXIST) {
            error = SystemError(renameError);
            return {};
        }
        // An entry without info file holds the name: try the next one.
    }
    error = SystemError(EEXIST);
    return {};
}

std::string MoveToTrash(const std::string& absolutePath, std::error_code& error) {
    error.clear();
    const std::string name = BaseName(absolutePath);
    if (absolutePath.empty() || absolutePath[0] != '/' || name.empty() || name == "." ||
        name == "..") {
        error = SystemError(EINVAL);
        return {};
    }
    // The physical folder decides the mount and is what the info file records.
    std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(ParentFolder(absolutePath).c_str(), nullptr), &std::free);
    if (!real) {
        error = LastSystemError();
        return {};
    }
    // realpath resolved the folder but not the entry, so a final link is trashed as a link.
    const std::string folder = real.get();
    const std::string entry = JoinPath(folder, name);
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) {
        error = LastSystemError();
        return {};
    }
    const MountKey entryMount = MountOf(folder, error);
    if (error) {
        return {};
    }

    const std::string dataHome = KnownFolderPath(KnownFolder::LocalAppData, error);
    bool home = false;
    if (!error) {
        // The home Trash may not exist yet, so its mount is taken from the nearest existing
        // ancestor; any error here only means the home trash is not used.
        const MountKey homeMount = MountOf(NearestExisting(JoinPath(dataHome, "Trash")), error);
        home = !error && homeMount.SameMount(entryMount);
    }
    error.clear();

    TrashFolder trash;
    if (home) {
        trash = TrashFolder::OpenHome(error);
    } else {
        std::string top = folder;
        // Climbs while the parent is on the same mount: for an entry in /mnt/usb/docs with a mount
        // at /mnt/usb, /mnt/usb matches and /mnt does not, so top is /mnt/usb. An error reading a
        // parent also stops the climb.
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

// Percent-encodes every byte except ASCII letters, digits and /-_.!~*'(), in upper-case hex: a
// space, 0x20, gives '2' from byte >> 4 and '0' from byte & 0xF, so "%20".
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
