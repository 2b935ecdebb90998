/*
 * Runs registered jobs by polling them from a timer that runs only while at least one job is
 * registered. A job is started as soon as it is registered, polled on each tick, and finished and
 * dropped once its state reads finished or state 4. UpdateTimer keeps mTimerRunning in step with
 * whether mJobs is empty. One instance is held in gExecutors between InstallExecutors and
 * ReleaseExecutors.
 */
#include <appenv/Executors.h>

#include <core/TPtr.h>

#include <utility>
#include <vector>

namespace {

// Released by an exit function when still installed.
TPtr<TExecutors> gExecutors;

// The context is the LExecutors pointer that TimerCallback packs into the callback.
void RunExecutorsTick(void* context) {
    static_cast<LExecutors*>(context)->OnTimer();
}

} // namespace

LExecutors::LExecutors() : mDispatcher(::GetTimerDispatcher()) {}

// Jobs are aborted before the timer is stopped; AbortAllJobs empties mJobs but does not touch the
// timer, so the timer is stopped here.
LExecutors::~LExecutors() {
    AbortAllJobs();
    if (mTimerRunning) {
        mTimerRunning = false;
        mDispatcher->StopTimer(TimerCallback());
    }
    mDispatcher = nullptr;
}

int32_t LExecutors::RunFunction(const TInterfacePtr<IJobFunction>& function) {
    // Each job gets its own context that points back to these executors.
    TPtr<TSimpleJob> job = new TSimpleJob(function, TPtr<TJobContext>(new TJobContext(this)));
    return RegisterJob(TInterfacePtr<IJobData>(job));
}

int32_t LExecutors::JobState(int32_t id) const {
    const auto found = mJobs.find(id);
    // An unknown id reads as KJobNotRegistered rather than failing.
    return found == mJobs.end() ? KJobNotRegistered : found->second->GetState();
}

bool LExecutors::HasJob(int32_t id) const {
    return mJobs.contains(id);
}

bool LExecutors::IsJobInState4(int32_t id) const {
    return JobState(id) == KJobState4;
}

void LExecutors::RequestJobStop(int32_t id) {
    const auto found = mJobs.find(id);
    if (found != mJobs.end()) {
        found->second->RequestStop();
    }
}

uint32_t LExecutors::JobCount() const {
    return static_cast<uint32_t>(mJobs.size());
}

void LExecutors::SetTimerDispatcher(TInterfacePtr<ITimerDispatcher> dispatcher) {
    mDispatcher = std::move(dispatcher);
}

TInterfacePtr<ITimerDispatcher> LExecutors::GetTimerDispatcher() const {
    return mDispatcher;
}

// The job is placed in mJobs before Start, so HasJob and JobState already answer for its id while
// Start runs. If Start fails, the entry is removed, 0 is returned and the timer is left as it was.
int32_t LExecutors::RegisterJob(TInterfacePtr<IJobData> job) {
    const int32_t id = NextJobId();
    job->SetId(id);
    mJobs.emplace(id, job);
    if (job->Start()) {
        UpdateTimer();
        return id;
    }
    mJobs.erase(id);
    return 0;
}

void LExecutors::OnTimer() {
    // A poll may register or stop jobs: walk a copy.
    std::vector<TInterfacePtr<IJobData>> jobs;
    jobs.reserve(mJobs.size());
    for (const auto& [id, job] : mJobs) {
        jobs.push_back(job);
    }

    std::vector<TInterfacePtr<IJobData>> ended;
    // Every job is polled before any is removed; OnRemove and Finish then run for each ended job,
    // and only then is its id erased.
    for (const TInterfacePtr<IJobData>& job : jobs) {
        job->Poll();
        const int32_t state = job->GetState();
        if (state == KJobFinished || state == KJobState4) {
            ended.push_back(job);
        }
    }
    for (const TInterfacePtr<IJobData>& job : ended) {
        job->OnRemove();
        job->Finish();
        mJobs.erase(job->GetId());
    }
    // Stops the timer once the last job has been erased.
    UpdateTimer();
}

void LExecutors::AbortAllJobs() {
    // mJobs is emptied before any Abort runs, so calls made from inside Abort see no registered
    // jobs. Only running jobs are aborted; the others are dropped without Finish.
    std::map<int32_t, TInterfacePtr<IJobData>> jobs = std::exchange(mJobs, {});
    for (const auto& [id, job] : jobs) {
        if (job->GetState() == KJobRunning) {
            job->Abort();
        }
    }
}

TTimerCallback LExecutors::TimerCallback() {
    // StopTimer is given a callback built the same way as the one StartTimer got: the same
    // function and the same this.
    return TTimerCallback{&RunExecutorsTick, &RunExecutorsTick, this};
}

void LExecutors::UpdateTimer() {
    const bool wanted = !mJobs.empty();
    // Acts only when the map changes between empty and non-empty.
    if (wanted == mTimerRunning) {
        return;
    }
    mTimerRunning = wanted;
    if (wanted) {
        mDispatcher->StartTimer(KExecutorsTimerInterval, TimerCallback(), 0);
    } else {
        mDispatcher->StopTimer(TimerCallback());
    }
}

void InstallExecutors() {
    gExecutors = new LExecutors;
}

void ReleaseExecutors() {
    gExecutors = nullptr;
}

// Returns a plain pointer to the installed instance without taking ownership, or null when none is
// installed.
TExecutors* CurrentExecutors() {
    return gExecutors.Get();
}
