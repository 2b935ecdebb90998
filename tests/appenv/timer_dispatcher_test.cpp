/*
 * Checks the timer dispatcher that GetTimerDispatcher returns before any other is installed. In
 * child processes, each timer request, and an executor job that asks for its tick, ends the
 * process with code 1. Once a recording dispatcher replaces it, calls made on the placeholder
 * reach the recorder.
 */
#include "recording_timer_dispatcher.h"

#include <appenv/Executors.h>
#include <appenv/TimerDispatcher.h>

#include <gtest/gtest.h>

namespace {

using appenv_test::RecordingTimerDispatcher;

void NoTick(void*) {}

// NoTick fills both function slots and the context is null; the recorder's entries are compared to
// this value.
const TTimerCallback KCallback{&NoTick, &NoTick, nullptr};

// A job that goes on after its start, so the registry asks for its tick.
class EndlessFunction final : public TForgetable, public IJobFunction {
public:
    // Returning true makes the job go on after its start.
    bool Run(TJobContext*) override { return true; }
    void Finish() override {}
    void Abort() override {}
};

TEST(TimerDispatcherDeathTest, PlaceholderEndsTheProcessOnAnyTimerRequest) {
    // In the "threadsafe" style, Google Test runs each death test in a fresh execution of the test
    // binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GetTimerDispatcher()->StartTimer(20, KCallback, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GetTimerDispatcher()->StopTimer(KCallback), testing::ExitedWithCode(1), "");
    // The registry's first job that goes on asks for its tick.
    EXPECT_EXIT(
        {
            TPtr<LExecutors> executors = new LExecutors;
            executors->RunFunction(TInterfacePtr<IJobFunction>(new EndlessFunction));
        },
        testing::ExitedWithCode(1), "");
}

TEST(TimerDispatcher, PlaceholderForwardsToTheDispatcherInstalledLater) {
    const TInterfacePtr<ITimerDispatcher> placeholder = GetTimerDispatcher();
    ASSERT_TRUE(placeholder);
    TPtr<RecordingTimerDispatcher> real = new RecordingTimerDispatcher;
    TInterfacePtr<ITimerDispatcher> previous = ReplaceTimerDispatcher(real);
    EXPECT_EQ(previous.Get(), placeholder.Get());

    placeholder->StartTimer(20, KCallback, 0);
    placeholder->StopTimer(KCallback);

    // The placeholder goes back before the assertions, so a failed ASSERT does not leave the
    // recorder installed.
    ReplaceTimerDispatcher(previous);
    ASSERT_EQ(real->starts.size(), 1u);
    EXPECT_EQ(real->starts[0].interval, 20);
    EXPECT_EQ(real->starts[0].callback, KCallback);
    ASSERT_EQ(real->stops.size(), 1u);
    EXPECT_EQ(real->stops[0], KCallback);
    EXPECT_EQ(GetTimerDispatcher().Get(), placeholder.Get());
}

} // namespace
