/*
 * Creates folders, copies file contents and renames entries. RenameEntry renames in place; when
 * the target lies on another file system (EXDEV), it falls back to CopyAcross. CopyAcross builds a
 * complete copy under a temporary name beside the target, renames it over the target, and only
 * then removes the source. Folders never overwrite anything, because they go through
 * RenameEntryNoReplace. CopyContents serves both copy paths, trying copy_file_range before a plain
 * read/write loop.
 */
#include <platform/FileOps.h>

#include <platform/FileDescriptor.h>
#include <platform/SystemError.h>
#include <platform/UniqueFd.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// RENAME_NOREPLACE makes the kernel refuse an existing target with EEXIST. Without the syscall
// number this reports ENOSYS, so the caller takes its fallback.
int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    return static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool CopyContents(int in, int out) {
    for (;;) {
        // Null offsets move both descriptors' own positions, so the read/write loop below carries
        // on where this one stopped. A return of 0 means the end of the input.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0) {
            return true;
        }
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            break; // not offered between these file systems: copy by hand
        }
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read == 0) {
            return true;
        }
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (const int code = WriteAllBytes(out, buffer.data(), static_cast<std::size_t>(read));
            code != 0) {
            errno = code;
            return false;
        }
    }
}

// A name next to `to` that did not exist; the entry is made by `make` (which fails with
// EEXIST when the name is taken).
template <typename Make>
std::string MakeTemporaryNextTo(const std::string& to, Make&& make, std::error_code& error) {
    // Tries up to 100 names: for a target "/d/f" in process 4321 the first is
    // "/d/f.move-4321-0.tmp", then "-1" and so on. A failure other than EEXIST stops at once, and
    // 100 taken names end in EEXIST.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".move-%ld-%u.tmp", static_cast<long>(::getpid()),
                      attempt);
        std::string candidate = to + suffix;
        if (make(candidate)) {
            error.clear();
            return candidate;
        }
        if (errno != EEXIST) {
            error = LastSystemError();
            return {};
        }
    }
    error = SystemError(EEXIST);
    return {};
}

// Copies the file or link `from` (described by `info`) to a new entry next to `to` and renames
// it over `to`.
void CopyAcross(const char* from, const struct stat& info, const char* to, std::error_code& error) {
    struct stat target {};
    // A file or link cannot replace a folder by rename, so that case ends with EISDIR before any
    // copy is made.
    if (::lstat(to, &target) == 0 && S_ISDIR(target.st_mode)) {
        error = SystemError(EISDIR);
        return;
    }
    std::string temporary;
    if (S_ISLNK(info.st_mode)) {
        // One byte beyond the size lstat gave: a target that fills the buffer has grown since, so
        // it is reported as EIO instead of a cut link.
        std::vector<char> text(static_cast<std::size_t>(info.st_size) + 1);
        const ssize_t length = ::readlink(from, text.data(), text.size());
        if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
            error = length < 0 ? LastSystemError() : SystemError(EIO);
            return;
        }
        text[static_cast<std::size_t>(length)] = '\0';
        temporary = MakeTemporaryNextTo(
            to, [&](const std::string& name) { return ::symlink(text.data(), name.c_str()) == 0; },
            error);
        if (error) {
            return;
        }
    } else if (S_ISREG(info.st_mode)) {
        const UniqueFd in(
            RetryAfterSignal([&] { return ::open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
        if (!in) {
            error = LastSystemError();
            return;
        }
        UniqueFd out;
        temporary = MakeTemporaryNextTo(
            to,
            [&](const std::string& name) {
                // 0600 keeps the half-written copy private until the source's mode is applied.
                out.Reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 0600));
                return out.IsValid();
            },
            error);
        if (error) {
            return;
        }
        // The copy gets the source's access and modification times, and is flushed before it is
        // renamed over the target.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        bool ok = CopyContents(in.Get(), out.Get()) &&
                  ::fchmod(out.Get(), info.st_mode & 07777) == 0 &&
                  ::futimens(out.Get(), times) == 0 && ::fsync(out.Get()) == 0;
        if (!ok) {
            error = LastSystemError();
        }
        // A close failure counts only when every step before it succeeded, so the first error is
        // kept.
        if (const int code = out.Close(); code != 0 && ok) {
            error = SystemError(code);
            ok = false;
        }
        if (!ok) {
            // Only our own temporary copy; the error that stopped the copy is what is reported.
            (void)::unlink(temporary.c_str());
            return;
        }
    } else {
        // Folders, devices, pipes and sockets are not carried across file systems here.
        error = SystemError(EXDEV);
        return;
    }
    if (::rename(temporary.c_str(), to) != 0) {
        error = LastSystemError();
        // Only our own temporary copy; the failed rename is what is reported.
        (void)::unlink(temporary.c_str());
        return;
    }
    // The target is complete; a source that cannot be removed leaves two copies, reported.
    if (::unlink(from) != 0) {
        error = LastSystemError();
        return;
    }
    error.clear();
}

} // namespace

void CreateFolder(const char* path, const char* templateFolder, std::error_code& error) {
    if (templateFolder == nullptr) {
        // Without a template the usual 0777 applies, reduced by the umask.
        if (::mkdir(path, 0777) != 0) {
            error = LastSystemError();
            return;
        }
        error.clear();
        return;
    }
    struct stat model {};
    if (::stat(templateFolder, &model) != 0) {
        error = LastSystemError();
        return;
    }
    // The folder is made private first, then given the template's permission bits plus full owner
    // access. O_NOFOLLOW refuses a link put in its place meanwhile.
    if (::mkdir(path, 0700) != 0) {
        error = LastSystemError();
        return;
    }
    const UniqueFd fd(RetryAfterSignal(
        [&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd || ::fchmod(fd.Get(), (model.st_mode & 07777) | S_IRWXU) != 0) {
        error = LastSystemError();
    } else {
        error.clear();
    }
}

void CopyFileContents(const char* from, const char* to, bool overwrite, std::error_code& error) {
    const UniqueFd in(RetryAfterSignal([&] { return ::open(from, O_RDONLY | O_CLOEXEC); }));
    if (!in) {
        error = LastSystemError();
        return;
    }
    struct stat info {};
    if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISREG(info.st_mode) ? LastSystemError() : SystemError(EINVAL);
        return;
    }
    // Truncating the target must never empty the source itself.
    struct stat existing {};
    // stat follows links, so a link or hard link to the source also counts as the same file.
    if (::stat(to, &existing) == 0 && existing.st_dev == info.st_dev &&
        existing.st_ino == info.st_ino) {
        error = SystemError(overwrite ? EINVAL : EEXIST);
        return;
    }
    // Without overwrite, O_EXCL makes an existing target fail with EEXIST. The open mode is
    // filtered by the umask; the fchmod after the copy sets the exact bits.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    UniqueFd out(RetryAfterSignal([&] { return ::open(to, flags, info.st_mode & 07777); }));
    if (!out) {
        error = LastSystemError();
        return;
    }
    bool ok = CopyContents(in.Get(), out.Get()) && ::fchmod(out.Get(), info.st_mode & 07777) == 0;
    if (!ok) {
        error = LastSystemError();
    }
    if (const int code = out.Close(); code != 0 && ok) {
        error = SystemError(code);
        ok = false;
    }
    if (ok) {
        error.clear();
    }
}

void RenameEntryNoReplace(const char* from, const char* to, std::error_code& error) {
    if (RenameNoReplace(from, to) == 0) {
        error.clear();
        return;
    }
    // File systems without RENAME_NOREPLACE: check, then rename.
    if (errno == EINVAL || errno == ENOSYS) {
        struct stat existing {};
        if (::lstat(to, &existing) == 0) {
            error = SystemError(EEXIST);
            return;
        }
        if (::rename(from, to) == 0) {
            error.clear();
            return;
        }
    }
    error = LastSystemError();
}

void RenameEntry(const char* from, const char* to, std::error_code& error) {
    struct stat info {};
    if (::lstat(from, &info) != 0) {
        error = LastSystemError();
        return;
    }
    // Folders never replace an existing entry. Other entries use rename, which replaces the
    // target, and cross file systems by copying.
    if (S_ISDIR(info.st_mode)) {
        RenameEntryNoReplace(from, to, error);
        return;
    }
    if (::rename(from, to) == 0) {
        error.clear();
        return;
    }
    if (errno != EXDEV) {
        error = LastSystemError();
        return;
    }
    CopyAcross(from, info, to, error);
}

} // namespace platform
