/*
 * Gives File objects a stream that reads or writes a file on the host or in a virtual filesystem,
 * and builds whole-file helpers on top. The File constructor asks the virtual filesystem
 * dispatcher for an implementation of its path and falls back to RealFileImpl, which wraps a file
 * stream buffer. open, isOpen and close forward to that implementation, and a File without one
 * fails with no_such_device. read_file and create open the file, do their work and close it again
 * through a guard, with the close's outcome written into the same error code.
 */
#include <kestrun/filesystem/File.h>

#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/VirtualFilesystem.h>

#include <kestrun/assert.h>

#include <core/TFunctionGuard.h>

#include <platform/FileStatus.h>

#include <sstream>
#include <utility>

namespace kestrun::filesystem {

namespace {

std::error_code NoDevice() {
    return std::make_error_code(std::errc::no_such_device);
}

// What a File without implementation hands out: a stream with no buffer, so every use fails.
// One per thread, as failing operations still write the stream's state.
std::iostream& NullStream() {
    thread_local std::iostream stream(nullptr);
    return stream;
}

void ReadWhole(File& file, std::error_code& code, std::string& out) {
    // The guard closes a file left open, and that close writes its result into code, so a failed
    // close is reported as the function's error.
    TFunctionGuard closer([&] {
        if (file.isOpen()) {
            file.close(code);
        }
    });
    std::iostream& stream = file.open(std::ios_base::in, code);
    if (!code) {
        std::ostringstream text;
        // Streams the whole buffer into the string; out is assigned only after a successful open
        // and keeps its old value otherwise.
        text << stream.rdbuf();
        out = std::move(text).str();
    }
}

} // namespace

File::File(path p) : path_(std::move(p)) {
    // A virtual filesystem that claims the path supplies the implementation; every other path goes
    // to the host.
    if (auto handled = detail::vfs_dispatch_open_file(path_)) {
        impl_ = std::move(*handled);
    } else {
        impl_ = std::make_shared<RealFileImpl>();
    }
}

std::iostream& File::open(std::ios_base::openmode mode, std::error_code& code) {
    if (!impl_) {
        code = NoDevice();
        return NullStream();
    }
    return impl_->open(path_, mode, code);
}

bool File::isOpen() {
    return impl_ && impl_->isOpen();
}

void File::close(std::error_code& code) {
    if (!impl_) {
        code = NoDevice();
        return;
    }
    impl_->close(code);
}

// Opens for output and closes again: a failed open leaves its error in code, otherwise the close's
// result does.
void create(File file, std::error_code& code) {
    TFunctionGuard closer([&] {
        if (file.isOpen()) {
            file.close(code);
        }
    });
    file.open(std::ios_base::out, code);
}

void read_file(File file, std::error_code& code, std::string& out) {
    ReadWhole(file, code, out);
}

void read_file(File file, std::string& out) {
    std::error_code code;
    ReadWhole(file, code, out);
    if (code) {
        // The exception names the file's path as well as the error.
        throw filesystem_error("Failed opening/closing file", file.getPath(), code);
    }
}

std::string read_file(const path& p) {
    std::string out;
    // Throws filesystem_error on any open or close failure.
    read_file(File(p), out);
    return out;
}

RealFileImpl::~RealFileImpl() {
    // Only a buffer this object opened is closed; the destructor cannot report the result.
    if (open_) {
        stream_.rdbuf()->close();
    }
}

std::iostream& RealFileImpl::open(const path& p, std::ios_base::openmode mode,
                                  std::error_code& code) {
    // A second open while open is a precondition breach.
    KESTRUN_ASSERT(!isOpen());
    if (stream_.rdbuf()->open(p.c_str(), mode) != nullptr) {
        // Clears fail bits left by an earlier failed open or close, so the check below sees only
        // this open.
        stream_.clear();
        // This host opens a folder for reading and then fails every read, which would read as
        // an empty file; refuse it at the open, as a folder cannot be opened as a file.
        std::error_code ignored;
        if (platform::QueryStatus(p.c_str(), platform::LinkPolicy::follow, ignored).IsDirectory()) {
            stream_.rdbuf()->close();
            stream_.setstate(std::ios_base::failbit);
        }
    } else {
        stream_.setstate(std::ios_base::failbit);
    }
    if (stream_.fail()) {
        code = std::make_error_code(std::errc::io_error);
    } else {
        // open_ is set only on success, so a close after a failed open reports
        // bad_file_descriptor.
        open_ = true;
        code.clear();
    }
    return stream_;
}

void RealFileImpl::close(std::error_code& code) {
    if (!open_) {
        code = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    // Earlier read or write failures are forgotten; only the close itself decides the result.
    stream_.clear();
    if (stream_.rdbuf()->close() == nullptr) {
        stream_.setstate(std::ios_base::failbit);
    }
    if (stream_.fail()) {
        code = std::make_error_code(std::errc::io_error);
    } else {
        code.clear();
    }
    // The file counts as closed even when closing failed.
    open_ = false;
}

} // namespace kestrun::filesystem
