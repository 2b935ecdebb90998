#pragma once
// The executors registry: runs jobs whose work may outlast the call that starts them, and polls
// the jobs that go on with a 20 ms timer until each reports a final state. The registry takes no
// lock: registration, queries, ticks and destruction belong to the thread on which the timer
// dispatcher calls back.

#include <appenv/Jobs.h>
#include <appenv/TimerDispatcher.h>

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>

#include <cstdint>
#include <map>

class TExecutors : public TForgetable {
public:
    // Registers a simple job running `function`; the result is that of RegisterJob.
    virtual int32_t RunFunction(const TInterfacePtr<IJobFunction>& function) = 0;
    // KJobNotRegistered for an id that is not registered.
    virtual int32_t JobState(int32_t id) const = 0;
    virtual bool HasJob(int32_t id) const = 0;
    virtual bool IsJobInState4(int32_t id) const = 0;
    // Nothing for an id that is not registered.
    virtual void RequestJobStop(int32_t id) = 0;
    virtual uint32_t JobCount() const = 0;
    virtual void SetTimerDispatcher(TInterfacePtr<ITimerDispatcher> dispatcher) = 0;
    virtual TInterfacePtr<ITimerDispatcher> GetTimerDispatcher() const = 0;
    // Gives the job the next id and starts it. Returns the id while the job goes on, 0 when it
    // finished during its start (it is then dropped; its id stays used up).
    virtual int32_t RegisterJob(TInterfacePtr<IJobData> job) = 0;
};

inline constexpr int32_t KExecutorsTimerInterval = 20;

class LExecutors final : public TExecutors {
public:
    // Takes the process-wide timer dispatcher.
    LExecutors();
    // Aborts the jobs still running and stops the timer.
    ~LExecutors() override;

    int32_t RunFunction(const TInterfacePtr<IJobFunction>& function) override;
    int32_t JobState(int32_t id) const override;
    bool HasJob(int32_t id) const override;
    bool IsJobInState4(int32_t id) const override;
    void RequestJobStop(int32_t id) override;
    uint32_t JobCount() const override;
    void SetTimerDispatcher(TInterfacePtr<ITimerDispatcher> dispatcher) override;
    TInterfacePtr<ITimerDispatcher> GetTimerDispatcher() const override;
    int32_t RegisterJob(TInterfacePtr<IJobData> job) override;

    // The tick: polls every job in id order, then finishes and removes those in a final state.
    void OnTimer();
    // Empties the registry, aborting the jobs that are running.
    void AbortAllJobs();
    int32_t NextJobId() { return ++mLastId; }

    // The record with which the tick is requested from and stopped at the dispatcher.
    TTimerCallback TimerCallback();

private:
    // The timer runs exactly while jobs are registered.
    void UpdateTimer();

    int32_t mLastId = 0;
    std::map<int32_t, TInterfacePtr<IJobData>> mJobs;
    bool mTimerRunning = false;
    TInterfacePtr<ITimerDispatcher> mDispatcher;
};

// Makes a new registry the process-wide one, releasing the one before.
void InstallExecutors();
// Releases the process-wide registry.
void ReleaseExecutors();
// The process-wide registry; null unless installed.
TExecutors* CurrentExecutors();
