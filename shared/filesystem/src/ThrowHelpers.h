#pragma once
// The throwing forms of the operations share these: an error code becomes a filesystem_error
// whose message is the operation's name.

#include <kestrun/filesystem/FileStatus.h>
#include <kestrun/filesystem/FilesystemError.h>
#include <kestrun/filesystem/Path.h>

#include <system_error>

namespace kestrun::filesystem::detail {

template <typename Result>
Result ThrowIfSet(const char* message, const path& p, Result result, const std::error_code& code) {
    if (code) {
        throw filesystem_error(message, p, code);
    }
    return result;
}

// A missing path is an answer, not an error, for the status queries.
inline file_status ThrowUnlessNotFound(const char* message, const path& p, file_status result,
                                       const std::error_code& code) {
    if (code && result.type() != file_type::not_found) {
        throw filesystem_error(message, p, code);
    }
    return result;
}

} // namespace kestrun::filesystem::detail
