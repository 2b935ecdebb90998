/*
 * Provides millisecond stamps that remember which clock set them, microsecond stamps from the
 * performance counter, and meters that keep a maximum duration per slot while metering is on.
 * Elapsed reads the same clock the stamp was set with, and differences are computed in 32 bits
 * with wraparound. The process start stamp starts with no clock until SetProcessStartStampToNow
 * sets it.
 */
#include <diagnostics/TimeStamps.h>

#include <diagnostics/TickClocks.h>
#include <kestrun/assert.h>

#include <atomic>

namespace {

// constinit means no clock is read during static initialization; the stamp stays at 0 until it is
// set.
constinit TMilliSecondsStamp gProcessStartStamp(0, nullptr);

std::atomic<bool> gPerformanceMetersOn{false};

// One maximum per slot, in seconds, starting at 0.
std::atomic<double> gMaximumDurations[KPerformanceMeterSlots] = {};

bool IsMeterSlot(int32_t slot) {
    return slot >= 0 && slot < KPerformanceMeterSlots;
}

// For then=10 and now=25 the result is 15. When now is smaller, for then=0xFFFFFFF0 and now=5, it
// is 0xFFFFFFFF-0xFFFFFFF0+5 = 20.
uint32_t WrappedDifference(int64_t then, int64_t now) {
    // Unsigned arithmetic: only the low 32 bits matter and no value can overflow.
    const uint64_t from = static_cast<uint64_t>(then);
    const uint64_t to = static_cast<uint64_t>(now);
    return static_cast<uint32_t>(now >= then ? to - from : 0xFFFFFFFFu - from + to);
}

} // namespace

TMilliSecondsStamp::TMilliSecondsStamp() : mTicks(0), mClock(nullptr) {
    SetToNow(*this);
}

int32_t TMilliSecondsStamp::SetToNow(TMilliSecondsStamp& stamp) {
    // Storing this function lets Elapsed read the same clock later.
    stamp.mClock = &TMilliSecondsStamp::SetToNow;
    stamp.mTicks = MillisecondTick();
    return static_cast<int32_t>(stamp.mTicks);
}

int32_t TMilliSecondsStamp::SetToSystemNow(TMilliSecondsStamp& stamp) {
    stamp.mClock = &TMilliSecondsStamp::SetToSystemNow;
    // Reads the platform tick directly and bypasses any installed timer clock.
    stamp.mTicks = static_cast<int64_t>(platform::MillisecondTick());
    return static_cast<int32_t>(stamp.mTicks);
}

uint32_t TMilliSecondsStamp::Elapsed() const {
    // A stamp that never had a clock reads the replaceable one rather than calling null.
    TMilliSecondsStamp now(0, nullptr);
    (mClock != nullptr ? mClock : &TMilliSecondsStamp::SetToNow)(now);
    return WrappedDifference(mTicks, now.mTicks);
}

uint32_t TMilliSecondsStamp::Difference(const TMilliSecondsStamp& then,
                                        const TMilliSecondsStamp& now) {
    return WrappedDifference(then.mTicks, now.mTicks);
}

TMilliSecondsStamp& ProcessStartStamp() {
    return gProcessStartStamp;
}

int32_t SetProcessStartStampToNow() {
    return TMilliSecondsStamp::SetToNow(gProcessStartStamp);
}

TMicroSecondsStamp::TMicroSecondsStamp() : mTicks(ReadPerformanceCounter()) {}

TPerformanceMeter::TPerformanceMeter(int32_t slot) : mSlot(slot) {
    KESTRUN_ASSERT(IsMeterSlot(slot));
}

TPerformanceMeter::~TPerformanceMeter() {
    if (ArePerformanceMetersOn()) {
        // The duration is recorded only if meters are on when the meter is destroyed, converted
        // from milliseconds to seconds.
        RecordMaximumDuration(mSlot, MillisecondsBetween(mTicks, ReadPerformanceCounter()) * 0.001);
    }
}

bool ArePerformanceMetersOn() {
    return gPerformanceMetersOn.load(std::memory_order_relaxed);
}

void SetPerformanceMetersOn(bool on) {
    gPerformanceMetersOn.store(on, std::memory_order_relaxed);
}

void RecordMaximumDuration(int32_t slot, double seconds) {
    KESTRUN_ASSERT(IsMeterSlot(slot));
    std::atomic<double>& longest = gMaximumDurations[slot];
    // Only a larger value is stored, so a slot never decreases, and negative durations never
    // replace the initial 0.
    if (seconds > longest.load(std::memory_order_relaxed)) {
        longest.store(seconds, std::memory_order_relaxed);
    }
}

double MaximumDuration(int32_t slot) {
    KESTRUN_ASSERT(IsMeterSlot(slot));
    return gMaximumDurations[slot].load(std::memory_order_relaxed);
}
