#pragma once
// Whole-file access by path, on the real filesystem or in a mounted virtual filesystem. The
// operations below always leave the file closed again.

#include <kestrun/filesystem/Path.h>
#include <kestrun/filesystem/detail/FileImpl.h>

#include <fstream>
#include <ios>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

namespace kestrun::filesystem {

class File {
public:
    // The implementation comes from the filesystem mounted under the path's virtual root name,
    // else it is a RealFileImpl. A virtual root with nothing mounted gives no implementation:
    // every operation then reports std::errc::no_such_device.
    explicit File(path p);

    // Opens the file at its own path.
    std::iostream& open(std::ios_base::openmode mode, std::error_code& code);
    bool isOpen();
    void close(std::error_code& code);

    const path& getPath() const noexcept { return path_; }
    bool hasImpl() const noexcept { return impl_ != nullptr; }

private:
    std::shared_ptr<detail::IFileImpl> impl_;
    path path_;
};

// Creates the file, or truncates an existing one. The code holds the open error, else the
// close result.
void create(File file, std::error_code& code);

// Reads the whole file into `out` (left empty when the file cannot be opened).
void read_file(File file, std::error_code& code, std::string& out);
// The same; throws filesystem_error "Failed opening/closing file" when opening or closing
// failed.
void read_file(File file, std::string& out);
std::string read_file(const path& p);

// A file of the real filesystem, over a standard file stream.
class RealFileImpl : public detail::IFileImpl {
public:
    RealFileImpl() = default;
    ~RealFileImpl() override;

    // Opening an open file is an assertion failure. A failed open gives io_error.
    std::iostream& open(const path& p, std::ios_base::openmode mode,
                        std::error_code& code) override;
    bool isOpen() override { return open_; }
    // Closing a closed file gives bad_file_descriptor; a failed flush or close io_error.
    void close(std::error_code& code) override;

private:
    bool open_ = false;
    std::fstream stream_;
};

} // namespace kestrun::filesystem
