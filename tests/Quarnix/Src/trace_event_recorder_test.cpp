/*
 * Tests the trace event recorder: whether an event is recorded at all, how ticks become time
 * stamps, how texts are escaped, how arguments are formatted and copied into shard memory, how
 * full shards drop events, and how concurrent threads share shards. The Recorder helper places
 * each shard in raw memory pre-filled with a marker byte. It collects every formatted line through
 * a mutex-guarded sink and walks each shard's slots to gather stored events in EventPrecedes
 * order. CounterScope and HolderScope swap in a fixed performance counter or a holder for one
 * scope and restore the previous one afterwards. Tests either go through AddEvent, RecordEvent or
 * TScopedEvent, or call FormatEvent and StoreEvent directly on a hand-built TEvent.
 */
#include <quarnix/TraceEventRecorder.h>

#include <diagnostics/TickClocks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ter = TraceEventRecorder;

namespace {

// A context over sixteen shards of equal capacity, with its lines collected.
class Recorder {
public:
    // Each shard gets the TShard header plus capacity and guard slots, e.g. capacity 4 gives the
    // header plus eight slots. The whole block is filled with KFill before the shard is built in
    // it, so GuardsIntact can spot any byte written past the capacity.
    explicit Recorder(int64_t capacity,
                      ter::ArgumentAllocator allocator = ter::ReserveArgumentBlock) {
        // Recording needs a nonzero switch; tickRatio points at the member so a test can change
        // the conversion through Ratio() after construction.
        mContext.enabled = 1;
        mContext.tickRatio = &mRatio;
        // Each shard is followed by guard slots that no reservation may reach.
        const size_t bytes =
            sizeof(ter::TShard) + static_cast<size_t>(capacity + KGuardSlots) * ter::KSlotBytes;
        for (ter::TShard*& shard : mContext.shards) {
            void* memory = ::operator new(bytes);
            std::memset(memory, KFill, bytes);
            // Placement new builds the shard in the filled memory with the given allocator and
            // capacity and a cursor starting at zero, leaving the slots still holding KFill.
            shard = new (memory) ter::TShard{allocator, nullptr, nullptr, capacity, {0}};
        }
    }
    // The shards were built by placement new, so each is destroyed explicitly and its memory goes
    // back through operator delete, matching the operator new that allocated it.
    ~Recorder() {
        for (ter::TShard* shard : mContext.shards) {
            shard->~TShard();
            ::operator delete(shard);
        }
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    ter::TContext& Context() { return mContext; }

    bool GuardsIntact() {
        for (ter::TShard* shard : mContext.shards) {
            // The guard begins at slot index capacity, the first slot no reservation may use; all
            // its KGuardSlots slots must still hold KFill byte for byte, and the first changed
            // byte in any shard gives false.
            const auto* guard =
                reinterpret_cast<const unsigned char*>(&shard->Slot(shard->capacity));
            for (size_t i = 0; i < KGuardSlots * ter::KSlotBytes; ++i) {
                if (guard[i] != KFill) {
                    return false;
                }
            }
        }
        return true;
    }
    ter::TTickRatio& Ratio() { return mRatio; }

    // The sink is a captureless lambda so it converts to the context's function pointer; the
    // Recorder travels as the user value, and the lock is needed because concurrent threads call
    // the sink at once.
    void CollectLines() {
        mContext.sink = [](const char* line, void* user) {
            auto* self = static_cast<Recorder*>(user);
            std::lock_guard lock(self->mMutex);
            self->mLines.emplace_back(line);
        };
        mContext.sinkUser = this;
    }
    // Returns a copy taken under the lock rather than a reference to the growing vector.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mMutex);
        return mLines;
    }

    // The stored events, in the collection order.
    std::vector<const ter::TEvent*> Events() {
        std::vector<const ter::TEvent*> events;
        for (ter::TShard* shard : mContext.shards) {
            // Only slots below the cursor are walked; an event slot yields its payload, and any
            // other slot heads an argument block whose extra count skips the slots behind it, e.g.
            // extra 1 moves i past a two-slot block.
            const int64_t used = shard->cursor.load();
            for (int64_t i = 0; i < used; ++i) {
                ter::TSlot& slot = shard->Slot(i);
                if (slot.kind == ter::KSlotEvent) {
                    events.push_back(&slot.payload);
                } else {
                    i += slot.extra;
                }
            }
        }
        // Events from all shards are merged into one order by time stamp, process, thread and
        // address, as the sort test checks.
        std::sort(events.begin(), events.end(), ter::EventPrecedes);
        return events;
    }

private:
    // Four slots' worth of bytes after each shard's capacity serve as the guard.
    static constexpr size_t KGuardSlots = 4;
    static constexpr unsigned char KFill = 0xCD;

    // A multiplier of 1 over a divisor of 1 leaves ticks unchanged, as ConvertTicks with {KMax, 1,
    // 1} shows.
    ter::TTickRatio mRatio{0, 1, 1};
    ter::TContext mContext{};
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

// The start every collected line must have: time stamp, process id and the calling thread's id,
// separated by spaces.
std::string Prefix(uint64_t timeStamp) {
    return std::to_string(timeStamp) + " " + std::to_string(::getpid()) + " " +
           std::to_string(::gettid());
}

// The replaced performance counter is a captureless lambda, so the value it returns has to live in
// a global that tests set directly.
int64_t gCounter = 0;

class CounterScope {
public:
    // The value is set before the counter is swapped so the first read already sees it; the
    // previous function is kept for the destructor to put back.
    explicit CounterScope(int64_t value) {
        gCounter = value;
        mPrevious = SetPerformanceCounterFunction([] { return gCounter; });
    }
    ~CounterScope() { SetPerformanceCounterFunction(mPrevious); }
    CounterScope(const CounterScope&) = delete;
    CounterScope& operator=(const CounterScope&) = delete;

private:
    PerformanceCounterFunction mPrevious;
};

class HolderScope {
public:
    // Passing nullptr installs no holder, which the "no holder" case relies on; the previous
    // holder returns when the scope ends.
    explicit HolderScope(ter::THolder* holder) : mPrevious(SetTraceEventRecorderHolder(holder)) {}
    ~HolderScope() { SetTraceEventRecorderHolder(mPrevious); }
    HolderScope(const HolderScope&) = delete;
    HolderScope& operator=(const HolderScope&) = delete;

private:
    ter::THolder* mPrevious;
};

// Recording needs all three: an installed holder, a non-null context in it and a nonzero switch.
// The clock counts its calls, so a blocked event must also leave the clock unread; only the "on"
// case yields lines and events.
TEST(TraceEventRecorder, NothingIsRecordedUnlessHolderContextAndSwitchAllow) {
    Recorder recorder(4);
    recorder.CollectLines();
    // Static so the captureless clock lambda can reach it.
    static int clockCalls = 0;
    recorder.Context().clock = [](void*) -> uint64_t {
        ++clockCalls;
        return 1;
    };
    struct Case {
        const char* label;
        bool holder;
        bool context;
        int32_t enabled;
        size_t expected;
    };
    const std::vector<Case> cases = {
        {"no holder", false, true, 1, 0},
        {"null context", true, false, 1, 0},
        {"switched off", true, true, 0, 0},
        {"on", true, true, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clockCalls = 0;
        recorder.Context().enabled = c.enabled;
        // The holder's second member is the context; the "null context" case leaves it null.
        ter::THolder holder{nullptr, c.context ? &recorder.Context() : nullptr};
        HolderScope installed(c.holder ? &holder : nullptr);
        EXPECT_EQ(ter::ActiveContext() != nullptr, c.expected != 0);
        { ter::TScopedEvent scope("Cat", "Name"); }
        EXPECT_EQ(static_cast<size_t>(clockCalls), c.expected);
        EXPECT_EQ(recorder.Lines().size(), c.expected);
        EXPECT_EQ(recorder.Events().size(), c.expected);
    }
    // Only the "on" case wrote lines, so the first two are its begin and end, both stamped with
    // the clock's value 1.
    const std::vector<std::string> lines = recorder.Lines();
    EXPECT_EQ(lines[0], Prefix(1) + " \"Cat\" \"Name\" \"B\"");
    EXPECT_EQ(lines[1], Prefix(1) + " \"Cat\" \"Name\" \"E\"");
}

// Without a clock the line carries converted ticks and the stored event the raw ones.
TEST(TraceEventRecorder, TicksAreConvertedForTheLineOnly) {
    Recorder recorder(4);
    recorder.CollectLines();
    recorder.Ratio() = {0, 1'000'000, 1'000'000'000}; // nanoseconds to microseconds
    // About 8.5 days of uptime: ticks times the multiplier exceed 64 bits.
    const int64_t ticks = 737'869'762'948'382'064;
    // Without a clock the counter supplies the ticks: 737,869,762,948,382,064 times 1,000,000
    // exceeds 64 bits, yet the line must show ticks times 10^6 over 10^9, i.e. ticks / 1000 =
    // 737,869,762,948,382, while the stored event keeps the raw ticks.
    CounterScope counter(ticks);
    ter::AddEvent(recorder.Context(), "FileSystem", "SQueryToFileDataVector", 'B');
    ASSERT_EQ(recorder.Lines().size(), 1u);
    EXPECT_EQ(recorder.Lines()[0],
              Prefix(737'869'762'948'382) + " \"FileSystem\" \"SQueryToFileDataVector\" \"B\"");
    const std::vector<const ter::TEvent*> events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->timeStamp, static_cast<uint64_t>(ticks));
    EXPECT_EQ(events[0]->processId, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(events[0]->threadId, static_cast<uint64_t>(::gettid()));
    EXPECT_EQ(events[0]->phase, 'B');
    // AddEvent attaches no arguments of any kind.
    EXPECT_EQ(events[0]->stringCount + events[0]->intCount + events[0]->doubleCount, 0);
}

TEST(TraceEventRecorder, TickConversionDoesNotOverflow) {
    constexpr uint64_t KMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t ticks;
        uint64_t multiplier;
        uint64_t divisor;
        uint64_t expected;
    };
    // 5e9 × 1e6 / 1e9 = 5e6. KMax with the same ratio gives KMax / 1000 with no wrap. 2^63 / 1000
    // = 9,223,372,036,854,775.808, truncated. A multiplier of 3 saturates at KMax, and a divisor
    // of 0 or a null ratio leaves the ticks as they are.
    const std::vector<Case> cases = {
        {5'000'000'000, 1'000'000, 1'000'000'000, 5'000'000},
        {KMax, 1'000'000, 1'000'000'000, KMax / 1000},
        {1ull << 63, 1'000'000, 1'000'000'000, 9'223'372'036'854'775ull},
        {KMax, 1, 1, KMax},
        {KMax, 3, 1, KMax},  // saturates
        {12345, 7, 0, 12345} // no divisor: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        const ter::TTickRatio ratio{0, c.multiplier, c.divisor};
        EXPECT_EQ(ter::ConvertTicks(c.ticks, &ratio), c.expected);
    }
    EXPECT_EQ(ter::ConvertTicks(77, nullptr), 77u);
}

// A clock's values are taken as they are, and the clock gets its user value.
TEST(TraceEventRecorder, AClockGivesTheTimeStampsUnconverted) {
    // The 1/1000 ratio would shrink converted values, yet the lines carry the clock's numbers as
    // given. The clock increments the counter behind clockUser on each call, so consecutive events
    // get 123,456,789 and 123,456,790, and phases are written in the order given.
    Recorder recorder(4);
    recorder.CollectLines();
    recorder.Ratio() = {0, 1, 1000};
    uint64_t next = 123'456'789;
    recorder.Context().clock = [](void* user) { return (*static_cast<uint64_t*>(user))++; };
    recorder.Context().clockUser = &next;
    ter::AddEvent(recorder.Context(), "C", "N", 'E');
    ter::AddEvent(recorder.Context(), "C", "N", 'B');
    const std::vector<std::string> lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Prefix(123'456'789) + " \"C\" \"N\" \"E\"");
    EXPECT_EQ(lines[1], Prefix(123'456'790) + " \"C\" \"N\" \"B\"");
}

TEST(TraceEventRecorder, TextsAreEscaped) {
    struct Case {
        const char* label;
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"quote, backslash, tab, e acute", "a\"b\\c\td\xC3\xA9", "a\\\"b\\\\c\\td\\u00E9"},
        {"controls 7 to 13", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"other controls and ASCII", "\x01~ ", "\x01~ "},
        {"three and four bytes", "\xE2\x82\xAC\xF0\x9F\x98\x80", "\\u20AC\\u1F600"},
        {"invalid byte cuts the text",
         "ab\xFF"
         "cd",
         "ab"},
        {"overlong form", "x\xC0\x80y", "x"},
        {"surrogate", "x\xED\xA0\x80y", "x"},
        {"above U+10FFFF", "x\xF4\x90\x80\x80y", "x"},
        {"truncated at the end", "x\xE2\x82", "x"},
        {"lead byte inside a sequence", "x\xE2\xC3\xA9", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh recorder per case, so each case checks exactly one line.
        Recorder recorder(2);
        recorder.CollectLines();
        ter::TEvent event{};
        event.timeStamp = 7;
        event.processId = 1;
        event.threadId = 2;
        event.category = c.text;
        event.name = "plain";
        event.phase = 'B';
        // The line is formatted straight from the event and handed to the context's sink, with no
        // storing.
        ter::FormatEvent(recorder.Context(), event, recorder.Context().sink, &recorder);
        ASSERT_EQ(recorder.Lines().size(), 1u);
        EXPECT_EQ(recorder.Lines()[0], std::string("7 1 2 \"") + c.expected + "\" \"plain\" \"B\"");
    }
}

TEST(TraceEventRecorder, ArgumentsAreFormattedAndStringValuesCopied) {
    Recorder recorder(8);
    recorder.CollectLines();
    std::string value = "v\"1";
    ter::TEvent event{};
    event.timeStamp = 10;
    event.processId = 3;
    event.threadId = 4;
    event.category = "Cat";
    event.name = "Name";
    event.phase = 'E';
    event.stringCount = 2;
    event.strings[0] = {"s1", value.c_str()};
    event.strings[1] = {"s2", "\xC3\xA9"};
    event.intCount = 1;
    event.ints[0] = {"i", -5};
    event.doubleCount = 2;
    event.doubles[0] = {"d", 1.5};
    event.doubles[1] = {"e", 2.0 / 3.0};
    ter::FormatEvent(recorder.Context(), event, recorder.Context().sink, &recorder);
    // Formatting and storing are separate steps; the same event is stored after its line was
    // written.
    ter::StoreEvent(recorder.Context(), event);
    ASSERT_EQ(recorder.Lines().size(), 1u);
    // Arguments follow the phase in string, int, double order, each as a quoted name and a value.
    // String values are escaped like the category, and doubles show six decimals, so 2/3 prints as
    // 0.666667.
    EXPECT_EQ(recorder.Lines()[0], "10 3 4 \"Cat\" \"Name\" \"E\" \"s1\" \"v\\\"1\" \"s2\" "
                                   "\"\\u00E9\" \"i\" -5 \"d\" 1.500000 \"e\" 0.666667");

    // Changing the source after storing proves the stored event holds its own copy in shard
    // memory, not a pointer into the std::string.
    value = "changed";
    const std::vector<const ter::TEvent*> events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_STREQ(events[0]->strings[0].value, "v\"1");
    EXPECT_STREQ(events[0]->strings[1].value, "\xC3\xA9");
    EXPECT_EQ(events[0]->ints[0].value, -5);
    EXPECT_EQ(events[0]->doubles[0].value, 1.5);
}

TEST(TraceEventRecorder, StringValuesWithoutMemoryAreReplaced) {
    // An allocator that always returns nullptr makes every argument copy fail; the event is still
    // stored, with the fixed out-of-memory text as its value.
    Recorder recorder(2, [](ter::TShard*, size_t) -> void* { return nullptr; });
    ter::TEvent event{};
    event.category = "C";
    event.name = "N";
    event.phase = 'B';
    event.stringCount = 1;
    event.strings[0] = {"s", "value"};
    ter::StoreEvent(recorder.Context(), event);
    const std::vector<const ter::TEvent*> events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_STREQ(events[0]->strings[0].value, "<Out of arg. memory>");

    // A shard too full for the copy stores the event all the same.
    Recorder small(1);
    // A capacity of one slot holds the event itself, leaving no room for a block to copy the value
    // into.
    ter::StoreEvent(small.Context(), event);
    ASSERT_EQ(small.Events().size(), 1u);
    EXPECT_STREQ(small.Events()[0]->strings[0].value, "<Out of arg. memory>");
}

TEST(TraceEventRecorder, OverlongLinesAreNotHandedToTheSinkButStored) {
    Recorder recorder(2);
    recorder.CollectLines();
    // The line without its name: 1 2 3 "" "" "B"
    const std::string fits(2047 - std::string("1 2 3 \"\" \"\" \"B\"").size(), 'n');
    const std::string overflows = fits + "n";
    for (const std::string* name : {&fits, &overflows}) {
        ter::TEvent event{};
        event.timeStamp = 1;
        event.processId = 2;
        event.threadId = 3;
        event.category = "";
        event.name = name->c_str();
        event.phase = 'B';
        ter::FormatEvent(recorder.Context(), event, recorder.Context().sink, &recorder);
        ter::StoreEvent(recorder.Context(), event);
    }
    ASSERT_EQ(recorder.Lines().size(), 1u);
    EXPECT_EQ(recorder.Lines()[0].size(), 2047u);
    EXPECT_EQ(recorder.Events().size(), 2u);
}

// Three slots per shard fill with KShardCount × 3 events; the ten extra events find no room and
// are dropped. Each cursor must stay at exactly 3, so a failed reservation leaves the cursor where
// it was. Each event gets its own counter value as its time stamp.
TEST(TraceEventRecorder, FullShardsDropEventsAndKeepTheirCursors) {
    Recorder recorder(3);
    CounterScope counter(0);
    for (int i = 0; i < ter::KShardCount * 3 + 10; ++i) {
        gCounter = i;
        ter::AddEvent(recorder.Context(), "C", "N", 'B');
    }
    EXPECT_EQ(recorder.Events().size(), static_cast<size_t>(ter::KShardCount * 3));
    for (ter::TShard* shard : recorder.Context().shards) {
        EXPECT_EQ(shard->cursor.load(), 3);
    }
}

TEST(TraceEventRecorder, ArgumentBlocksCoverTheirWholeSize) {
    struct Case {
        size_t size;
        int64_t slots;
    };
    // Only the first slot loses room to the slot header; each further slot adds a whole
    // KSlotBytes.
    const size_t firstSlotRoom = ter::KSlotBytes - offsetof(ter::TSlot, payload);
    const std::vector<Case> cases = {
        {0, 1},
        {1, 1},
        {firstSlotRoom, 1},
        // Larger than the first slot's payload, though below one slot's size.
        {firstSlotRoom + 1, 2},
        {200, 2},
        {firstSlotRoom + ter::KSlotBytes, 2},
        {firstSlotRoom + ter::KSlotBytes + 1, 3},
    };
    // Sizes up to firstSlotRoom take one slot, up to firstSlotRoom + KSlotBytes two, and one byte
    // more three. The head slot is marked as a block with extra equal to the slot count minus one,
    // and the cursor advances by the whole count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Recorder recorder(8);
        ter::TShard* shard = recorder.Context().shards[0];
        void* block = ter::ReserveArgumentBlock(shard, c.size);
        ASSERT_EQ(block, &shard->Slot(0).payload);
        EXPECT_EQ(shard->Slot(0).kind, ter::KSlotArgumentBlock);
        EXPECT_EQ(shard->Slot(0).extra, c.slots - 1);
        EXPECT_EQ(shard->cursor.load(), c.slots);
        // The block ends within its own slots.
        EXPECT_LE(static_cast<char*>(block) + c.size,
                  reinterpret_cast<char*>(&shard->Slot(c.slots)));
    }

    // With three slots, a 2 GiB request fails outright. Exactly three slots' bytes needs a fourth
    // slot because the first slot carries the header. Both failures leave the cursor at 0.
    Recorder recorder(3);
    ter::TShard* shard = recorder.Context().shards[0];
    EXPECT_EQ(ter::ReserveArgumentBlock(shard, 0x80000000u), nullptr);
    EXPECT_EQ(ter::ReserveArgumentBlock(shard, 3 * ter::KSlotBytes), nullptr);
    EXPECT_EQ(shard->cursor.load(), 0);
    // 300 bytes takes two of the three slots; a second 300 finds only one left, fails, and the
    // cursor stays at 2.
    EXPECT_NE(ter::ReserveArgumentBlock(shard, 300), nullptr);
    EXPECT_EQ(ter::ReserveArgumentBlock(shard, 300), nullptr);
    EXPECT_EQ(shard->cursor.load(), 2);
}

// A string value that fills its block leaves the next event intact.
TEST(TraceEventRecorder, LongStringValuesDoNotSpillIntoOtherSlots) {
    // Room for every event with its block in any one shard.
    Recorder recorder(600);
    const std::string value(199, 'q'); // 200 bytes with the terminator
    ter::TEvent event{};
    event.category = "C";
    event.name = "N";
    event.phase = 'B';
    event.stringCount = 1;
    event.strings[0] = {"s", value.c_str()};
    // Two hundred events with 200-byte values; each must come back with its stamp, category and
    // value intact, so no copy wrote into a neighbouring event's slot. Distinct stamps make the
    // sorted order the storing order.
    for (int i = 0; i < 200; ++i) {
        event.timeStamp = static_cast<uint64_t>(i);
        ter::StoreEvent(recorder.Context(), event);
    }
    const std::vector<const ter::TEvent*> events = recorder.Events();
    ASSERT_EQ(events.size(), 200u);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]->timeStamp, i);
        EXPECT_STREQ(events[i]->category, "C");
        EXPECT_EQ(events[i]->strings[0].value, value);
    }
}

TEST(TraceEventRecorder, CollectedEventsSortByTimeProcessThreadAndAddress) {
    struct Key {
        uint64_t timeStamp;
        uint32_t processId;
        uint64_t threadId;
    };
    // Events 3 and 4 share a key, so only their addresses separate them, and array order puts
    // events[3] first. The rest sort by time, then process, then thread: (1,1,9) before (1,2,1)
    // before (2,1,1).
    const Key keys[5] = {{2, 1, 1}, {1, 2, 1}, {1, 1, 9}, {1, 1, 3}, {1, 1, 3}};
    ter::TEvent events[5]{};
    for (int i = 0; i < 5; ++i) {
        events[i].timeStamp = keys[i].timeStamp;
        events[i].processId = keys[i].processId;
        events[i].threadId = keys[i].threadId;
    }
    std::vector<const ter::TEvent*> order = {&events[4], &events[0], &events[1], &events[2],
                                             &events[3]};
    std::sort(order.begin(), order.end(), ter::EventPrecedes);
    EXPECT_EQ(order, (std::vector<const ter::TEvent*>{&events[3], &events[4], &events[2],
                                                      &events[1], &events[0]}));
}

// Threads record at once without losing or sharing a slot; each event names its own thread.
TEST(TraceEventRecorder, ConcurrentThreadsKeepTheirOwnEvents) {
    constexpr int KThreads = 8;
    constexpr int KEventsPerThread = 2000;
    struct Case {
        int64_t capacity;
        size_t expected;
    };
    // The first capacity is twice an even share of all events per shard, so nothing is dropped; at
    // 100 slots every shard fills and holds exactly 100.
    const std::vector<Case> cases = {
        {KThreads * KEventsPerThread / ter::KShardCount * 2, KThreads * KEventsPerThread},
        {100, 100 * ter::KShardCount}, // too small: the rest is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        Recorder recorder(c.capacity);
        recorder.CollectLines();
        ter::THolder holder{nullptr, &recorder.Context()};
        HolderScope installed(&holder);
        std::vector<std::thread> threads;
        std::mutex mutex;
        std::set<uint64_t> threadIds;
        for (int t = 0; t < KThreads; ++t) {
            // Every thread records its own id under the mutex, so each stored event's thread id
            // can be checked against the set afterwards.
            threads.emplace_back([&] {
                {
                    std::lock_guard lock(mutex);
                    threadIds.insert(static_cast<uint64_t>(::gettid()));
                }
                for (int i = 0; i < KEventsPerThread; ++i) {
                    ter::RecordEvent("C", "N", i % 2 == 0 ? 'B' : 'E');
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // The sink receives every line even when a full shard drops the event, so the line count
        // never depends on capacity.
        EXPECT_EQ(recorder.Lines().size(), static_cast<size_t>(KThreads * KEventsPerThread));
        const std::vector<const ter::TEvent*> events = recorder.Events();
        EXPECT_EQ(events.size(), c.expected);
        for (ter::TShard* shard : recorder.Context().shards) {
            EXPECT_LE(shard->cursor.load(), c.capacity);
        }
        // No reservation under contention may reach a shard's guard slots.
        EXPECT_TRUE(recorder.GuardsIntact());
        for (const ter::TEvent* event : events) {
            ASSERT_EQ(threadIds.count(event->threadId), 1u);
            ASSERT_EQ(event->processId, static_cast<uint32_t>(::getpid()));
            ASSERT_STREQ(event->name, "N");
        }
    }
}

// Threads that store events with string values of several slots into a recorder that fills up:
// every event and every value lies within its own slots, and nothing lands past a shard.
TEST(TraceEventRecorder, ConcurrentThreadsFillingTheShardsStayWithinThem) {
    constexpr int KThreads = 8;
    constexpr int KEventsPerThread = 400;
    // Forty slots per shard are far fewer than the events and blocks offered, so shards fill while
    // threads are still storing.
    Recorder recorder(40);
    std::vector<std::thread> threads;
    for (int t = 0; t < KThreads; ++t) {
        threads.emplace_back([&recorder, t] {
            for (int i = 0; i < KEventsPerThread; ++i) {
                // 1 to 600 bytes: blocks of one to three slots.
                const std::string value(static_cast<size_t>((t * 131 + i * 17) % 600),
                                        static_cast<char>('a' + t));
                ter::TEvent event{};
                event.timeStamp = static_cast<uint64_t>(i);
                event.threadId = static_cast<uint64_t>(t);
                event.category = "C";
                event.name = "N";
                event.phase = 'B';
                event.stringCount = 1;
                event.strings[0] = {"s", value.c_str()};
                ter::StoreEvent(recorder.Context(), event);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_TRUE(recorder.GuardsIntact());
    size_t stored = 0;
    size_t copied = 0;
    for (ter::TShard* shard : recorder.Context().shards) {
        const int64_t used = shard->cursor.load();
        ASSERT_LE(used, shard->capacity);
        for (int64_t i = 0; i < used; ++i) {
            const ter::TSlot& slot = shard->Slot(i);
            if (slot.kind == ter::KSlotArgumentBlock) {
                // A block's last slot must lie below the cursor, so no block was left half
                // reserved at the end of a shard.
                ASSERT_LT(i + slot.extra, used);
                i += slot.extra;
                continue;
            }
            // Every slot that does not head a block must be an event; anything else would mean a
            // slot shared or skipped.
            ASSERT_EQ(slot.kind, ter::KSlotEvent);
            ++stored;
            const ter::TEvent& event = slot.payload;
            ASSERT_LT(event.threadId, static_cast<uint64_t>(KThreads));
            const std::string value = event.strings[0].value;
            // Events whose block reservation failed carry the marker and have no copy to check.
            if (value == ter::KOutOfArgumentMemory) {
                continue;
            }
            ++copied;
            // The copy is whole: one thread's letter throughout, at the length it was given.
            const int t = static_cast<int>(event.threadId);
            const int stamp = static_cast<int>(event.timeStamp);
            // The expected value is rebuilt from the thread and stamp stored in the event, so a
            // torn or mixed copy would differ in length or letter.
            EXPECT_EQ(value, std::string(static_cast<size_t>((t * 131 + stamp * 17) % 600),
                                         static_cast<char>('a' + t)));
        }
    }
    // Far more was offered than fits: the rest was dropped.
    EXPECT_GT(stored, 0u);
    EXPECT_GT(copied, 0u);
    // Eight threads offered 3200 events against forty slots per shard, so some must have been
    // dropped.
    EXPECT_LT(stored, static_cast<size_t>(KThreads * KEventsPerThread));
}

TEST(TraceEventRecorder, TheFileSinkWritesTheLineAsItIs) {
    // The line is written to a temporary file and read back; an exact match shows no newline or
    // other byte was appended.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ter::WriteLineToFile("1 2 3 \"C\" \"N\" \"B\"", file);
    std::rewind(file);
    char buffer[64] = {};
    const size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, read), "1 2 3 \"C\" \"N\" \"B\"");
}

} // namespace
