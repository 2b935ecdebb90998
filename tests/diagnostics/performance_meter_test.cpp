/*
 * Tests the tick-clock conversions and the performance meters by swapping the real performance
 * counter for FakeCounter, which returns gCounter, so each test moves time by adding to it.
 * PerformanceCounterTest installs the fake in SetUp, and TearDown puts back the saved function and
 * switches meters off, so later tests see the real counter with meters off. The parameterised
 * cases check that tick differences truncate toward zero and that microseconds saturate at the
 * int32 limits. The meter tests check that a slot keeps its longest duration only while meters are
 * on, and that slots 16 and -1 abort.
 */
#include <diagnostics/TickClocks.h>
#include <diagnostics/TimeStamps.h>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <vector>

namespace {

// The only value the fake counter returns; SetUp sets it and tests advance it by hand, one tick
// per nanosecond.
int64_t gCounter = 0;
int64_t FakeCounter() {
    return gCounter;
}

// The performance counter only moves when told.
class PerformanceCounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCounter = 1'000'000'000;
        // SetPerformanceCounterFunction hands back the function it replaces, which TearDown puts
        // back.
        mSaved = SetPerformanceCounterFunction(&FakeCounter);
    }
    void TearDown() override {
        SetPerformanceCounterFunction(mSaved);
        // Meters go back off so the next test starts with the switch off, which the first check of
        // the meter test relies on.
        SetPerformanceMetersOn(false);
    }

private:
    PerformanceCounterFunction mSaved = nullptr;
};

TEST_F(PerformanceCounterTest, ElapsedTimesFromTheCounter) {
    const int64_t start = ReadPerformanceCounter();
    gCounter += 2'500'000;
    // 2'500'000 ticks at 1e-6 ms per tick is 2.5 ms, or 2500 µs.
    EXPECT_DOUBLE_EQ(ElapsedMilliseconds(start), 2.5);
    EXPECT_EQ(ElapsedMicroseconds(start), 2500);

    // A start three million ticks ahead of the counter gives negative elapsed times rather than a
    // clamp at zero.
    const int64_t future = gCounter + 3'000'000;
    EXPECT_EQ(ElapsedMicroseconds(future), -3000);
    EXPECT_DOUBLE_EQ(ElapsedMilliseconds(future), -3.0);
}

struct BetweenCase {
    const char* name;
    int64_t from;
    int64_t to;
    double milliseconds;
    int32_t microseconds;
};

class TicksBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TicksBetweenTest, Converts) {
    const BetweenCase c = GetParam();
    EXPECT_DOUBLE_EQ(MillisecondsBetween(c.from, c.to), c.milliseconds);
    EXPECT_EQ(MicrosecondsBetween(c.from, c.to), c.microseconds);
}

// Adding 1e9 to this stays below INT64_MAX (about 9.22e18), so the far-from-zero case does not
// overflow.
constexpr int64_t kLate = 9'000'000'000'000'000'000; // 285 years of nanoseconds

// Worked: 1'999 ticks is 0.001999 ms and 1.999 µs, truncated to 1; backwards it truncates to -1,
// not -2. An hour is 3.6e12 ticks, or 3.6e9 µs, which is past INT32_MAX and so clamps.
const std::vector<BetweenCase> kBetweenCases = {
    {"TruncatesTowardZero", 0, 1'999, 0.001999, 1},
    {"TruncatesTowardZeroBackwards", 1'999, 0, -0.001999, -1},
    {"ExactFarFromZero", kLate, kLate + 1'000'000'000, 1000.0, 1'000'000},
    // An hour does not fit int32 microseconds.
    {"HourSaturates", 0, 3'600'000'000'000, 3'600'000.0, INT32_MAX},
    {"HourBackwardsSaturates", 3'600'000'000'000, 0, -3'600'000.0, INT32_MIN},
    {"EndOfTheCounter", INT64_MAX - 5'000, INT64_MAX, 0.005, 5},
};

// The lambda names each test after its case, so a failure reads as
// Counts/TicksBetweenTest.Converts/HourSaturates.
INSTANTIATE_TEST_SUITE_P(Counts, TicksBetweenTest, ::testing::ValuesIn(kBetweenCases),
                         [](const ::testing::TestParamInfo<BetweenCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TickFactorTest, CounterCountsNanoseconds) {
    // One tick is one nanosecond: 1e-6 ms and 1e-3 µs.
    EXPECT_DOUBLE_EQ(KMilliSecondsPerTick, 1e-6);
    EXPECT_DOUBLE_EQ(KMicroSecondsPerTick, 1e-3);
    EXPECT_DOUBLE_EQ(KTicksPerMicroSecond, 1000.0);
    const int64_t first = ReadPerformanceCounter();
    EXPECT_GE(ReadPerformanceCounter(), first);
}

TEST_F(PerformanceCounterTest, MeterKeepsTheLongestDurationWhileSwitchedOn) {
    constexpr int32_t slot = 3;
    // ASSERT rather than EXPECT, because the later maxima assume slot 3 starts empty in this
    // process.
    ASSERT_EQ(MaximumDuration(slot), 0.0);
    {
        // A meter measures from its construction to its destruction; with the switch off, this 9 s
        // span must not be recorded.
        TPerformanceMeter meter(slot);
        gCounter += 9'000'000'000;
    }
    EXPECT_EQ(MaximumDuration(slot), 0.0) << "the switch is off";

    SetPerformanceMetersOn(true);
    // Durations are recorded in seconds: 2.5 s first, then a shorter 1 s leaves 2.5, then 4 s
    // raises it to 4.0.
    const struct {
        int64_t nanoseconds;
        double longest;
    } runs[] = {{2'500'000'000, 2.5}, {1'000'000'000, 2.5}, {4'000'000'000, 4.0}};
    for (const auto& run : runs) {
        {
            TPerformanceMeter meter(slot);
            EXPECT_EQ(meter.GetSlot(), slot);
            gCounter += run.nanoseconds;
        }
        EXPECT_DOUBLE_EQ(MaximumDuration(slot), run.longest);
    }
}

TEST(PerformanceMeterTest, RecordMaximumDurationKeepsTheLarger) {
    constexpr int32_t slot = 15;
    // Slot 15 is accepted while 16 aborts below; a smaller later value, 0.125, leaves 0.25 in
    // place.
    RecordMaximumDuration(slot, 0.25);
    RecordMaximumDuration(slot, 0.125);
    EXPECT_EQ(MaximumDuration(slot), 0.25);
    RecordMaximumDuration(slot, 0.5);
    EXPECT_EQ(MaximumDuration(slot), 0.5);
}

TEST(PerformanceMeterDeathTest, SlotOutsideTheTableAborts) {
    // EXPECT_EXIT runs each statement in a child process, so the abort ends only the child.
    EXPECT_EXIT(RecordMaximumDuration(16, 1.0), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(TPerformanceMeter meter(-1), ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
