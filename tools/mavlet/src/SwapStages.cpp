#include <mavlet/SwapStages.h>

#include <quarnix/NJson.h>
#include <quarnix/UsageData.h>

#include <core/TString.h>
#include <kestrun/filesystem/File.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/SystemClock.h>

#include <string>
#include <system_error>

namespace fs = kestrun::filesystem;

using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

namespace {

constexpr char KDeleteStage[] = "delete";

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
    fs::rename(from, to, ec);
    if (ec) {
        NJson::TAllocator allocator;
        WriteUsageDataEvent(std::string(stageName) + "_failed", RenameObject(from, to, allocator));
        LogLine line = log_default(LogLevel::error);
        line << "Mavlet: " << stageName << " stage failed: " << ec.message();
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
        return false;
    }
    WriteOutcome(KDeleteStage, "_succeeded");
    return true;
}

bool SwapInstallation(const fs::path& installedFolder, const fs::path& preparedCopy) {
    std::error_code ec = ClearedCode();
    if (!CheckFolder(installedFolder, "Velm installation directory", ec) ||
        !CheckFolder(preparedCopy, "Prepared copy directory", ec)) {
        return false;
    }
    if (fs::parent_path(installedFolder).compare(fs::parent_path(preparedCopy)) != 0) {
        LogLine line = log_default(LogLevel::error);
        line << "Fatal: " << installedFolder << " and " << preparedCopy
             << " do not have the same parent directory";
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
    {
        LogLine line = log_default(LogLevel::error);
        line << "Mavlet: Second rename failed; attempting to rename " << oldFolder << " back to "
             << installedFolder;
    }
    if (!RenameStage("rollback_rename_1", oldFolder, installedFolder)) {
        LogLine line = log_default(LogLevel::error);
        line << "Error: Failed to rename old installation back to original";
    }
    return false;
}

void TouchSentinelFile(const fs::path& sentinel) {
    std::error_code ec = ClearedCode();
    const fs::file_status status = fs::status(sentinel, ec);
    if (status.type() == fs::file_type::not_found) {
        fs::create(fs::File(sentinel), ec);
    } else if (!ec) {
        fs::last_write_time(sentinel, CurrentFileTime(), ec);
    }
    if (ec) {
        LogLine line = log_default(LogLevel::warn);
        line << "Touching sentinel file " << sentinel << " failed (" << ec.message() << ")";
    }
}
