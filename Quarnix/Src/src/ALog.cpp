/*
 * Writes text logs line by line. Lines queue in mPending and are appended to the file on each
 * AddLine while the hold count is zero. The constructor either appends to the existing file or
 * empties it when it has reached KReplaceSize, and then writes an opening banner. EnableProfileLog
 * creates the one profile log when the EnableProfileLog debug option is loaded. AProfile::TLogger
 * scopes indent their lines, hold the log while nested, and record begin and end trace events.
 */
#include <quarnix/ALog.h>

#include <appenv/AppEnvHolder.h>
#include <core/SFormat.h>
#include <core/TDate.h>
#include <core/TException.h>
#include <core/TPtr.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/TickClocks.h>
#include <diagnostics/TraceOutput.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/LogFile.h>
#include <quarnix/AFile.h>
#include <quarnix/TraceEventRecorder.h>
#include <system/ThreadKind.h>

#include <cstdarg>
#include <cstdio>

namespace kfs = kestrun::filesystem;

namespace {

constexpr char KBannerRule[] = "#######################################";
constexpr char KProfileLogName[] = "Profilings.txt";

TPtr<ALog> gProfileLog;
bool gProfiling = false;
int32_t gProfileNestingDepth = 0;

[[noreturn]] void ThrowCantOpen(const kfs::path& path) {
    throw TException(AFile::sErrorCantOpen, TString::FromUtf8(path.u8string()));
}

// Prepares the file for appending. True when an existing file stays (and gets appended to).
bool PrepareLogFile(const kfs::path& path) {
    std::error_code error;
    platform::LogFile file = platform::LogFile::Open(path.c_str(), false, error);
    if (error == std::errc::no_such_file_or_directory) {
        file = platform::LogFile::Open(path.c_str(), true, error);
        if (error) {
            ThrowCantOpen(path);
        }
        return false;
    }
    if (error) {
        ThrowCantOpen(path);
    }
    const uint64_t size = file.Size(error);
    if (error) {
        ThrowCantOpen(path);
    }
    if (size < static_cast<uint64_t>(ALog::KReplaceSize)) {
        return true;
    }
    if (!file.Empty(error)) {
        ThrowCantOpen(path);
    }
    return false;
}

} // namespace

// ---- ALog
// -----------------------------------------------------------------------------------------

ALog::ALog(const kfs::path& path) : mPath(path) {
    const bool appending = PrepareLogFile(mPath);
    if (appending) {
        // A blank line separates this session from the text already in the file.
        AddLine({}, {});
    }
    AddLine({}, KBannerRule);
    AddLine({}, "# Opening Log: " + UnixTimeToCTimeText(CurrentUnixTime()).ToStdString());
    AddLine({}, KBannerRule);
    AddLine({}, {});
}

ALog::ALog() : ALog(ProfileLogPath()) {}

ALog::~ALog() = default;

// The LogFilesDir debug option wins over the application environment's preferences folder.
kfs::path ALog::ProfileLogPath() {
    kfs::path folder;
    const DebugOptionLookup option = FindLoadedDebugOption("LogFilesDir");
    if (option.found) {
        folder = kfs::path(option.entry->value);
    } else if (TAppEnvPtr environment = GetAppEnv()) {
        folder = environment->GetPreferencesFolder();
    }
    if (folder.empty()) {
        // No folder is known: never fall back on the working folder.
        ThrowCantOpen(kfs::path(KProfileLogName));
    }
    return folder / kfs::path(KProfileLogName);
}

// The file is reopened on every flush. If it cannot be opened, every line stays pending for the
// next flush. Lines are removed only up to the first failed append, so a failed line is retried
// later.
void ALog::Flush() {
    std::error_code error;
    platform::LogFile file = platform::LogFile::Open(mPath.c_str(), true, error);
    if (error) {
        return;
    }
    size_t written = 0;
    std::string bytes;
    for (const std::string& line : mPending) {
        bytes.assign(line);
        bytes.append(mCrLfLineEnds ? "\r\n" : "\n");
        if (!file.Append(bytes.data(), bytes.size(), error)) {
            break;
        }
        ++written;
    }
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<std::ptrdiff_t>(written));
    file.Close();
}

// Hold(false) raises the count and Hold(true) lowers it; lines are flushed only at zero.
void ALog::Hold(bool release) {
    mHold += release ? -1 : 1;
}

void ALog::AddLine(const std::string& prefix, const std::string& text) {
    // Read as stored: a thread that never set a kind is of no family here.
    if (!IsCurrentThreadOfKind(KMainThreadFamily) && !IsCurrentThreadOfKind(KAudioThreadFamily)) {
        WriteTraceLine(prefix.c_str(), text.c_str());
        return;
    }
    if (prefix.empty()) {
        mPending.push_back(text);
    } else {
        mPending.push_back(prefix + ": " + text);
    }
    if (mHold == 0) {
        Flush();
    }
}

void ALog::AddText(const char* text) {
    AddLine({}, text != nullptr ? text : "");
}

void ALog::AddText(const TString& text) {
    AddLine({}, text.ToStdString());
}

void ALog::AddFormattedLine(const char* prefix, const char* format, ...) {
    char buffer[KMaxFormattedLength + 1];
    va_list arguments;
    va_start(arguments, format);
    // Longer results are cut to KMaxFormattedLength characters; an encoding error gives an empty
    // line.
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0) {
        buffer[0] = '\0';
    }
    AddLine(prefix != nullptr ? prefix : "", buffer);
}

// ---- The profile log
// ------------------------------------------------------------------------------

void EnableProfileLog() {
    // Cleared first, so a missing option or a failed open leaves profiling off.
    gProfiling = false;
    if (!FindLoadedDebugOption("EnableProfileLog").found) {
        return;
    }
    try {
        TPtr<ALog> log = new ALog();
        gProfileLog = log;
        gProfiling = true;
    } catch (const TException& exception) {
        // An unwritable folder must not end the start-up: run without profiling.
        gProfileLog = nullptr;
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        line << "Init: Cannot open the profile log: " << exception.GetText().ToStdString();
    }
}

ALog* GetProfileLog() {
    return gProfileLog.Get();
}

bool IsProfiling() {
    return gProfiling;
}

int32_t ProfileNestingDepth() {
    return gProfileNestingDepth;
}

// ---- AProfile::TLogger
// ----------------------------------------------------------------------------

namespace AProfile {

TLogger::TLogger(const TString& name) : mStart(ReadPerformanceCounter()), mName(name) {
    // Holding defers writing until the outermost logger ends. With outer and inner scopes the
    // count goes 1, 2, 1, and finally 0 in the outer destructor, which flushes the inner line and
    // then the outer one.
    if (gProfiling && gProfileLog) {
        mPrefix = TString(std::u16string(static_cast<size_t>(gProfileNestingDepth), u' '));
        gProfileNestingDepth += 2;
        gProfileLog->Hold(false);
    }
    TraceEventRecorder::RecordEvent("AProfile::TLogger", "Work", 'B');
}

TLogger::~TLogger() {
    if (gProfiling && gProfileLog) {
        ALog& log = *gProfileLog;
        log.Hold(true);
        const int32_t microseconds = MicrosecondsBetween(mStart, ReadPerformanceCounter());
        if (mName.Length() > 0) {
            log.AddText(SFormat("$1<<< $2: $3 us", mPrefix, mName, microseconds));
        }
        // Keeps the depth from going below zero.
        if (gProfileNestingDepth > 1) {
            gProfileNestingDepth -= 2;
        }
    }
    TraceEventRecorder::RecordEvent("AProfile::TLogger", "Work", 'E');
}

} // namespace AProfile
