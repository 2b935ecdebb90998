#include <quarnix/FileReplacement.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/FileDescriptor.h>
#include <platform/FileEntry.h>

namespace kfs = kestrun::filesystem;

namespace {

void LogReplaceFailure(const std::error_code& error) {
    kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
    line << "SReplaceFile: SReplaceFile failed with error code " << error.value();
}

// The replacement gets the replaced file's mode and is on the disk before it takes the name.
void PrepareReplacement(const char* replacement, uint32_t permissions, std::error_code& error) {
    const int descriptor =
        platform::OpenFileDescriptor(replacement, platform::FileOpenMode::read, 0, error);
    if (descriptor < 0) {
        return;
    }
    platform::SetFileDescriptorPermissions(descriptor, permissions, error);
    if (!error) {
        platform::SyncFileDescriptor(descriptor, error);
    }
    const int closeResult = platform::CloseFileDescriptor(descriptor);
    if (!error && closeResult != 0) {
        error.assign(closeResult, std::system_category());
    }
}

void SyncParentFolder(const kfs::path& p) {
    const kfs::path folder = kfs::parent_path(p);
    std::error_code ignored;
    platform::SyncFolder(folder.empty() ? "." : folder.c_str(), ignored);
}

} // namespace

bool SReplaceFile(const kfs::path& replaced, const kfs::path& replacement,
                  const kfs::path& backup) {
    std::error_code error;
    const platform::FileStatus target =
        platform::QueryStatus(replaced.c_str(), platform::LinkPolicy::follow, error);
    if (!error && !target.IsRegular()) {
        error = std::make_error_code(std::errc::invalid_argument);
    }
    if (!error) {
        PrepareReplacement(replacement.c_str(), target.permissions, error);
    }
    if (!error && !backup.empty()) {
        // A copy keeps the replaced file in place until the one-step rename below, so there
        // is no moment without a file under its name.
        kfs::copy_file(replaced, backup, kfs::copy_options::overwrite_existing, error);
    }
    if (!error) {
        platform::ReplaceFileEntry(replacement.c_str(), replaced.c_str(), error);
    }
    if (error) {
        LogReplaceFailure(error);
        return false;
    }
    SyncParentFolder(replaced);
    return true;
}

bool SDeleteFile(const kfs::path& p) {
    std::error_code code;
    const kfs::file_status s = kfs::symlink_status(p, code);
    if (code || kfs::is_directory(s)) {
        return false;
    }
    return kfs::remove(p, code) && !code;
}

bool SMoveFileWriteThrough(const kfs::path& from, const kfs::path& to) {
    std::error_code code;
    // The move never replaces an entry (the check and the move are not one step).
    if (kfs::exists(kfs::symlink_status(to, code))) {
        return false;
    }
    code.clear();
    kfs::rename(from, to, code);
    if (code) {
        return false;
    }
    SyncParentFolder(to);
    return true;
}
