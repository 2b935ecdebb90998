/*
 * Tests for the job registry. Jobs start through RunFunction or RegisterJob and get ids that count
 * every registration. A recording timer dispatcher, installed by the fixture in place of a real
 * timer, drives them tick by tick. FakeFunction lets each test choose whether a job goes on after
 * Run, and it keeps the job's context so the test can change the job's state as the job itself
 * would. A shared calls vector records the order of run, poll, remove, finish and abort. The tests
 * check that the timer starts with the first kept job and stops with the last removal, that ticks
 * remove jobs in a final state, and that destruction aborts only running jobs.
 */
#include "recording_timer_dispatcher.h"

#include <appenv/Executors.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using appenv_test::RecordingTimerDispatcher;

// Work whose Run result is chosen by the test; it keeps the context so that the test can play
// the job's own code.
class FakeFunction final : public TForgetable, public IJobFunction {
public:
    // The calls vector is optional; with a null pointer Note records nothing and only the counters
    // change.
    explicit FakeFunction(bool goesOn, std::vector<std::string>* calls = nullptr)
        : mGoesOn(goesOn), mCalls(calls) {}

    // Returning false tells the registry that the job ended during its start, so it is not kept;
    // the first test expects a job count of 0 after such a run. The state is read here to show
    // that Run is called while the job is already KJobRunning.
    bool Run(TJobContext* context) override {
        this->context = context;
        stateDuringRun = context->GetState();
        Note("run");
        return mGoesOn;
    }
    // Counted so the tests can check that a removed job is finished exactly once, even across
    // later ticks.
    void Finish() override {
        ++finishes;
        Note("finish");
    }
    void Abort() override {
        ++aborts;
        Note("abort");
    }

    // Public so the tests can read them; context stays null until the registry calls Run.
    TJobContext* context = nullptr;
    int32_t stateDuringRun = 0;
    int finishes = 0;
    int aborts = 0;

private:
    void Note(const char* what) {
        if (mCalls != nullptr) {
            mCalls->push_back(what);
        }
    }

    bool mGoesOn;
    std::vector<std::string>* mCalls;
};

// Each test gets a fresh registry wired to a recording dispatcher, so Tick() stands in for the
// timer and its starts and stops can be inspected.
class Executors : public testing::Test {
protected:
    Executors() : executors(new LExecutors), dispatcher(new RecordingTimerDispatcher) {
        executors->SetTimerDispatcher(dispatcher);
    }

    // Writes the id that RunFunction returned into id and hands back the function, so the test
    // keeps a reference for reading its counters and context.
    TPtr<FakeFunction> Run(bool goesOn, int32_t& id) {
        TPtr<FakeFunction> function = new FakeFunction(goesOn, &calls);
        id = executors->RunFunction(TInterfacePtr<IJobFunction>(function));
        return function;
    }

    // Declared before executors so that it is destroyed after it, because destroying the registry
    // aborts and finishes jobs whose functions still push into this vector.
    std::vector<std::string> calls;
    TPtr<LExecutors> executors;
    TPtr<RecordingTimerDispatcher> dispatcher;
};

// Trace: the first job returns false from Run and gets 0 back, yet it uses up id 1, so the next
// two jobs get 2 and 3. Only the second job starts the timer, with interval 20, reserved 0, and
// the registry as the callback context.
TEST_F(Executors, IdsCountEveryRegistrationAndTheTimerStartsWithTheFirstJobThatGoesOn) {
    int32_t first = -1, second = -1, third = -1;
    TPtr<FakeFunction> done = Run(false, first);
    EXPECT_EQ(first, 0) << "a job that finishes during its start is not kept";
    EXPECT_EQ(executors->JobCount(), 0u);
    EXPECT_FALSE(executors->HasJob(1));
    EXPECT_TRUE(dispatcher->starts.empty());
    EXPECT_EQ(done->stateDuringRun, KJobRunning);

    TPtr<FakeFunction> a = Run(true, second);
    TPtr<FakeFunction> b = Run(true, third);
    EXPECT_EQ(second, 2) << "the finished job used up id 1";
    EXPECT_EQ(third, 3);
    EXPECT_EQ(executors->JobCount(), 2u);
    EXPECT_EQ(executors->JobState(2), KJobRunning);
    EXPECT_EQ(executors->JobState(4), KJobNotRegistered);
    ASSERT_EQ(dispatcher->starts.size(), 1u) << "only the first job that goes on starts the timer";
    EXPECT_EQ(dispatcher->starts[0].interval, 20);
    EXPECT_EQ(dispatcher->starts[0].reserved, 0);
    EXPECT_EQ(dispatcher->starts[0].callback.context, executors.Get());
}

// Trace: two running jobs survive a tick. Moving one to KJobState4 makes the next tick finish and
// remove it while the timer runs on. Moving the other to KJobFinished removes it and stops the
// timer with the same callback that started it. A further tick calls nothing.
TEST_F(Executors, TickRemovesJobsInAFinalStateAndTheLastRemovalStopsTheTimer) {
    int32_t id3 = 0, id4 = 0;
    TPtr<FakeFunction> toState3 = Run(true, id3);
    TPtr<FakeFunction> toState4 = Run(true, id4);

    dispatcher->Tick();
    EXPECT_EQ(executors->JobCount(), 2u) << "running jobs stay";

    // The test plays the job's own code by setting the state through the context kept at Run.
    toState4->context->SetState(KJobState4);
    EXPECT_TRUE(executors->IsJobInState4(id4));
    EXPECT_FALSE(executors->IsJobInState4(id3));
    dispatcher->Tick();
    EXPECT_EQ(toState4->finishes, 1);
    EXPECT_EQ(executors->JobState(id4), KJobNotRegistered);
    EXPECT_TRUE(executors->HasJob(id3));
    EXPECT_TRUE(dispatcher->stops.empty()) << "a job is left";

    toState3->context->SetState(KJobFinished);
    EXPECT_FALSE(executors->IsJobInState4(id3)) << "state 3 is not state 4";
    dispatcher->Tick();
    EXPECT_EQ(toState3->finishes, 1);
    EXPECT_EQ(executors->JobCount(), 0u);
    ASSERT_EQ(dispatcher->stops.size(), 1u);
    EXPECT_EQ(dispatcher->stops[0], dispatcher->starts[0].callback);

    dispatcher->Tick();
    EXPECT_EQ(toState3->finishes + toState4->finishes, 2) << "finished once only";
    EXPECT_EQ(toState3->aborts + toState4->aborts, 0);
}

// A job that records the registry's calls, to see their order.
class RecordingJob final : public TJobBase<NExecutor::TVoid, int> {
public:
    RecordingJob(TInterfacePtr<IJobFunction> function, TPtr<TJobContext> context,
                 std::vector<std::string>* calls)
        : TJobBase(std::move(function), std::move(context)), mCalls(calls) {}
    // Each entry carries the job id, so the order across jobs shows in the shared log.
    void Poll() override { mCalls->push_back("poll " + std::to_string(GetId())); }
    void OnRemove() override { mCalls->push_back("remove " + std::to_string(GetId())); }

private:
    std::vector<std::string>* mCalls;
};

// Three jobs registered directly get ids 1, 2 and 3. With job 1 finished and job 3 in state 4, one
// tick first polls all three in id order, then calls OnRemove and the function's Finish for each
// final job in turn.
TEST_F(Executors, TickPollsInIdOrderThenRemovesAndFinishes) {
    std::vector<TPtr<TJobContext>> contexts;
    for (int i = 0; i < 3; ++i) {
        contexts.push_back(new TJobContext(executors.Get()));
        TPtr<RecordingJob> job = new RecordingJob(
            TInterfacePtr<IJobFunction>(new FakeFunction(true, &calls)), contexts.back(), &calls);
        EXPECT_EQ(executors->RegisterJob(TInterfacePtr<IJobData>(job)), i + 1);
    }
    EXPECT_EQ(contexts[0]->Owner(), executors.Get());
    contexts[0]->SetState(KJobFinished);
    contexts[2]->SetState(KJobState4);
    // Drops whatever was recorded during registration, so only the tick's calls are compared.
    calls.clear();

    dispatcher->Tick();
    EXPECT_EQ(calls, (std::vector<std::string>{"poll 1", "poll 2", "poll 3", "remove 1", "finish",
                                               "remove 3", "finish"}));
    EXPECT_EQ(executors->JobCount(), 1u);
    EXPECT_TRUE(executors->HasJob(2));
}

TEST_F(Executors, StopRequestReachesAJobWorkingOnItsOwnThread) {
    // The job's thread works until asked to stop, then reports the end through its context.
    class ThreadedFunction final : public TForgetable, public IJobFunction {
    public:
        // Run returns true at once and leaves a worker thread spinning until the context reports a
        // stop request. The worker then sets KJobFinished itself, outside any tick.
        bool Run(TJobContext* context) override {
            worker = std::thread([context] {
                while (!context->IsStopRequested()) {
                    std::this_thread::yield();
                }
                context->SetState(KJobFinished);
            });
            return true;
        }
        void Finish() override { ++finishes; }
        void Abort() override {}
        std::thread worker;
        int finishes = 0;
    };
    TPtr<ThreadedFunction> function = new ThreadedFunction;
    const int32_t id = executors->RunFunction(TInterfacePtr<IJobFunction>(function));
    ASSERT_EQ(id, 1);

    // An unknown id is ignored, and the following tick leaves the running job in place.
    executors->RequestJobStop(99); // not registered: nothing
    dispatcher->Tick();
    EXPECT_EQ(executors->JobState(id), KJobRunning);

    executors->RequestJobStop(id);
    // Joining makes the worker's SetState visible before JobState is read. The job stays
    // registered as finished until the next tick removes it.
    function->worker.join();
    EXPECT_EQ(executors->JobState(id), KJobFinished);
    dispatcher->Tick();
    EXPECT_FALSE(executors->HasJob(id));
    EXPECT_EQ(function->finishes, 1);
}

TEST_F(Executors, DestructionAbortsRunningJobsOnlyAndStopsTheTimer) {
    int32_t runningId = 0, finishedId = 0;
    TPtr<FakeFunction> running = Run(true, runningId);
    TPtr<FakeFunction> finished = Run(true, finishedId);
    // Finished but never ticked, so it is still registered when the registry goes away.
    finished->context->SetState(KJobFinished); // waits for a tick that never comes
    calls.clear();

    // Dropping the fixture's only reference destroys the registry while one job is running and one
    // is finished.
    executors = nullptr;

    // Only the running job is aborted, then finished; the job already in a final state gets
    // neither call.
    EXPECT_EQ(calls, (std::vector<std::string>{"abort", "finish"}));
    EXPECT_EQ(running->aborts, 1);
    EXPECT_EQ(running->finishes, 1);
    EXPECT_EQ(finished->aborts + finished->finishes, 0);
    ASSERT_EQ(dispatcher->stops.size(), 1u);
    EXPECT_EQ(dispatcher->stops[0], dispatcher->starts[0].callback);
    // A count of 1 means only the fixture's pointer still holds the dispatcher.
    EXPECT_EQ(dispatcher->ReferenceCount(), 1) << "the registry gave its dispatcher back";
}

// No process-wide registry exists at first. Installing creates an empty one that uses the process
// timer dispatcher, a second install still leaves one in place, and release empties it again.
TEST(ExecutorsInstallation, InstallReplacesAndReleaseEmptiesTheProcessWideRegistry) {
    EXPECT_EQ(CurrentExecutors(), nullptr);
    InstallExecutors();
    TExecutors* first = CurrentExecutors();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->JobCount(), 0u);
    EXPECT_EQ(first->GetTimerDispatcher().Get(), GetTimerDispatcher().Get());
    InstallExecutors();
    EXPECT_NE(CurrentExecutors(), nullptr);
    ReleaseExecutors();
    EXPECT_EQ(CurrentExecutors(), nullptr);
}

} // namespace
