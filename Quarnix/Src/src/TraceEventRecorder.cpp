/*
 * Records trace events through a process-wide holder: when its context is enabled, each event gets
 * a time stamp and process and thread ids, is formatted as one escaped text line for an optional
 * sink, and is then stored in a slot of one of several shards. Shards hand out slots by advancing
 * an atomic cursor with compare-and-swap, and an event's string values are copied through the
 * shard's allocator. A line that does not fit the fixed buffer never reaches the sink, and an
 * event is dropped when no shard has room. EventPrecedes gives stored events a total order for
 * sorting.
 */
#include <quarnix/TraceEventRecorder.h>

#include <diagnostics/TickClocks.h>
#include <platform/Processes.h>
#include <platform/ThreadId.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Read with acquire and replaced with acq_rel exchange, so a context filled in before
// SetTraceEventRecorderHolder is seen complete by threads that load the holder.
std::atomic<TraceEventRecorder::THolder*> gHolder{nullptr};

// ---- UTF-8 decoding
// ------------------------------------------------------------------------------

// A decoder of nine states that accepts exactly the well-formed sequences: no overlong forms, no
// surrogates, nothing above U+10FFFF. Reject is absorbing.
enum EDecodeState : uint8_t {
    KAccept,
    KReject,
    KTail1,   // one continuation byte to go
    KTail2,   // two
    KTail3,   // three
    KAfterE0, // A0..BF, then one more
    KAfterED, // 80..9F (no surrogates), then one more
    KAfterF0, // 90..BF, then two more
    KAfterF4, // 80..8F (nothing above U+10FFFF), then two more
};

// Feeds one byte to the decoder and returns the next state; codePoint gathers six bits per
// continuation byte and holds a whole character only when KAccept comes back. Example: C3 gives
// codePoint 3 and KTail1, then A9 gives (3 << 6) | 0x29 = 233, U+00E9, and KAccept.
EDecodeState DecodeStep(EDecodeState state, uint8_t byte, uint32_t& codePoint) {
    const auto follow = [&](uint8_t low, uint8_t high, EDecodeState next) {
        if (byte < low || byte > high) {
            return KReject;
        }
        codePoint = (codePoint << 6) | (byte & 0x3Fu);
        return next;
    };
    switch (state) {
    case KAccept:
        if (byte < 0x80) {
            codePoint = byte;
            return KAccept;
        }
        // C0 and C1 are left out because they could only start overlong two-byte forms.
        if (byte >= 0xC2 && byte <= 0xDF) {
            codePoint = byte & 0x1Fu;
            return KTail1;
        }
        if (byte >= 0xE0 && byte <= 0xEF) {
            codePoint = byte & 0x0Fu;
            return byte == 0xE0 ? KAfterE0 : byte == 0xED ? KAfterED : KTail2;
        }
        // F5 and above would start values beyond U+10FFFF.
        if (byte >= 0xF0 && byte <= 0xF4) {
            codePoint = byte & 0x07u;
            return byte == 0xF0 ? KAfterF0 : byte == 0xF4 ? KAfterF4 : KTail3;
        }
        // Lone continuation bytes 80..BF, C0, C1 and F5..FF end here.
        return KReject;
    case KTail1:
        return follow(0x80, 0xBF, KAccept);
    case KTail2:
        return follow(0x80, 0xBF, KTail1);
    case KTail3:
        return follow(0x80, 0xBF, KTail2);
    // After E0 the second byte must be at least A0, or the three bytes would encode a value below
    // U+0800, an overlong form.
    case KAfterE0:
        return follow(0xA0, 0xBF, KTail1);
    case KAfterED:
        return follow(0x80, 0x9F, KTail1);
    case KAfterF0:
        return follow(0x90, 0xBF, KTail2);
    case KAfterF4:
        return follow(0x80, 0x8F, KTail2);
    case KReject:
        break;
    }
    return KReject;
}

// ---- The line
// ------------------------------------------------------------------------------------

class TLineBuilder {
public:
    // Keeps Text valid as an empty string before anything is appended.
    TLineBuilder() { mBuffer[0] = '\0'; }

    // Adds one piece; a piece that does not fit with the terminator marks the line as overflowed,
    // and nothing is added after that.
    __attribute__((format(printf, 2, 3))) void Append(const char* format, ...) {
        if (mOverflow) {
            return;
        }
        const size_t room = sizeof mBuffer - mUsed;
        va_list arguments;
        va_start(arguments, format);
        // vsnprintf returns the full length the piece needs, so a result equal to room means the
        // terminator would not fit.
        const int written = std::vsnprintf(mBuffer + mUsed, room, format, arguments);
        va_end(arguments);
        if (written < 0 || static_cast<size_t>(written) >= room) {
            mOverflow = true;
            // vsnprintf has already written a truncated piece; ending the text at the old end
            // leaves the line as it was before this piece.
            mBuffer[mUsed] = '\0';
            return;
        }
        mUsed += static_cast<size_t>(written);
    }

    // A blank and the text between double quotes, escaped; the text ends at its first byte that
    // is not well-formed UTF-8.
    void AppendQuotedEscaped(const char* text) {
        Append(" \"");
        EDecodeState state = KAccept;
        uint32_t codePoint = 0;
        // A null text is written as an empty pair of quotes; the loop also stops once the line has
        // overflowed.
        for (const char* p = text != nullptr ? text : ""; *p != '\0' && !mOverflow; ++p) {
            state = DecodeStep(state, static_cast<uint8_t>(*p), codePoint);
            if (state == KReject) {
                break;
            }
            // Only complete characters are written, so the bytes of a sequence still open when the
            // text ends are dropped.
            if (state == KAccept) {
                AppendCodePoint(codePoint);
            }
        }
        Append("\"");
    }

    bool Overflowed() const { return mOverflow; }
    const char* Text() const { return mBuffer; }

private:
    void AppendCodePoint(uint32_t codePoint) {
        // Each letter is the escape for code points 7 to 13 in order, so 10 becomes backslash n
        // and 9 backslash t.
        static constexpr char KControlLetters[] = "abtnvfr"; // 7 to 13
        if (codePoint >= 7 && codePoint <= 13) {
            Append("\\%c", KControlLetters[codePoint - 7]);
        } else if (codePoint == '"' || codePoint == '\\') {
            Append("\\%c", static_cast<char>(codePoint));
        } else if (codePoint < 128) {
            Append("%c", static_cast<char>(codePoint));
        } else {
            // Non-ASCII characters become backslash, u and at least four hex digits: U+00E9 gives
            // backslash u 00E9.
            Append("\\u%04X", static_cast<unsigned>(codePoint));
        }
    }

    // A line that needs more than KLineBufferBytes, terminator included, is marked overflowed and
    // is never sent.
    char mBuffer[TraceEventRecorder::KLineBufferBytes];
    size_t mUsed = 0;
    bool mOverflow = false;
};

// ---- Shards
// --------------------------------------------------------------------------------------

uint64_t Mix64(uint64_t value) {
    // Alternating shifts and multiplications so that each input bit changes many output bits;
    // equal inputs always give equal outputs.
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDull;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ull;
    value ^= value >> 33;
    return value;
}

// Spreads threads (and one thread's successive events) over the shards.
int32_t StartShard(uint64_t threadId, uint64_t timeStamp) {
    // The time stamp is mixed before the thread id is folded in, so one thread's events move
    // between shards from call to call, while the same pair always maps to the same shard.
    const uint64_t mixed = Mix64(threadId ^ Mix64(timeStamp + 0x9E3779B97F4A7C15ull));
    // Folds the hash down so that the low bits kept by the mask depend on all 64 mixed bits.
    uint32_t hash = static_cast<uint32_t>(mixed) ^ static_cast<uint32_t>(mixed >> 32);
    hash ^= hash >> 16;
    hash ^= hash >> 8;
    hash ^= hash >> 4;
    // The mask keeps the result below KShardCount, and it reaches every shard only when
    // KShardCount is a power of two.
    return static_cast<int32_t>(hash & (TraceEventRecorder::KShardCount - 1));
}

// Takes `count` consecutive slots; the cursor never moves beyond the capacity, so a failed
// reservation leaves nothing to take back and no slot is ever handed out twice.
int64_t TakeSlots(TraceEventRecorder::TShard& shard, int64_t count) {
    // A relaxed first read is enough: a failed compare_exchange_weak reloads the current cursor
    // into old, and the loop checks the room again.
    int64_t old = shard.cursor.load(std::memory_order_relaxed);
    // Written as capacity - count so that no sum can overflow; example: capacity 8, cursor 7,
    // count 2 gives 7 > 6, so -1.
    while (old <= shard.capacity - count) {
        if (shard.cursor.compare_exchange_weak(old, old + count, std::memory_order_acq_rel,
                                               std::memory_order_relaxed)) {
            return old;
        }
    }
    return -1;
}

} // namespace

TraceEventRecorder::THolder* TraceEventRecorderHolder() {
    return gHolder.load(std::memory_order_acquire);
}

TraceEventRecorder::THolder* SetTraceEventRecorderHolder(TraceEventRecorder::THolder* holder) {
    // Returns the holder installed before, which the caller can then release or put back.
    return gHolder.exchange(holder, std::memory_order_acq_rel);
}

namespace TraceEventRecorder {

TContext* ActiveContext() {
    THolder* holder = TraceEventRecorderHolder();
    // Null when no holder is installed, it has no context, or recording is switched off, so
    // callers then do nothing.
    if (holder == nullptr || holder->context == nullptr || holder->context->enabled == 0) {
        return nullptr;
    }
    return holder->context;
}

uint64_t ConvertTicks(uint64_t ticks, const TTickRatio* ratio) {
    // Without a ratio, or with a zero divisor, the ticks pass through unchanged rather than being
    // divided by zero.
    if (ratio == nullptr || ratio->divisor == 0) {
        return ticks;
    }
    // Nanosecond ticks times a multiplier leave 64 bits within hours of uptime.
    const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * ratio->multiplier;
    const unsigned __int128 quotient = product / ratio->divisor;
    // A quotient too large for 64 bits is clamped to the largest value.
    if (quotient > std::numeric_limits<uint64_t>::max()) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(quotient);
}

void AddEvent(TContext& context, const char* category, const char* name, char phase) {
    TEvent event{};
    // A context clock supplies its own time stamp; otherwise raw performance-counter ticks are
    // stored and converted only when formatted.
    event.timeStamp = context.clock != nullptr ? context.clock(context.clockUser)
                                               : static_cast<uint64_t>(ReadPerformanceCounter());
    event.processId = platform::GetCurrentProcessId();
    event.threadId = platform::GetCurrentThreadId();
    event.category = category;
    event.name = name;
    event.phase = phase;
    // The sink gets the line before the event is stored; a context without a sink only stores.
    if (context.sink != nullptr) {
        FormatEvent(context, event, context.sink, context.sinkUser);
    }
    StoreEvent(context, event);
}

void FormatEvent(TContext& context, const TEvent& event, SinkFunction sink, void* user) {
    // Clock time stamps are used as they are; only raw counter ticks go through tickRatio.
    const uint64_t timeStamp = context.clock != nullptr
                                   ? event.timeStamp
                                   : ConvertTicks(event.timeStamp, context.tickRatio);
    TLineBuilder line;
    // The line begins with time stamp, process id and thread id, followed by the quoted category,
    // name and phase letter.
    line.Append("%s%llu %u %llu", "", static_cast<unsigned long long>(timeStamp),
                static_cast<unsigned>(event.processId),
                static_cast<unsigned long long>(event.threadId));
    line.AppendQuotedEscaped(event.category);
    line.AppendQuotedEscaped(event.name);
    line.Append(" \"%c\"", static_cast<char>(event.phase));
    // Each argument loop also stops at KMaxArguments, so a larger count cannot read past the
    // arrays; argument names go in as they are, and only string values are escaped.
    for (int32_t i = 0; i < event.stringCount && i < KMaxArguments; ++i) {
        line.Append(" \"%s\"", event.strings[i].name);
        line.AppendQuotedEscaped(event.strings[i].value);
    }
    for (int32_t i = 0; i < event.intCount && i < KMaxArguments; ++i) {
        // Integers are printed as int, and doubles with %f, six decimals.
        line.Append(" \"%s\" %d", event.ints[i].name, static_cast<int>(event.ints[i].value));
    }
    for (int32_t i = 0; i < event.doubleCount && i < KMaxArguments; ++i) {
        line.Append(" \"%s\" %f", event.doubles[i].name, event.doubles[i].value);
    }
    // An overflowed line is not sent at all, rather than sent cut short.
    if (!line.Overflowed() && sink != nullptr) {
        sink(line.Text(), user);
    }
}

void StoreEvent(TContext& context, const TEvent& event) {
    const int32_t start = StartShard(event.threadId, event.timeStamp);
    // Probes each shard once, starting at the hashed one and wrapping round; a shard that is
    // missing or full is skipped, and when all are, the event is dropped.
    for (int32_t tried = 0; tried < KShardCount; ++tried) {
        TShard* shard = context.shards[(start + tried) % KShardCount];
        if (shard == nullptr) {
            continue;
        }
        const int64_t index = TakeSlots(*shard, 1);
        if (index < 0) {
            continue;
        }
        // The slot belongs to this call alone, since TakeSlots never hands out an index twice.
        TSlot& slot = shard->Slot(index);
        slot.kind = KSlotEvent;
        slot.extra = 0;
        // The payload starts as a copy of the event; the string values are then replaced by copies
        // so the stored event does not point into the caller's strings.
        slot.payload = event;
        const int32_t strings =
            event.stringCount < KMaxArguments ? event.stringCount : KMaxArguments;
        slot.payload.stringCount = static_cast<uint8_t>(strings);
        for (int32_t i = 0; i < strings; ++i) {
            const char* value = event.strings[i].value;
            if (value == nullptr) {
                continue;
            }
            // The copy includes the terminator.
            const size_t size = std::strlen(value) + 1;
            void* copy = shard->allocator != nullptr ? shard->allocator(shard, size) : nullptr;
            if (copy != nullptr) {
                std::memcpy(copy, value, size);
                slot.payload.strings[i].value = static_cast<const char*>(copy);
            } else {
                // When the shard has no allocator or it returns null, the value points at
                // KOutOfArgumentMemory instead.
                slot.payload.strings[i].value = KOutOfArgumentMemory;
            }
        }
        return;
    }
}

void* ReserveArgumentBlock(TShard* shard, size_t size) {
    // Sizes above 0x7FFFFFFF are refused before any slot is taken.
    if (shard == nullptr || size > 0x7FFFFFFFu) {
        return nullptr;
    }
    // The block's memory starts at the first slot's payload, so its slot header counts too.
    const size_t bytes = size + offsetof(TSlot, payload);
    // Rounds up to whole slots: if slots were 128 bytes with a 16-byte header, 200 bytes would
    // need 216, so two slots and extra = 1.
    const int64_t count = static_cast<int64_t>((bytes + KSlotBytes - 1) / KSlotBytes);
    const int64_t index = TakeSlots(*shard, count);
    if (index < 0) {
        return nullptr;
    }
    TSlot& slot = shard->Slot(index);
    slot.kind = KSlotArgumentBlock;
    // extra records how many further slots the block covers after this first one.
    slot.extra = count - 1;
    return &slot.payload;
}

// Orders by time stamp, then process id, then thread id; ties fall back to the events' addresses,
// so two distinct events never compare equal and the order is total.
bool EventPrecedes(const TEvent* left, const TEvent* right) {
    if (left->timeStamp != right->timeStamp) {
        return left->timeStamp < right->timeStamp;
    }
    if (left->processId != right->processId) {
        return left->processId < right->processId;
    }
    if (left->threadId != right->threadId) {
        return left->threadId < right->threadId;
    }
    // std::less gives a total order over pointers even where plain < on unrelated objects would
    // not be specified.
    return std::less<const TEvent*>()(left, right);
}

void WriteLineToFile(const char* line, void* file) {
    // The user pointer must be a std::FILE* open for writing.
    std::fputs(line, static_cast<std::FILE*>(file));
}

void RecordEvent(const char* category, const char* name, char phase) {
    // Checked on every call, so while recording is off each call costs one atomic load and a few
    // tests.
    if (TContext* context = ActiveContext()) {
        AddEvent(*context, category, name, phase);
    }
}

TScopedEvent::TScopedEvent(const char* category, const char* name)
    : mCategory(category), mName(name) {
    // The begin and end events each check ActiveContext on their own, so switching recording
    // inside the scope can leave only one of the pair.
    RecordEvent(mCategory, mName, 'B');
}

TScopedEvent::~TScopedEvent() {
    RecordEvent(mCategory, mName, 'E');
}

} // namespace TraceEventRecorder
