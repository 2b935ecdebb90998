/*
 * Runs file and folder operations on paths: creating folders, copying, renaming, removing and
 * touching entries. Every public operation except copy and touch first offers the call to a
 * detail::vfs_dispatch_* function; when that reports it handled the path, its result is returned
 * and the platform layer is not reached. copy decides by the source's own status: links are copied
 * as links, regular files go through copy_file, and folders go through CopyFolderContents, which
 * calls copy again for each entry. Failures are reported through the std::error_code argument, and
 * callers check it after each step.
 */
#include <kestrun/filesystem/Operations.h>

#include <kestrun/filesystem/DirectoryIterator.h>
#include <kestrun/filesystem/File.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include <kestrun/assert.h>

#include <platform/FileEntry.h>
#include <platform/FileOps.h>

#include <chrono>

namespace kestrun::filesystem {

namespace {

// Default filter for the copy overloads that take none, so every entry passes.
bool AcceptEverything(const path&) {
    return true;
}

// Creates the target folder when it is missing, using the source folder as its template, and
// notifies once for that creation. It then copies the entries one level at a time and stops at the
// first error, leaving it in code.
void CopyFolderContents(const path& from, const path& to, copy_options options,
                        const copy_filter& filter, const copy_notification& notification,
                        std::error_code& code) {
    const file_status target = status(to, code);
    // A target that already exists is kept as it is. The status error that reports a missing
    // target is cleared on the next step, so it never reaches the caller.
    if (target.type() == file_type::none || target.type() == file_type::not_found) {
        create_directory(to, from, code);
        if (code) {
            return;
        }
        if (notification) {
            notification(from, to);
        }
    }
    code.clear();
    directory_iterator it(from, code);
    // Iteration stops as soon as opening or advancing the iterator fails, so code still holds that
    // error on return.
    for (const directory_iterator end; !code && !(it == end); it.increment(code)) {
        const file_status s = it->status(code);
        // An entry that has vanished since it was listed is let through here. The copy call that
        // follows then reports it as no_such_file_or_directory.
        if (code && s.type() != file_type::not_found) {
            return;
        }
        code.clear();
        const path entryPath = it->path();
        // Without recursive, subfolders are skipped outright and are not even created. The files
        // directly inside the folder are still copied.
        if (!is_directory(s) || (options & copy_options::recursive) != 0) {
            copy(entryPath, to / entryPath.filename(), options, filter, notification, code);
            if (code) {
                return;
            }
        }
    }
}

} // namespace

bool create_directory(const path& p, std::error_code& code) {
    return create_directory(p, path(), code);
}

// Returns true only when this call created the folder. A failure on a path that turns out to be a
// folder already gives false with no error. Any other failure keeps the platform's error.
bool create_directory(const path& p, const path& templateFolder, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_create_directory(p, templateFolder, code)) {
        return *handled;
    }
    // An empty template is passed as null, so the platform is given no folder to take settings
    // from.
    platform::CreateFolder(p.c_str(), templateFolder.empty() ? nullptr : templateFolder.c_str(),
                           code);
    if (!code) {
        return true;
    }
    // The platform's error is saved first because the status call below overwrites code.
    const std::error_code failure = code;
    if (is_directory(status(p, code))) {
        code.clear();
    } else {
        code = failure;
    }
    return false;
}

namespace {

// One folder; an existing folder is no error (and false).
bool CreateFolder(const path& p, std::error_code& code) {
    platform::CreateFolder(p.c_str(), nullptr, code);
    if (!code) {
        return true;
    }
    std::error_code ignored;
    // The status error goes to a throwaway code, so a failed check keeps the creation error in
    // code.
    if (is_directory(status(p, ignored))) {
        code.clear();
    }
    return false;
}

// The folder and the missing folders above it, from the top down. A trailing "." or ".." names
// the folder above it.
bool CreateFolders(const path& p, std::error_code& code) {
    // This also ends the recursion on a bare ".": its parent is empty, so it fails with
    // invalid_argument.
    if (p.empty()) {
        code = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (p.boost_path().filename_is_dot() || p.boost_path().filename_is_dot_dot()) {
        return CreateFolders(p.parent_path(), code);
    }
    std::error_code local;
    const file_status own = status(p, local);
    if (is_directory(own)) {
        code.clear();
        return false;
    }
    // A type of none means the status call itself failed, and that error is returned. A missing
    // path, or one of another type, goes on to creation.
    if (own.type() == file_type::none) {
        code = local;
        return false;
    }
    const path parent = p.parent_path();
    if (!parent.empty()) {
        const file_status above = status(parent, local);
        // Missing ancestors are created first, and only their error matters here. An ancestor that
        // exists already returns false with no error.
        if (above.type() == file_type::not_found) {
            CreateFolders(parent, local);
            if (local) {
                code = local;
                return false;
            }
        } else if (above.type() == file_type::none) {
            code = local;
            return false;
        }
    }
    // Example: for "/a/b/c" with only "/a" present, the call recurses to "/a/b". That call finds
    // "/a" is a folder and creates "/a/b", and "/a/b/c" is then created here, returning true.
    return CreateFolder(p, code);
}

} // namespace

bool create_directories(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_create_directories(p, code)) {
        return *handled;
    }
    return CreateFolders(p, code);
}

bool copy_file(const path& from, const path& to, copy_options options, std::error_code& code) {
    // skip_existing and update_existing are not supported here, and the assertion rejects them.
    KESTRUN_ASSERT(!((options & copy_options::skip_existing) != 0 ||
                     (options & copy_options::update_existing) != 0));
    if (auto handled = detail::vfs_dispatch_copy_file(from, to, options, code)) {
        return *handled;
    }
    // Of the options left, only overwrite_existing means anything to a file copy. Boost's own
    // copy fails across file systems where the kernel refuses its copy call.
    platform::CopyFileContents(from.c_str(), to.c_str(),
                               (options & copy_options::overwrite_existing) != 0, code);
    // Success depends only on whether the platform copy set an error.
    return !code;
}

void copy_symlink(const path& from, const path& to, std::error_code& code) {
    if (detail::vfs_dispatch_copy_symlink(from, to, code)) {
        return;
    }
    // The link's own target text is copied rather than the file it points to. A relative target
    // therefore resolves from the new link's location.
    const std::string target = platform::ReadSymbolicLink(from.c_str(), code);
    if (code) {
        return;
    }
    platform::CreateSymbolicLink(target.c_str(), to.c_str(), code);
}

void copy(const path& from, const path& to, std::error_code& code) {
    copy(from, to, copy_options::none, code);
}

void copy(const path& from, const path& to, copy_options options, std::error_code& code) {
    copy(from, to, options, copy_filter(&AcceptEverything), code);
}

void copy(const path& from, const path& to, copy_options options, const copy_filter& filter,
          std::error_code& code) {
    copy(from, to, options, filter, copy_notification(), code);
}

void copy(const path& from, const path& to, copy_options options, const copy_filter& filter,
          const copy_notification& notification, std::error_code& code) {
    // The asserted options are not supported; links are always recreated as links.
    KESTRUN_ASSERT(!((options & copy_options::skip_existing) != 0 ||
                     (options & copy_options::update_existing) != 0 ||
                     (options & copy_options::copy_symlinks) != 0 ||
                     (options & copy_options::skip_symlinks) != 0 ||
                     (options & copy_options::create_symlinks) != 0 ||
                     (options & copy_options::create_hard_links) != 0));
    const bool directoriesOnly = (options & copy_options::directories_only) != 0;
    // symlink_status is used so that a link at the source is copied rather than followed.
    const file_status s = symlink_status(from, code);
    if (is_symlink(s)) {
        // directories_only skips links and files. A false filter result skips a link or file, and
        // on a folder it skips the whole subtree.
        if (directoriesOnly || !filter(from)) {
            return;
        }
        copy_symlink(from, to, code);
        if (!code && notification) {
            notification(from, to);
        }
        return;
    }
    if (is_directory(s)) {
        if (filter(from)) {
            CopyFolderContents(from, to, options, filter, notification, code);
        }
        return;
    }
    // A missing source gives no_such_file_or_directory. Any other entry type, or a failed status
    // call, gives not_supported.
    if (!is_regular_file(s)) {
        code = std::make_error_code(s.type() == file_type::not_found
                                        ? std::errc::no_such_file_or_directory
                                        : std::errc::not_supported);
        return;
    }
    if (directoriesOnly || !filter(from)) {
        return;
    }
    // A missing destination is expected, and its not_found error is cleared below. Any other
    // status error aborts the copy.
    const file_status t = symlink_status(to, code);
    if (code && t.type() != file_type::not_found) {
        return;
    }
    code.clear();
    // Copying a file onto an existing folder puts it inside that folder. Example: from "/x/a.txt"
    // to the folder "/y" writes "/y/a.txt". A link to a folder at the destination is not treated
    // as a folder, because symlink_status does not follow it.
    const path target = is_directory(t) ? to / from.filename() : to;
    copy_file(from, target, options, code);
    // The notification receives the path actually written, not the requested destination.
    if (!code && notification) {
        notification(from, target);
    }
}

void rename(const path& from, const path& to, std::error_code& code) {
    if (detail::vfs_dispatch_rename(from, to, code)) {
        return;
    }
    platform::RenameEntry(from.c_str(), to.c_str(), code);
}

// Virtual paths share the rename dispatcher. Only platform paths get the no-replace call.
void rename_no_replace(const path& from, const path& to, std::error_code& code) {
    if (detail::vfs_dispatch_rename(from, to, code)) {
        return;
    }
    platform::RenameEntryNoReplace(from.c_str(), to.c_str(), code);
}

bool remove(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_remove(p, code)) {
        return *handled;
    }
    return platform::RemoveEntry(p.c_str(), code);
}

// Returns the number of removed entries reported by the dispatcher or by remove_all_real.
std::uint64_t remove_all(const path& p, std::error_code& code) {
    if (auto handled = detail::vfs_dispatch_remove_all(p, code)) {
        return *handled;
    }
    return detail::remove_all_real(p, code);
}

// A missing path becomes a new file through create. An existing entry gets its last-write time set
// to now. Any other status error is returned without a change.
void touch(const path& p, std::error_code& code) {
    const file_status s = status(p, code);
    if (s.type() == file_type::not_found) {
        create(File(p), code);
        return;
    }
    if (code) {
        return;
    }
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const file_time_type now =
        std::chrono::duration_cast<
            std::chrono::duration<file_time_type, std::ratio<1, 10'000'000>>>(sinceEpoch)
            .count();
    last_write_time(p, now, code);
}

} // namespace kestrun::filesystem
