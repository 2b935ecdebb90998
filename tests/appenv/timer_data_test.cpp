/*
 * Tests the process-wide timer data: the timer queue's order, erasing queue keys, removing entries
 * from the timer entry list while its cursor stays valid, the walk over tick callbacks under a
 * clock the test drives, and the main-thread hook. The fixture empties the queue, the entry list
 * and the tick callbacks before and after each test, and points their iterators at the emptied
 * containers' ends. Tick tests share gNow and gCalls: each callback records its name and moves
 * gNow on by its step's milliseconds.
 */
#include <appenv/TimerData.h>

#include <core/TException.h>
#include <core/TLocalizedText.h>
#include <diagnostics/MessageBox.h>
#include <diagnostics/TickClocks.h>
#include <system/ThreadKind.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the queue in iteration order as (dueTime, sequence) pairs, so one comparison checks both
// order and content.
std::vector<std::pair<uint64_t, uint64_t>> QueueOrder() {
    std::vector<std::pair<uint64_t, uint64_t>> order;
    for (const TTimerKey& key : TimerQueue()) {
        order.emplace_back(key.dueTime, key.sequence);
    }
    return order;
}

class TimerData : public testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override {
        Clear();
        // An empty clock function is handed back so the clock over gNow that TickCallbacksTest
        // sets does not outlive the test.
        SetTimerClockFunction({});
    }
    // Clearing a container leaves its saved iterators pointing at erased elements, so the cursor,
    // resume and next iterators are reset to the new end() right after each clear.
    static void Clear() {
        TimerQueue().clear();
        TTimerEntryList& entries = TimerEntryList();
        entries.entries.clear();
        entries.cursor = entries.entries.end();
        TTickCallbacks& ticks = TickCallbacks();
        ticks.list.clear();
        ticks.resume = ticks.list.end();
        ticks.next = ticks.list.end();
    }
};

TEST_F(TimerData, QueueServesByDueTimeThenBySequence) {
    const uint64_t late = 0xFFFF'FFFF'FFFF'FFF0; // compared unsigned: after every small time
    for (const TTimerKey key : {TTimerKey{5, 0, 100}, TTimerKey{1, 0, late}, TTimerKey{9, 0, 50},
                                TTimerKey{3, 0, 100}, TTimerKey{0, 0, 100}}) {
        TimerQueue().insert(key);
    }
    // Traced: the key due at 50 comes first; the three keys due at 100 follow by sequence 0, 3, 5;
    // `late` comes last although its sequence, 1, is small, because due time is compared first.
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {50, 9}, {100, 0}, {100, 3}, {100, 5}, {late, 1}};
    EXPECT_EQ(QueueOrder(), expected);
}

TEST_F(TimerData, ErasingAKeyIgnoresItsMiddleWordAndKeepsOtherKeys) {
    // The erased key {1, 99, 100} matches {1, 7, 100} although the middle words differ; {2, 7,
    // 100} (same due time, other sequence) and {1, 7, 200} (same sequence, other due time) stay.
    TimerQueue() = {{1, 7, 100}, {2, 7, 100}, {1, 7, 200}};
    EraseFromTimerQueue({1, 99, 100});
    EXPECT_EQ(QueueOrder(), (std::vector<std::pair<uint64_t, uint64_t>>{{100, 2}, {200, 1}}));

    // The eraser only holds its key; the queue changes when it is invoked.
    const TTimerQueueEraser eraser{{1, 0, 200}};
    EXPECT_EQ(TimerQueue().size(), 2u) << "the eraser waits until it is called";
    eraser();
    EXPECT_EQ(QueueOrder(), (std::vector<std::pair<uint64_t, uint64_t>>{{100, 2}}));
}

TEST_F(TimerData, RemovingAnEntryMovesACursorOnItToItsSuccessor) {
    struct Case {
        const char* name;
        TTimerKey removed;
        int cursorAt;    // index of the cursor before, -1 for the end
        int cursorAfter; // index after, in the shortened list; -1 for the end
        std::size_t sizeAfter;
    };
    // The list is entries 10, 20 and 30. Removing 20 under the cursor moves the cursor to 30, now
    // at index 1. Removing 30 under the cursor moves it to end(). Removing 10 leaves the cursor on
    // 30, which shifts to index 1. {2, 0, 30} matches no entry, so nothing moves.
    const Case cases[] = {
        {"cursor on the removed middle entry", {2, 0, 20}, 1, 1, 2},
        {"cursor on the removed last entry", {3, 0, 30}, 2, -1, 2},
        {"cursor elsewhere", {1, 0, 10}, 2, 1, 2},
        {"no entry matches both words", {2, 0, 30}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTimerEntryList& list = TimerEntryList();
        // Each case rebuilds the list, because the previous case shortened it.
        list.entries = {{0, 1, 0, 10}, {0, 2, 0, 20}, {0, 3, 0, 30}};
        list.cursor =
            c.cursorAt < 0 ? list.entries.end() : std::next(list.entries.begin(), c.cursorAt);

        RemoveTimerEntry(c.removed);

        EXPECT_EQ(list.entries.size(), c.sizeAfter);
        const auto expected =
            c.cursorAfter < 0 ? list.entries.end() : std::next(list.entries.begin(), c.cursorAfter);
        EXPECT_TRUE(list.cursor == expected);
    }
}

// Tick callbacks record their names; the clock is the test's.
int32_t gNow = 0;
std::vector<std::string> gCalls;

struct TickStep {
    std::string name;
    int32_t milliseconds = 0; // how long the callback "runs"
    bool removesItself = false;
    bool throws = false;
};

// A tick callback that erases its own entry from the list being walked when asked, so the test can
// check that the walk copes with an erased element.
void RunStep(void* context, const TMilliSecondsStamp&, TTickCallbackList& list) {
    auto* step = static_cast<TickStep*>(context);
    gCalls.push_back(step->name);
    gNow += step->milliseconds;
    if (step->removesItself) {
        for (auto entry = list.begin(); entry != list.end(); ++entry) {
            if (entry->context == context) {
                list.erase(entry);
                break;
            }
        }
    }
    if (step->throws) {
        throw TException(TLocalizedText(TString(u"tick failed")));
    }
}

int32_t gBoxes = 0;
// Used as MessageHandler: counts every message box it is asked to show and returns 0.
int32_t CountBox(void*, const TString&, const TString&, const char*, int32_t, bool) {
    ++gBoxes;
    return 0;
}

class TickCallbacksTest : public TimerData {
protected:
    void SetUp() override {
        TimerData::SetUp();
        // The walk reads time only through gNow, starting at 1000, so each step's milliseconds
        // decide when the budget runs out.
        gNow = 1000;
        gCalls.clear();
        SetTimerClockFunction([] { return gNow; });
    }
    // The entry keeps a pointer to the step, so the step must outlive every walk; here steps are
    // locals of the test body.
    void Add(TickStep& step) { TickCallbacks().list.push_back({0, &RunStep, &step}); }
};

TEST_F(TickCallbacksTest, WalkSurvivesACallbackThatRemovesItsOwnEntry) {
    TickStep a{"a"}, b{"b", 0, true}, c{"c"};
    Add(a);
    Add(b);
    Add(c);
    RunTickCallbacks();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(TickCallbacks().list.size(), 2u);
}

// Traced: the clock starts at 1000 and reads 1040 after a, so b still runs. b moves it to 1041, so
// c is never called.
TEST_F(TickCallbacksTest, WalkEndsAfterTheCallbackThatSpendsTheBudget) {
    TickStep a{"a", 40}, b{"b", 1}, c{"c"};
    Add(a);
    Add(b);
    Add(c);
    RunTickCallbacks();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a", "b"}))
        << "40 ms reach the deadline without passing it; one more passes it";
}

TEST_F(TickCallbacksTest, ResumedEntryRunsFirstAndOnlyOnce) {
    TickStep a{"a"}, b{"b"}, c{"c"};
    Add(a);
    Add(b);
    Add(c);
    // With resume on b, b runs first and the walk then goes from the start, skipping b. The second
    // walk is expected to begin at b again; b's 41 ms use up the budget, so it ends there.
    TickCallbacks().resume = std::next(TickCallbacks().list.begin());
    RunTickCallbacks();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"b", "a", "c"}));

    gCalls.clear();
    b.milliseconds = 41;
    RunTickCallbacks();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"b"}));
}

TEST_F(TickCallbacksTest, ExceptionEndsTheWalkAndIsShown) {
    // The handler is swapped for CountBox and restored right after the walk, before any check. The
    // test expects the walk to catch a's exception itself, show one box, and skip b.
    const TMessageHandler savedHandler = MessageHandler;
    MessageHandler = &CountBox;
    gBoxes = 0;
    TickStep a{"a", 0, false, true}, b{"b"};
    Add(a);
    Add(b);
    EXPECT_NO_THROW(RunTickCallbacks());
    MessageHandler = savedHandler;
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a"}));
    EXPECT_EQ(gBoxes, 1);
}

struct HookRecord {
    int calls = 0;
    uint8_t flagDuringCall = 0xFF;
};

// Counts calls and records the hook's flag as seen during the call, so the test can see that the
// flag is 0 at that moment.
void RecordHook(void* argument) {
    auto* record = static_cast<HookRecord*>(argument);
    ++record->calls;
    record->flagDuringCall = MainThreadHook().flag;
}

TEST(MainThreadHook, RunsOnlyOnMainFamilyThreadsWhileNotSuppressed) {
    TMainThreadHook& hook = MainThreadHook();
    const TMainThreadHook saved = hook;
    HookRecord record;
    // The hook is set to RecordHook on `record`, not suppressed, with its flag at 7, so the test
    // can check that the flag is put back afterwards.
    hook = {&RecordHook, &record, false, 7};

    struct Case {
        const char* name;
        uint32_t kind; // 0: untagged
        bool suppressed;
        int calls;
    };
    const Case cases[] = {
        {"untagged thread", 0, false, 0},
        {"audio thread", KAudio, false, 0},
        {"main thread, suppressed", KGui, true, 0},
        {"main thread", KGui, false, 1},
        {"file thread (same family)", KFile, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record = HookRecord();
        hook.suppressed = c.suppressed;
        // Each case uses a fresh thread so that its thread kind never touches the test's thread.
        // Kind 0 leaves the new thread untagged. The join comes before the next iteration, so
        // capturing `c` by reference is sound.
        std::thread([&c] {
            if (c.kind != 0) {
                SetCurrentThreadKind(c.kind);
            }
            RunMainThreadHook();
        }).join();
        EXPECT_EQ(record.calls, c.calls);
        if (c.calls != 0) {
            EXPECT_EQ(record.flagDuringCall, 0) << "the flag is cleared while the hook runs";
        }
        EXPECT_EQ(hook.flag, 7) << "and put back afterwards";
    }
    // Restores the hook that was in place before the test, because it is process-wide.
    hook = saved;
}

} // namespace
