/*
 * Opens a trace file as a stdio stream: created when missing, appended to or truncated as asked,
 * and passed to fdopen in the matching mode.
 */
#include <platform/TraceFile.h>

#include <platform/FileDescriptor.h>
#include <platform/SystemError.h>

namespace platform {

std::FILE* OpenTraceFile(const char* path, bool append, std::error_code& error) {
    RegularFileOptions options;
    options.access = FileAccess::writeOnly;
    options.disposition = CreationDisposition::openOrCreate;
    options.append = append;
    options.truncate = !append;
    UniqueFd fd = OpenRegularFile(path, options, error);
    if (!fd) {
        return nullptr;
    }
    // If fdopen fails, fd still owns the descriptor; on success the stream holds it and fclose
    // closes it.
    std::FILE* file = ::fdopen(fd.Get(), append ? "a" : "w");
    if (file == nullptr) {
        error = LastSystemError();
        return nullptr;
    }
    (void)fd.Release(); // owned by the stream now
    error.clear();
    return file;
}

} // namespace platform
