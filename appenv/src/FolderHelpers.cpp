/*
 * Implements folder tests and creation for the environment. The tests report absent whenever the
 * status query fails, and creation reports failure through a std::error_code or, in
 * CreateFoldersOrThrow, through a logged line followed by a localized exception.
 */
#include "FolderHelpers.h"

#include <core/TException.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/logging/LogFunction.h>

namespace fs = kestrun::filesystem;

namespace NAppEnvDetail {

// Whoever catches it may have nowhere to log yet: the message names the folder and the reason.
const TLocalizedText sErrorCantCreateDirectory("NFileSystem", "sErrorCantCreateDirectory",
                                               u"Cannot create the folder \"$1\": $2");
const TLocalizedText sErrorCantCopyFile("NFileSystem", "sErrorCantCopyFile");

bool IsFolder(const fs::path& p) {
    std::error_code code;
    // A failed status leaves a status that is not a folder, so the error code is dropped on
    // purpose.
    return p.is_absolute() && fs::is_directory(fs::status(p, code));
}

bool IsRegularFile(const fs::path& p) {
    std::error_code code;
    return p.is_absolute() && fs::is_regular_file(fs::status(p, code));
}

bool CreateFolders(const fs::path& p, std::error_code& code) {
    if (!p.is_absolute()) {
        code = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // create_directories returns false without an error when the folder is already there, so
    // callers have to judge success by the code and not by the result.
    return fs::create_directories(p, code);
}

fs::path CreateFoldersOrThrow(const fs::path& p) {
    std::error_code code;
    // Only the error code matters here: an existing folder counts as success.
    CreateFolders(p, code);
    if (code) {
        {
            kestrun::logging::LogLine line =
                kestrun::logging::log_default(kestrun::logging::LogLevel::error);
            line << "failed to create directories " << p << ": " << code.message();
        }
        // The path fills $1 and the system's message fills $2.
        throw TException(sErrorCantCreateDirectory, fs::StringFromPath(p),
                         TString::FromUtf8(code.message()));
    }
    return p;
}

} // namespace NAppEnvDetail
