#include <appenv/Jobs.h>

// Each accessor takes mLock, so the state and the stop flag are read and written under the same
// lock.
int32_t TJobContext::GetState() const {
    std::lock_guard lock(mLock);
    return mState;
}

void TJobContext::SetState(int32_t state) {
    std::lock_guard lock(mLock);
    mState = state;
}

bool TJobContext::IsStopRequested() const {
    std::lock_guard lock(mLock);
    return mStopRequested;
}

void TJobContext::RequestStop() {
    std::lock_guard lock(mLock);
    mStopRequested = true;
}

// If Run returns false, the job is already done: it is marked finished, and RegisterJob then
// removes it and returns 0.
bool TJobBase<NExecutor::TVoid, int>::Start() {
    mContext->SetState(KJobRunning);
    const bool goesOn = mFunction->Run(mContext.Get());
    if (!goesOn) {
        mContext->SetState(KJobFinished);
    }
    return goesOn;
}

void TJobBase<NExecutor::TVoid, int>::Finish() {
    mFunction->Finish();
}

// Finish runs after Abort, so an aborted function is also finished. AbortAllJobs, the path that
// aborts, does not call Finish itself.
void TJobBase<NExecutor::TVoid, int>::Abort() {
    mFunction->Abort();
    mFunction->Finish();
}
