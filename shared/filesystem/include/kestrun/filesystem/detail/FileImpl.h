#pragma once
// What stands behind a File: the real filesystem's implementation or a mounted filesystem's.

#include <kestrun/filesystem/Path.h>

#include <ios>
#include <iostream>
#include <system_error>

namespace kestrun::filesystem::detail {

class IFileImpl {
public:
    virtual ~IFileImpl() = default;
    // Opening an open file is a programming error.
    virtual std::iostream& open(const path& p, std::ios_base::openmode mode,
                                std::error_code& code) = 0;
    virtual bool isOpen() = 0;
    virtual void close(std::error_code& code) = 0;
};

} // namespace kestrun::filesystem::detail
