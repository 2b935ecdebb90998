/*
 * Wraps one spawned child process: Start turns the executable and arguments given at construction
 * into a child, whose handle is kept until it is replaced, terminated or destroyed. IsRunning and
 * Terminate do nothing for a child that was never started, and GetProcessId then answers 0.
 * Platform failures are logged with the error text and are never thrown.
 */
#include <appenv/TSubProcess.h>

#include <core/TStringLogLine.h>
#include <kestrun/assert.h>
#include <kestrun/logging/LogFunction.h>
#include <system/WindowsErrorText.h>

#include <string>
#include <utility>

namespace {

using kestrun::logging::log_default;
using kestrun::logging::LogLevel;
using kestrun::logging::LogLine;

// Nice values of the priorities: normal, below normal three times, idle.
constexpr int KNiceOfPriority[] = {0, 10, 10, 10, 19};

} // namespace

TSubProcess::TSubProcess(TString executable, const std::vector<TString>& arguments,
                         int32_t showMode)
    : mExecutable(std::move(executable)), mShowMode(showMode) {
    SetArguments(arguments);
}

TSubProcess::~TSubProcess() {
    platform::ReleaseChild(mProcess, false);
}

void TSubProcess::SetArguments(const std::vector<TString>& arguments) {
    mArguments = arguments;
    mArgumentsText = TString();
    for (const TString& argument : arguments) {
        mArgumentsText += u"\"";
        mArgumentsText += argument.TrimRight(u"\\");
        mArgumentsText += u"\" ";
    }
}

// A failed spawn is only logged and leaves any earlier child handle as it was. A successful spawn
// releases the earlier handle before adopting the new child.
void TSubProcess::Start(bool /*synchronous*/) {
    std::vector<std::string> arguments;
    arguments.reserve(mArguments.size());
    for (const TString& argument : mArguments) {
        arguments.push_back(argument.ToStdString());
    }
    platform::ChildProcess child;
    const int error = platform::SpawnChild(mExecutable.ToStdString(), arguments, child);
    if (error != 0) {
        LogLine line = log_default(LogLevel::warn);
        line << "SubProcess: Start of executable '" << mExecutable
             << "' failed: " << windowsErrorText(static_cast<uint32_t>(error));
        return;
    }
    platform::ReleaseChild(mProcess, false);
    mProcess = child;
}

// A failed query counts as not running, after a warning.
bool TSubProcess::IsRunning() {
    if (!mProcess.IsStarted()) {
        return false;
    }
    bool running = false;
    const int error = platform::IsChildRunning(mProcess, running);
    if (error != 0) {
        LogLine line = log_default(LogLevel::warn);
        line << "SubProcess: Can't check whether executable '" << mExecutable
             << "' is running: " << windowsErrorText(static_cast<uint32_t>(error));
        return false;
    }
    return running;
}

// The handle is released only after a successful kill, so a failed kill keeps it for IsRunning or
// another attempt.
void TSubProcess::Terminate() {
    if (!mProcess.IsStarted()) {
        return;
    }
    const int error = platform::KillChild(mProcess);
    if (error != 0) {
        LogLine line = log_default(LogLevel::warn);
        line << "SubProcess: Termination of executable '" << mExecutable
             << "' failed: " << windowsErrorText(static_cast<uint32_t>(error));
        return;
    }
    platform::ReleaseChild(mProcess, true);
}

// The priority indexes KNiceOfPriority, so it must lie in 0..4; for example, 2 sets nice 10 and 4
// sets nice 19. The outcome is only logged, and nothing is returned.
void TSubProcess::SetPriority(int32_t priority) {
    KESTRUN_ASSERT(priority >= 0 && priority <= 4);
    const int error = platform::SetChildNice(mProcess, KNiceOfPriority[priority]);
    if (error == 0) {
        KESTRUN_LOG_DEFAULT(LogLevel::info)
            << "Velm: Set process priority " << priority << " for pid " << GetProcessId();
    } else {
        KESTRUN_LOG_DEFAULT(LogLevel::error)
            << "Velm: Failed to set process priority " << priority << " for pid " << GetProcessId()
            << " (errno: " << static_cast<unsigned int>(error) << ")";
    }
}

int32_t TSubProcess::GetProcessId() const {
    return mProcess.IsStarted() ? static_cast<int32_t>(mProcess.pid) : 0;
}
