#pragma once
// Timeline events ("begin" and "end" marks of named work) recorded from any thread without a
// lock: each event takes one pre-allocated slot of one of sixteen shards, reserved with an
// atomic counter, so that no thread ever waits for another. An installed sink also receives each
// event as one text line when it is recorded.
//
// Recording goes through one process-wide holder pointer; while it is null, or its context is
// null or switched off, nothing is recorded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace TraceEventRecorder {

inline constexpr int32_t KShardCount = 16;
// Every reservation is made in whole slots of this size.
inline constexpr int32_t KSlotBytes = 208;
inline constexpr int32_t KMaxArguments = 3;
// The formatted line, terminator included, must fit in this many bytes.
inline constexpr int32_t KLineBufferBytes = 2048;

inline constexpr char KOutOfArgumentMemory[] = "<Out of arg. memory>";

// Converts performance-counter ticks into time stamps: ticks * multiplier / divisor.
struct TTickRatio {
    uint64_t reserved = 0;
    uint64_t multiplier = 1;
    uint64_t divisor = 1;
};

struct TStringArgument {
    const char* name;
    const char* value;
};
struct TIntArgument {
    const char* name;
    int32_t value;
};
struct TDoubleArgument {
    const char* name;
    double value;
};

// Category, name and argument names are kept as pointers: their texts must live as long as
// the recorder. String argument values are copied into the shard when the event is stored.
struct TEvent {
    uint64_t timeStamp;
    uint32_t processId;
    uint64_t threadId;
    const char* category;
    const char* name;
    int32_t phase; // 'B' begin or 'E' end
    uint8_t stringCount;
    uint8_t intCount;
    uint8_t doubleCount;
    TStringArgument strings[KMaxArguments];
    TIntArgument ints[KMaxArguments];
    TDoubleArgument doubles[KMaxArguments];
};

inline constexpr int32_t KSlotEvent = 0;
inline constexpr int32_t KSlotArgumentBlock = 1;

struct TSlot {
    int32_t kind;
    // 0 for an event; for an argument block the number of further slots it covers.
    int64_t extra;
    // An argument block's memory starts here and runs on over its further slots.
    TEvent payload;
};
static_assert(sizeof(TSlot) == KSlotBytes);

struct TShard;
// Memory for a copy of a string argument's value (size bytes), or null.
using ArgumentAllocator = void* (*)(TShard* shard, size_t size);

// A shard header; its `capacity` slots follow it directly in memory.
struct TShard {
    ArgumentAllocator allocator;
    void* reserved1;
    void* reserved2;
    int64_t capacity;
    // The next free slot.
    std::atomic<int64_t> cursor;

    TSlot* Slots() { return reinterpret_cast<TSlot*>(this + 1); }
    TSlot& Slot(int64_t index) { return Slots()[index]; }
};
static_assert(sizeof(TShard) % alignof(TSlot) == 0);

// Returns the time stamp of a new event.
using ClockFunction = uint64_t (*)(void* user);
// Receives each formatted, terminated line; may be called from several threads at once.
using SinkFunction = void (*)(const char* line, void* user);

struct TContext {
    // Recording is on when not 0.
    int32_t enabled;
    // Used when no clock function is installed.
    const TTickRatio* tickRatio;
    ClockFunction clock;
    void* clockUser;
    SinkFunction sink;
    void* sinkUser;
    TShard* shards[KShardCount];
};

struct THolder {
    void* reserved;
    TContext* context;
};

} // namespace TraceEventRecorder

// The process-wide holder; null unless one is installed.
TraceEventRecorder::THolder* TraceEventRecorderHolder();
// Installs a holder (null removes it) and returns the previous one. Install and remove it while
// no other thread records.
TraceEventRecorder::THolder* SetTraceEventRecorderHolder(TraceEventRecorder::THolder* holder);

namespace TraceEventRecorder {

// The installed context when recording is on (holder, context and enabled all allow it), else
// null.
TContext* ActiveContext();

// Records an event of the calling thread with no arguments. Callers check ActiveContext first.
void AddEvent(TContext& context, const char* category, const char* name, char phase);
// Formats the event as one line and hands it to the sink, unless the line overflows the buffer.
void FormatEvent(TContext& context, const TEvent& event, SinkFunction sink, void* user);
// Copies the event into a free slot (dropped silently when every shard is full), then its string
// argument values into the shard's argument memory.
void StoreEvent(TContext& context, const TEvent& event);
// An argument allocator: consecutive slots of the shard, enough for size bytes, marked as one
// argument block; null when the shard has no room or size is above 0x7FFFFFFF.
void* ReserveArgumentBlock(TShard* shard, size_t size);

// The order of collected events: time stamp, process id, thread id, then storage address.
bool EventPrecedes(const TEvent* left, const TEvent* right);

// A sink writing each line with fputs to the FILE* given as its user value.
void WriteLineToFile(const char* line, void* file);

// Ticks converted by the ratio; a product beyond 64 bits does not wrap: the quotient is exact
// and saturates at the largest value. A missing ratio or a zero divisor leaves ticks unchanged.
uint64_t ConvertTicks(uint64_t ticks, const TTickRatio* ratio);

// Records category and name with phase 'B' at construction and 'E' at destruction, each when
// recording is on at that moment.
class TScopedEvent {
public:
    TScopedEvent(const char* category, const char* name);
    ~TScopedEvent();
    TScopedEvent(const TScopedEvent&) = delete;
    TScopedEvent& operator=(const TScopedEvent&) = delete;

private:
    const char* mCategory;
    const char* mName;
};

// Records one event when recording is on.
void RecordEvent(const char* category, const char* name, char phase);

} // namespace TraceEventRecorder
