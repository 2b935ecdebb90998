#include <mavlet/SwapStages.h>

#include <quarnix/NJson.h>
#include <quarnix/UsageData.h>

#include <core/TString.h>
#include <kestrun/filesystem/File.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/VirtualFilesystem.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/DirectoryOps.h>
#include <platform/FileDescriptor.h>
#include <platform/SystemClock.h>

#include <string>
#include <string_view>
#include <system_error>

namespace fs = kestrun::filesystem;

using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

namespace {

constexpr char KDeleteStage[] = "delete";

std::string& FailureReason() {
    static std::string reason;
    return reason;
}

// A check's error line is also the reason the terminal shows.
void NoteFailure(const LogLine& line) {
    std::string_view text = line.text();
    if (text.starts_with("Fatal: ")) {
        text.remove_prefix(7);
    }
    FailureReason() = text;
}

std::string QuotedText(const fs::path& p) {
    return "\"" + p.native() + "\"";
}

// Every operation starts from a cleared code, as a fresh error_code is.
std::error_code ClearedCode() {
    return std::error_code(0, std::system_category());
}

NJson::TValue RenameObject(const fs::path& from, const fs::path& to, NJson::TAllocator& allocator) {
    NJson::TValue object(rapidjson::kObjectType);
    object.AddMember("path", NJson::MakeStringValue(from, allocator), allocator);
    object.AddMember("new-name", NJson::MakeStringValue(fs::filename(to), allocator), allocator);
    return object;
}

NJson::TValue DeleteObject(const fs::path& oldFolder, NJson::TAllocator& allocator) {
    NJson::TValue object(rapidjson::kObjectType);
    object.AddMember("path", NJson::MakeStringValue(oldFolder, allocator), allocator);
    return object;
}

void WriteOutcome(const std::string& stageName, const char* suffix) {
    WriteUsageDataLine(TString::FromUtf8(stageName + suffix));
}

bool CheckFolder(const fs::path& folder, const char* what, std::error_code& ec) {
    if (fs::status(folder, ec).type() == fs::file_type::directory) {
        return true;
    }
    LogLine line = log_default(LogLevel::error);
    line << "Fatal: " << what << " " << folder << " invalid: " << ec.message();
    // Without an error the path names something that is not a folder, which is what the user
    // needs to read, rather than the message of a cleared code.
    FailureReason() = std::string(what) + " " + QuotedText(folder) +
                      (ec ? " invalid: " + ec.message() : std::string(" is not a directory"));
    return false;
}

// The path without trailing separators and "." elements, so that its last element is the entry
// itself: a link there is looked at, not followed.
fs::path EntryPath(const fs::path& p) {
    std::string text = p.native();
    for (;;) {
        if (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        } else if (text.size() > 2 && text.ends_with("/.")) {
            text.resize(text.size() - 2);
        } else {
            break;
        }
    }
    return fs::path(text);
}

// The folder is itself a folder, not a link to one.
bool CheckNotALink(const fs::path& folder, const char* what) {
    std::error_code ec = ClearedCode();
    if (fs::symlink_status(EntryPath(folder), ec).type() != fs::file_type::symlink) {
        return true;
    }
    LogLine line = log_default(LogLevel::error);
    line << "Fatal: " << what << " " << folder << " is a symbolic link";
    NoteFailure(line);
    return false;
}

// The two folders are two, and neither holds the other: told by device and inode, since names
// can reach one folder in many ways.
bool CheckDistinct(const fs::path& installedFolder, const fs::path& preparedCopy) {
    if (fs::detail::vfs_find(installedFolder).isVirtual ||
        fs::detail::vfs_find(preparedCopy).isVirtual) {
        std::error_code ec = ClearedCode();
        if (!fs::equivalent(installedFolder, preparedCopy, ec)) {
            return true;
        }
        LogLine line = log_default(LogLevel::error);
        line << "Fatal: " << installedFolder << " and " << preparedCopy
             << " are the same directory";
        NoteFailure(line);
        return false;
    }
    std::error_code ec = ClearedCode();
    const platform::FolderRelation relation = platform::RelateFolders(
        EntryPath(installedFolder).c_str(), EntryPath(preparedCopy).c_str(), ec);
    if (!ec && relation == platform::FolderRelation::unrelated) {
        return true;
    }
    LogLine line = log_default(LogLevel::error);
    if (ec) {
        line << "Fatal: Cannot compare " << installedFolder << " and " << preparedCopy << ": "
             << ec.message();
        NoteFailure(line);
        return false;
    }
    switch (relation) {
    case platform::FolderRelation::unrelated:
        break;
    case platform::FolderRelation::same:
        line << "Fatal: " << installedFolder << " and " << preparedCopy
             << " are the same directory";
        break;
    case platform::FolderRelation::firstInsideSecond:
        line << "Fatal: Velm installation directory " << installedFolder
             << " is inside prepared copy directory " << preparedCopy;
        break;
    case platform::FolderRelation::secondInsideFirst:
        line << "Fatal: Prepared copy directory " << preparedCopy
             << " is inside Velm installation directory " << installedFolder;
        break;
    }
    NoteFailure(line);
    return false;
}

fs::file_time_type CurrentFileTime() {
    const platform::RealTime now = platform::RealTimeNow();
    return now.seconds * fs::kTicksPerSecond + now.nanoseconds / 100;
}

} // namespace

bool RenameStage(const char* stageName, const fs::path& from, const fs::path& to) {
    {
        NJson::TAllocator allocator;
        WriteUsageDataEvent(stageName, RenameObject(from, to, allocator));
    }
    {
        LogLine line = log_default(LogLevel::info);
        line << "Mavlet: Renaming " << from << " to " << to;
    }
    std::error_code ec = ClearedCode();
    // Never replaces: whatever lies at the target (a file or link at the ".Old" name, say) is
    // not the swap's to destroy.
    fs::rename_no_replace(from, to, ec);
    if (ec) {
        NJson::TAllocator allocator;
        WriteUsageDataEvent(std::string(stageName) + "_failed", RenameObject(from, to, allocator));
        LogLine line = log_default(LogLevel::error);
        line << "Mavlet: " << stageName << " stage failed: " << ec.message();
        FailureReason() =
            "cannot rename " + QuotedText(from) + " to " + QuotedText(to) + ": " + ec.message();
        return false;
    }
    WriteOutcome(stageName, "_succeeded");
    return true;
}

bool DeleteStage(const fs::path& oldFolder) {
    {
        NJson::TAllocator allocator;
        WriteUsageDataEvent(KDeleteStage, DeleteObject(oldFolder, allocator));
    }
    {
        LogLine line = log_default(LogLevel::info);
        line << "Mavlet: Deleting " << oldFolder;
    }
    std::error_code ec = ClearedCode();
    fs::remove_all(oldFolder, ec);
    if (ec) {
        NJson::TAllocator allocator;
        WriteUsageDataEvent(std::string(KDeleteStage) + "_failed",
                            DeleteObject(oldFolder, allocator));
        LogLine line = log_default(LogLevel::error);
        line << "Mavlet: Delete stage failed: " << ec.message();
        FailureReason() = "the new version is in place, but the old one could not be deleted (" +
                          ec.message() + "): remove " + QuotedText(oldFolder) +
                          " before the next run";
        return false;
    }
    WriteOutcome(KDeleteStage, "_succeeded");
    return true;
}

const std::string& SwapFailureReason() {
    return FailureReason();
}

bool SwapInstallation(const fs::path& installedFolder, const fs::path& preparedCopy) {
    FailureReason().clear();
    std::error_code ec = ClearedCode();
    if (!CheckFolder(installedFolder, "Velm installation directory", ec) ||
        !CheckFolder(preparedCopy, "Prepared copy directory", ec)) {
        return false;
    }
    if (!CheckNotALink(installedFolder, "Velm installation directory") ||
        !CheckNotALink(preparedCopy, "Prepared copy directory")) {
        return false;
    }
    if (fs::parent_path(installedFolder).compare(fs::parent_path(preparedCopy)) != 0) {
        LogLine line = log_default(LogLevel::error);
        line << "Fatal: " << installedFolder << " and " << preparedCopy
             << " do not have the same parent directory";
        NoteFailure(line);
        return false;
    }
    if (!CheckDistinct(installedFolder, preparedCopy)) {
        return false;
    }
    {
        LogLine line = log_default(LogLevel::info);
        line << "Mavlet: Swapping prepared copy at " << preparedCopy << " to Velm installation at "
             << installedFolder;
    }

    // A plain concatenation: an installed path with a trailing separator puts the name inside
    // the folder, and the first rename then fails without changing anything.
    const fs::path oldFolder(installedFolder.native() + KOldFolderSuffix);

    if (!RenameStage("rename_1", installedFolder, oldFolder)) {
        return false;
    }
    if (RenameStage("rename_2", preparedCopy, installedFolder)) {
        return DeleteStage(oldFolder);
    }
    const std::string renameFailure = FailureReason();
    {
        LogLine line = log_default(LogLevel::error);
        line << "Mavlet: Second rename failed; attempting to rename " << oldFolder << " back to "
             << installedFolder;
    }
    if (!RenameStage("rollback_rename_1", oldFolder, installedFolder)) {
        LogLine line = log_default(LogLevel::error);
        line << "Error: Failed to rename old installation back to original";
        FailureReason() = renameFailure +
                          "; the old installation could not be put back and is at " +
                          QuotedText(oldFolder);
    } else {
        FailureReason() = renameFailure + "; the old installation was put back";
    }
    return false;
}

void TouchSentinelFile(const fs::path& sentinel) {
    std::error_code ec = ClearedCode();
    if (fs::detail::vfs_find(sentinel).isVirtual) {
        const fs::file_status status = fs::status(sentinel, ec);
        if (status.type() == fs::file_type::not_found) {
            fs::create(fs::File(sentinel), ec);
        } else if (!ec) {
            fs::last_write_time(sentinel, CurrentFileTime(), ec);
        }
    } else {
        // In one step on one descriptor: created when missing, never truncated, never through
        // a link, and nothing but a regular file is opened or changed. A name that flips
        // between a link and nothing can then not lead the touch elsewhere.
        platform::TouchRegularFile(sentinel.c_str(), platform::RealTimeNow().seconds, ec);
    }
    if (ec) {
        LogLine line = log_default(LogLevel::warn);
        line << "Touching sentinel file " << sentinel << " failed (" << ec.message() << ")";
    }
}
