/*
 * Carries out one swap run from parsed options: reject default options, start usage data,
 * optionally sleep and wait for the parent, refuse if Velm is running, then call the given swap
 * operation. The sentinel file is touched only when the swap succeeds and a sentinel path was
 * given. Sleeping and the running-process check go through replaceable function-local statics, so
 * they can be substituted through the two setters.
 */
#include <mavlet/SwapRun.h>

#include <mavlet/SwapStages.h>

#include <diagnostics/FatalError.h>
#include <quarnix/AUsageDataWriter.h>
#include <quarnix/UsageData.h>
#include <system/BuildInfo.h>
#include <system/ProcessQueries.h>

#include <core/Fatal.h>
#include <core/TException.h>
#include <core/TPtr.h>
#include <core/TStringLogLine.h>
#include <kestrun/logging/LogFunction.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

namespace {

// The static is initialised on first call; every sleep in this file goes through it.
TSwapSleepFunction& SleepFunction() {
    static TSwapSleepFunction sleep = &SleepMilliseconds;
    return sleep;
}

TProcessRunningQuery& ProcessQuery() {
    static TProcessRunningQuery query = &IsProcessRunning;
    return query;
}

void Sleep(int32_t milliseconds) {
    SleepFunction()(milliseconds);
}

// The parent is the one recorded at start-up: Linux hands an orphan to another parent, so the
// parent the system reports later would never go away.
void WaitForParentProcess() {
    std::cout << "Waiting until completion of parent process (you can avoid this by "
              << "adding --nowait to the command line)...\n";
    {
        LogLine line = log_default(LogLevel::info);
        line << "Scanner: Waiting for completion of parent process.";
    }
    // No timeout: this polls until the parent exits, however long that takes.
    while (!ParentProcessHasExited()) {
        Sleep(KParentPollMilliseconds);
    }
}

} // namespace

// Returns the previous function; passing null restores SleepMilliseconds, so the stored pointer is
// never null.
TSwapSleepFunction SetSwapSleepFunction(TSwapSleepFunction sleep) {
    return std::exchange(SleepFunction(), sleep != nullptr ? sleep : &SleepMilliseconds);
}

TProcessRunningQuery SetProcessRunningQuery(TProcessRunningQuery query) {
    return std::exchange(ProcessQuery(), query != nullptr ? query : &IsProcessRunning);
}

// Writes "name=value"; does nothing when no usage data writer is installed.
void WriteUsageDataProperty(const TString& name, int32_t value) {
    if (AUsageDataWriter* writer = CurrentUsageDataWriter()) {
        writer->WriteLine(name.ToStdString() + "=" + std::to_string(value));
    }
}

// An already installed writer is reused; a new one is installed only if it opens. If opening
// fails, CurrentUsageDataWriter stays null and the property writes below are skipped.
void WriteUsageDataStart(const SwapOptions& options) {
    if (CurrentUsageDataWriter() == nullptr) {
        TPtr<AUsageDataWriter> writer = new AUsageDataWriter(options.usageDataFile);
        std::error_code error;
        writer->Open(error);
        if (error) {
            // Usage data must not stop the swap: the run goes on without it.
            LogLine line = log_default(LogLevel::error);
            line << "Mavlet: Cannot open usage data file " << options.usageDataFile << ": "
                 << error.message();
        } else {
            SetUsageDataWriter(writer);
        }
    }
    WriteUsageDataProperty(TString("pid"), static_cast<int32_t>(CurrentProcessId()));
    // -1 means no parent PID was given, so the property is left out.
    if (options.parentProcessId != -1) {
        WriteUsageDataProperty(TString("parent_pid"), options.parentProcessId);
    }
    const std::string commit = GetBuildInfo().GetCommitId();
    // An empty commit id is recorded as "0".
    const std::string commitId = commit.empty() ? std::string("0") : commit;
    if (AUsageDataWriter* writer = CurrentUsageDataWriter()) {
        writer->WriteLine("commit_id=" + commitId);
    }
    WriteUsageDataLine(TString("start"));
}

int RunSwap(SwapOptions options, TSwapOperation swap) {
    // Equal to the default means parsing failed or "velm"/"copy" was missing; this returns before
    // any usage data is written.
    if (options == SwapOptions()) {
        LogLine line = log_default(LogLevel::error);
        line << "Fatal: Mavlet incorrectly invoked";
        return KExitIncorrectlyInvoked;
    }

    WriteUsageDataStart(options);

    // Sleeps once for KWaitForeverMilliseconds before the parent wait, not in a loop.
    if (options.waitForever) {
        std::cout << "Wait..." << std::endl;
        Sleep(KWaitForeverMilliseconds);
    }
    if (options.waitForParent) {
        WaitForParentProcess();
    }

    int result = KExitSuccess;
    const kestrun::estd::variant<bool, TString> running = ProcessQuery()(VelmExecutableName());
    // Index 1 carries an error text for FatalErrorDialog; index 0 says whether the Velm executable
    // is running.
    if (running.index() == 1) {
        FatalErrorDialog(kestrun::estd::get<1>(running));
    }
    // A running Velm gives KExitVelmRunning without swapping; a failed swap gives KExitSwapFailed.
    if (kestrun::estd::get<0>(running)) {
        LogLine line = log_default(LogLevel::error);
        line << "Mavlet: Velm is running, aborting operation";
        result = KExitVelmRunning;
    } else if (swap(options.installedFolder, options.preparedCopy)) {
        if (!options.sentinelFile.empty()) {
            TouchSentinelFile(options.sentinelFile);
        }
    } else {
        result = KExitSwapFailed;
    }

    // "end" is written on every outcome past the invalid-invocation check, failures included.
    WriteUsageDataLine(TString("end"));
    return result;
}
