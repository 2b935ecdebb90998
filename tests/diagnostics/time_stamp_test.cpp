#include <diagnostics/TickClocks.h>
#include <diagnostics/TimeStamps.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A millisecond clock that only moves when told: the 32-bit tick it stands for, read as int32.
class TimeStampTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = SetTimerClockFunction([this] { return static_cast<int32_t>(mTick); });
    }
    void TearDown() override { SetTimerClockFunction(std::move(mSaved)); }

    uint32_t mTick = 1000;

private:
    TimerClockFunction mSaved;
};

TEST_F(TimeStampTest, StampReadsTheReplaceableClock) {
    mTick = 5000;
    const TMilliSecondsStamp stamp;
    EXPECT_EQ(stamp.GetTicks(), 5000);
    EXPECT_EQ(stamp.GetClockFunction(), &TMilliSecondsStamp::SetToNow);
    mTick = 5040;
    EXPECT_EQ(stamp.Elapsed(), 40u);
    EXPECT_EQ(TimerClock(), 5040);
}

struct WrapCase {
    const char* name;
    uint32_t then;
    uint32_t now;
    uint32_t elapsed;
};

class StampWrapTest : public TimeStampTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(StampWrapTest, ElapsedAcrossTheTick) {
    const WrapCase c = GetParam();
    mTick = c.then;
    const TMilliSecondsStamp stamp;
    mTick = c.now;
    EXPECT_EQ(stamp.Elapsed(), c.elapsed);
    EXPECT_EQ(TMilliSecondsStamp::Difference(stamp, TMilliSecondsStamp()), c.elapsed);
}

const std::vector<WrapCase> kWrapCases = {
    {"Forward", 1000, 1500, 500},
    {"Same", 1000, 1000, 0},
    // The 32-bit tick wraps; read as int32 the clock only crosses 0.
    {"TickWraps", 0xFFFFFFF0u, 5, 21},
    // The int32 reading wraps: one short, as the rule says.
    {"SignedReadingWraps", 0x7FFFFFF0u, 0x80000005u, 20},
};

INSTANTIATE_TEST_SUITE_P(Ticks, StampWrapTest, ::testing::ValuesIn(kWrapCases),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                             return std::string(info.param.name);
                         });

// A clock function that ignores the replaceable clock, as a system-tick stamp does.
int64_t gFixedNow = 0;
int32_t FixedNow(TMilliSecondsStamp& stamp) {
    stamp = TMilliSecondsStamp(gFixedNow, &FixedNow);
    return static_cast<int32_t>(gFixedNow);
}

TEST(StampTest, ZeroExtendedTickJustBeforeTheWrapGivesASmallElapsedTime) {
    const TMilliSecondsStamp stamp(0xFFFFFFF0, &FixedNow);
    gFixedNow = 5;
    EXPECT_EQ(stamp.Elapsed(), 20u); // 21 ms really; the wrap rule counts one short
    gFixedNow = 0xFFFFFFFF;
    EXPECT_EQ(stamp.Elapsed(), 15u);
}

TEST_F(TimeStampTest, ArithmeticAndOrder) {
    mTick = 200;
    const TMilliSecondsStamp stamp;
    const TMilliSecondsStamp later = stamp + 40;
    EXPECT_EQ(later.GetTicks(), 240);
    EXPECT_EQ(later.GetClockFunction(), stamp.GetClockFunction());
    EXPECT_TRUE(stamp < later);
    EXPECT_FALSE(later < stamp);
    EXPECT_EQ(TMilliSecondsStamp::Difference(stamp, later), 40u);

    TMilliSecondsStamp moved = stamp;
    moved += 40;
    EXPECT_TRUE(moved == later);
    // A stamp in the future has not elapsed: the wrap rule reads it as nearly a full turn.
    EXPECT_EQ(later.Elapsed(), 0xFFFFFFFFu - 40u);
}

TEST_F(TimeStampTest, StampWithoutClockReadsTheReplaceableClock) {
    const TMilliSecondsStamp stamp(100, nullptr);
    mTick = 150;
    EXPECT_EQ(stamp.Elapsed(), 50u);
}

TEST_F(TimeStampTest, ProcessStartStamp) {
    mTick = 7000;
    EXPECT_EQ(SetProcessStartStampToNow(), 7000);
    EXPECT_EQ(ProcessStartStamp().GetTicks(), 7000);
    mTick = 7250;
    EXPECT_EQ(ProcessStartStamp().Elapsed(), 250u);
}

TEST_F(TimeStampTest, ClockValuesAreSignExtendedAndTheSystemTickZeroExtended) {
    mTick = 0xFFFFFFFBu;
    EXPECT_EQ(TimerClock(), -5);
    EXPECT_EQ(MillisecondTick(), -5);

    // The system-tick stamp bypasses the replaceable clock.
    TMilliSecondsStamp stamp(0, nullptr);
    const int32_t tick = TMilliSecondsStamp::SetToSystemNow(stamp);
    EXPECT_EQ(stamp.GetClockFunction(), &TMilliSecondsStamp::SetToSystemNow);
    EXPECT_GE(stamp.GetTicks(), 0);
    EXPECT_LE(stamp.GetTicks(), int64_t{0xFFFFFFFF});
    EXPECT_EQ(tick, static_cast<int32_t>(stamp.GetTicks()));
}

TEST(SystemTickTest, SystemClockIsAThirtyTwoBitCount) {
    SetTimerClockFunction(nullptr);
    const int64_t tick = TimerClock();
    EXPECT_GE(tick, 0);
    EXPECT_LE(tick, int64_t{0xFFFFFFFF});
}

} // namespace
