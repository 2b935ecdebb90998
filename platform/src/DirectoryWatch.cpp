/*
 * Watches folders through Linux inotify and hands back the names of files that changed. Open
 * creates one non-blocking descriptor, Add registers each folder on it, TakeChanges drains the
 * queued events, and Close releases the descriptor. Add, TakeChanges and Close report
 * bad_file_descriptor until Open has succeeded, and every method clears the error first.
 */
#include <platform/DirectoryWatch.h>

#include <platform/SystemError.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

// Writers either rewrite a file in place (modify, close) or replace it (move in); removal counts
// too. Creation alone is followed by one of these when data arrives.
constexpr std::uint32_t kFileChangeMask =
    IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;

} // namespace

void DirectoryWatch::Open(std::error_code& error) {
    error.clear();
    // A second Open keeps the existing descriptor and its watches, and reports success.
    if (mDescriptor) {
        return;
    }
    // Non-blocking, so TakeChanges can read until the queue is empty instead of waiting for the
    // next event.
    mDescriptor.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!mDescriptor) {
        error = LastSystemError();
    }
}

void DirectoryWatch::Add(const std::string& folder, std::error_code& error) {
    error.clear();
    if (!mDescriptor) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    // IN_ONLYDIR makes a path that is not a directory fail instead of watching a single file.
    if (::inotify_add_watch(mDescriptor.Get(), folder.c_str(), kFileChangeMask | IN_ONLYDIR) < 0) {
        error = LastSystemError();
    }
}

DirectoryChanges DirectoryWatch::TakeChanges(std::error_code& error) {
    error.clear();
    DirectoryChanges changes;
    if (!mDescriptor) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return changes;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // Each read returns only whole events; the loop ends once the queue is empty (EAGAIN) or
        // on a real error.
        const ssize_t count = ::read(mDescriptor.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error = LastSystemError();
            }
            return changes;
        }
        if (count == 0) {
            return changes;
        }
        // Each event is a fixed header followed by header.len bytes of zero-padded name, so a len
        // of 16 moves the offset by the header size plus 16.
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= std::size_t(count);) {
            inotify_event header;
            std::memcpy(&header, buffer + offset, sizeof header);
            const char* name = buffer + offset + sizeof(inotify_event);
            // An overflow means events were dropped, so the names alone are incomplete.
            if ((header.mask & IN_Q_OVERFLOW) != 0) {
                changes.overflowed = true;
            } else if ((header.mask & IN_ISDIR) == 0 && (header.mask & kFileChangeMask) != 0 &&
                       header.len > 0) {
                // strnlen drops the padding zeros; events about subfolders never get here.
                changes.names.emplace_back(name, ::strnlen(name, header.len));
            }
            offset += sizeof(inotify_event) + header.len;
        }
    }
}

void DirectoryWatch::Close(std::error_code& error) {
    error.clear();
    if (!mDescriptor) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    // Linux releases the descriptor even when close reports an error: never retry.
    if (const int code = mDescriptor.Close(); code != 0) {
        error = SystemError(code);
    }
}

} // namespace platform
