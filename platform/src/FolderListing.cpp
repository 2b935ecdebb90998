/*
 * Lists a folder's entries, skipping "." and "..", and tells which of them are folders.
 * DirectoryReader owns a DIR stream opened on a close-on-exec descriptor. Next yields each name
 * with a no-follow status taken relative to the stream's descriptor, and FollowedStatus stats a
 * name with links followed. ListFolder drives both: symlinks and entries with unknown status are
 * asked again with links followed, and any read error empties the result.
 */
#include <platform/FolderListing.h>

#include <platform/SystemError.h>
#include <platform/UniqueFd.h>

#include <dirent.h>
#include <fcntl.h>

namespace platform {

namespace {

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

DirectoryReader::DirectoryReader(const char* path, std::error_code& error) {
    // O_DIRECTORY makes open fail on anything but a folder, so fdopendir only ever receives a
    // directory descriptor.
    UniqueFd fd(RetryAfterSignal([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd) {
        error = LastSystemError();
        return;
    }
    DIR* stream = ::fdopendir(fd.Get());
    if (stream == nullptr) {
        error = LastSystemError();
        return;
    }
    (void)fd.Release(); // owned by the stream now
    stream_ = stream;
    error.clear();
}

DirectoryReader::~DirectoryReader() {
    if (stream_ != nullptr) {
        // Only read from: a failed close loses nothing.
        (void)::closedir(static_cast<DIR*>(stream_));
    }
}

bool DirectoryReader::Next(DirectoryEntryInfo& entry, std::error_code& error) {
    DIR* stream = static_cast<DIR*>(stream_);
    if (stream == nullptr) {
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on error, and only errno tells them apart, so
        // errno is reset before each call.
        errno = 0;
        const dirent* found = ::readdir(stream);
        if (found == nullptr) {
            if (errno != 0) {
                // At a normal end error is left untouched; ListFolder relies on the constructor
                // having cleared it.
                error = LastSystemError();
            }
            return false;
        }
        if (IsDotOrDotDot(found->d_name)) {
            continue;
        }
        entry.name.assign(found->d_name);
        // An entry gone since the read is not `known`: asked again by path later, which reports
        // it missing.
        std::error_code ignored;
        entry.linkStat =
            QueryStatusAt(::dirfd(stream), found->d_name, LinkPolicy::noFollow, ignored);
        return true;
    }
}

FileStatus DirectoryReader::FollowedStatus(const std::string& name, std::error_code& error) const {
    if (stream_ == nullptr) {
        error = SystemError(EBADF);
        return {};
    }
    return QueryStatusAt(::dirfd(static_cast<DIR*>(stream_)), name.c_str(), LinkPolicy::follow,
                         error);
}

std::vector<FolderEntry> ListFolder(const std::string& folder, std::error_code& error) {
    std::vector<FolderEntry> entries;
    DirectoryReader reader(folder.c_str(), error);
    if (error) {
        return entries;
    }
    DirectoryEntryInfo entry;
    while (reader.Next(entry, error)) {
        bool isFolder = entry.linkStat.IsDirectory();
        if (entry.linkStat.IsSymlink() || !entry.linkStat.known) {
            std::error_code ignored; // a dangling link or a vanished entry is no folder
            isFolder = reader.FollowedStatus(entry.name, ignored).IsDirectory();
        }
        entries.push_back(FolderEntry{entry.name, isFolder});
    }
    if (error) {
        // A partial listing is never returned: on a read error the caller gets an empty vector
        // together with the error.
        entries.clear();
    }
    return entries;
}

} // namespace platform
