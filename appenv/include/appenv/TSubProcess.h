#pragma once
// Another executable started as a child process, which its owner may ask whether it still runs,
// end, give a lower scheduling priority, or ask for its process id. Failures become log lines
// ("SubProcess: ..."), never exceptions. The child is reaped when it is terminated, replaced by
// a new start or given up with this object, so it never stays behind as a zombie.

#include <core/TString.h>
#include <platform/ChildProcess.h>

#include <cstdint>
#include <vector>

class TSubProcess {
public:
    // Show mode 0 would show the program's window and anything else hide it; without a window
    // system it is only kept.
    explicit TSubProcess(TString executable, const std::vector<TString>& arguments = {},
                         int32_t showMode = 0);
    // Gives the child up: it goes on running, but is reaped when it ends.
    virtual ~TSubProcess();
    TSubProcess(const TSubProcess&) = delete;
    TSubProcess& operator=(const TSubProcess&) = delete;

    // The child receives the arguments one by one, unchanged. The text kept for the logs quotes
    // each one, without its trailing backslashes, and follows it by a blank.
    void SetArguments(const std::vector<TString>& arguments);
    const TString& GetArgumentsText() const { return mArgumentsText; }

    const TString& GetExecutable() const { return mExecutable; }
    int32_t GetShowMode() const { return mShowMode; }

    // Starts the executable (looked up on PATH when it has no '/'); a child started before is
    // given up. A start returns once the child runs, whether `synchronous` or not. On failure the
    // earlier child is kept.
    void Start(bool synchronous);
    bool IsRunning();
    // Kills the child and reaps it.
    void Terminate();
    // 0 normal, 1 to 3 below normal, 4 idle; anything else is a caller error.
    void SetPriority(int32_t priority);
    // 0 while no child is held.
    virtual int32_t GetProcessId() const;

private:
    TString mExecutable;
    TString mArgumentsText;
    int32_t mShowMode;
    std::vector<TString> mArguments;
    platform::ChildProcess mProcess;
};
