#pragma once
// Millisecond stamps on the 32-bit tick (which wraps), and performance meters that keep the
// longest duration seen per slot.

#include <compare>
#include <cstdint>

class TMilliSecondsStamp {
public:
    // Stores the current millisecond tick into the stamp and returns it.
    using ClockFunction = int32_t (*)(TMilliSecondsStamp& stamp);

    // Now, on the replaceable millisecond clock.
    TMilliSecondsStamp();
    constexpr TMilliSecondsStamp(int64_t ticks, ClockFunction clock)
        : mTicks(ticks), mClock(clock) {}

    int64_t GetTicks() const { return mTicks; }
    ClockFunction GetClockFunction() const { return mClock; }

    // Makes the replaceable clock the stamp's clock, stores its tick and returns it.
    static int32_t SetToNow(TMilliSecondsStamp& stamp);
    // The same on the system's tick, bypassing the replaceable clock.
    static int32_t SetToSystemNow(TMilliSecondsStamp& stamp);

    // Milliseconds since the stamp on its own clock, allowing for one wrap of the 32-bit tick.
    uint32_t Elapsed() const;
    // Milliseconds from `then` to `now`, allowing for one wrap of the 32-bit tick.
    static uint32_t Difference(const TMilliSecondsStamp& then, const TMilliSecondsStamp& now);

    TMilliSecondsStamp operator+(int64_t milliseconds) const {
        return TMilliSecondsStamp(mTicks + milliseconds, mClock);
    }
    TMilliSecondsStamp& operator+=(int64_t milliseconds) {
        mTicks += milliseconds;
        return *this;
    }
    friend bool operator==(const TMilliSecondsStamp& left, const TMilliSecondsStamp& right) {
        return left.mTicks == right.mTicks;
    }
    friend std::strong_ordering operator<=>(const TMilliSecondsStamp& left,
                                            const TMilliSecondsStamp& right) {
        return left.mTicks <=> right.mTicks;
    }

private:
    int64_t mTicks;
    ClockFunction mClock;
};

// The stamp of the process start; {0, null} until set.
TMilliSecondsStamp& ProcessStartStamp();
// Sets the process start stamp to now and returns the tick.
int32_t SetProcessStartStampToNow();

// A reading of the performance counter.
class TMicroSecondsStamp {
public:
    // Now.
    TMicroSecondsStamp();
    explicit TMicroSecondsStamp(int64_t ticks) : mTicks(ticks) {}

    int64_t GetTicks() const { return mTicks; }

protected:
    int64_t mTicks;
};

inline constexpr int32_t KPerformanceMeterSlots = 16;

// Measures from construction to destruction and, while meters are switched on, keeps the
// longest duration of its slot.
class TPerformanceMeter : public TMicroSecondsStamp {
public:
    explicit TPerformanceMeter(int32_t slot);
    virtual ~TPerformanceMeter();
    TPerformanceMeter(const TPerformanceMeter&) = delete;
    TPerformanceMeter& operator=(const TPerformanceMeter&) = delete;

    int32_t GetSlot() const { return mSlot; }

private:
    int32_t mSlot;
};

// The meter switch; off at start.
bool ArePerformanceMetersOn();
void SetPerformanceMetersOn(bool on);

// The slot keeps the larger of its value and `seconds`. Updates from several threads may lose
// a maximum, never corrupt one.
void RecordMaximumDuration(int32_t slot, double seconds);
// The longest duration of a slot in seconds; 0 until one is recorded.
double MaximumDuration(int32_t slot);
