#pragma once
// Jobs of the executors registry: the interface through which the registry drives a job, the
// work a simple job runs, and the execution context through which a job's own threads publish
// its state.

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>
#include <core/TPtr.h>

#include <cstdint>
#include <mutex>
#include <utility>

class LExecutors;

namespace NExecutor {
struct TVoid {};
} // namespace NExecutor

enum EJobState : int32_t {
    // What the registry answers for an id that is not registered.
    KJobNotRegistered = 0,
    KJobCreated = 1,
    KJobRunning = 2,
    KJobFinished = 3,
    // The second final state; only a job's own code sets it.
    KJobState4 = 4,
};

class IJobData {
public:
    virtual void SetId(int32_t id) = 0;
    virtual int32_t GetId() const = 0;
    virtual int32_t GetState() const = 0;
    // True: the job goes on after this call and stays registered.
    virtual bool Start() = 0;
    virtual void OnRemove() = 0;
    virtual void Finish() = 0;
    // Called on every tick of the registry.
    virtual void Poll() = 0;
    virtual void RequestStop() = 0;
    virtual void Abort() = 0;

protected:
    ~IJobData() = default;
};

template <class TResult, class TProgress>
class TExecutionContext;

// State and stop request are guarded by the context's mutex: a job's own threads may read and
// write them while the registry asks.
template <>
class TExecutionContext<NExecutor::TVoid, int> : public TForgetable {
public:
    explicit TExecutionContext(LExecutors* owner) : mOwner(owner) {}

    // The registry that made the job; not counted.
    LExecutors* Owner() const { return mOwner; }

    int32_t GetState() const;
    void SetState(int32_t state);
    bool IsStopRequested() const;
    void RequestStop();

private:
    mutable std::mutex mLock;
    LExecutors* mOwner;
    int32_t mState = KJobCreated;
    bool mStopRequested = false;
};

using TJobContext = TExecutionContext<NExecutor::TVoid, int>;

class IJobFunction {
public:
    // True: the job goes on after Run returns; false: it is finished.
    virtual bool Run(TJobContext* context) = 0;
    virtual void Finish() = 0;
    virtual void Abort() = 0;

protected:
    ~IJobFunction() = default;
};

template <class TResult, class TProgress>
class TJobBase;

template <>
class TJobBase<NExecutor::TVoid, int> : public TForgetable, public IJobData {
public:
    TJobBase(TInterfacePtr<IJobFunction> function, TPtr<TJobContext> context)
        : mFunction(std::move(function)), mContext(std::move(context)) {}

    void SetId(int32_t id) override { mId = id; }
    int32_t GetId() const override { return mId; }
    int32_t GetState() const override { return mContext->GetState(); }
    // Running while the function runs; finished when it returns false.
    bool Start() override;
    void Finish() override;
    void RequestStop() override { mContext->RequestStop(); }
    // The function's Abort, then its Finish.
    void Abort() override;

    TJobContext* Context() const { return mContext.Get(); }

private:
    int32_t mId = -1;
    TInterfacePtr<IJobFunction> mFunction;
    // Declared last: released before the function.
    TPtr<TJobContext> mContext;
};

// A job that needs nothing on its removal nor on a tick.
class TSimpleJob final : public TJobBase<NExecutor::TVoid, int> {
public:
    using TJobBase::TJobBase;

    void OnRemove() override {}
    void Poll() override {}
};
