#pragma once
// One run of the tool once its options are read: reject an incorrect invocation, start the usage
// data, wait, refuse while the host application runs, swap, touch the sentinel, close the usage
// data, and answer the exit code.

#include <mavlet/SwapOptions.h>

#include <core/TString.h>
#include <kestrun/estd/variant.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <functional>

// Exit codes of the tool.
inline constexpr int KExitSuccess = 0;
inline constexpr int KExitSwapFailed = 1;
inline constexpr int KExitIncorrectlyInvoked = 2;
inline constexpr int KExitVelmRunning = 3;

// The fixed wait of "wait-forever", and the parent wait's poll interval.
inline constexpr int32_t KWaitForeverMilliseconds = 86400;
inline constexpr int32_t KParentPollMilliseconds = 100;

// (installed folder, prepared copy) -> whether the swap succeeded.
using TSwapOperation =
    std::function<bool(const kestrun::filesystem::path&, const kestrun::filesystem::path&)>;

// The exit code. Ends the process with exit code 1 (fatal error) when the process list cannot be
// read. Calling an empty operation throws std::bad_function_call.
int RunSwap(SwapOptions options, TSwapOperation swap);

// Installs the usage-data writer of the record's path unless one is installed, then writes
// "pid", "parent_pid" (when given), "commit_id" and the event "start". A file that can be
// neither opened nor created is logged, and the run goes on without usage data.
void WriteUsageDataStart(const SwapOptions& options);

// "<name>=<value>" without a time stamp, when a writer is installed.
void WriteUsageDataProperty(const TString& name, int32_t value);

// Test seams: the waits and the host-application check. Each setter returns the function that
// was in force; null puts the default back (SleepMilliseconds, IsProcessRunning).
using TSwapSleepFunction = void (*)(int32_t milliseconds);
using TProcessRunningQuery = kestrun::estd::variant<bool, TString> (*)(const TString& exeName);
TSwapSleepFunction SetSwapSleepFunction(TSwapSleepFunction sleep);
TProcessRunningQuery SetProcessRunningQuery(TProcessRunningQuery query);
