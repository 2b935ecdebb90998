#pragma once
// What a thread is for: a 32-bit word per thread. The high half holds family flags that
// diagnostics test one at a time; the low half tells the kinds of one family apart.

#include <cstdint>

// Kind values: family | (position in this list << 8). The main thread is KGui.
enum EThreadKind : uint32_t {
    KInvalidThread = 0,
    KAudio = 0x200100,
    KFile = 0x100200,
    KMidiIn = 0x100300,
    KMidiOut = 0x100400,
    KGui = 0x100500,
    KAudioIdle = 0x200600,
    KAudioCalc = 0x200700,
    KRealtimeIpc = 0x200800,
    KNorrinMidiIn = 0x100900,
    KNorrinMidiOut = 0x100A00,
    KOther = 0x100B00,
};

// The two families.
inline constexpr uint32_t KMainThreadFamily = 0x100000;
inline constexpr uint32_t KAudioThreadFamily = 0x200000;
inline constexpr uint32_t KMainThreadKind = KGui;

// The calling thread's kind; an untagged thread (0) reads as the main thread.
uint32_t GetCurrentThreadKind();

// Whether the calling thread's raw kind has every family bit of `kind`; only the high half of
// `kind` is compared, so an untagged thread is of no family and a kind without family bits
// matches every thread.
bool IsCurrentThreadOfKind(uint32_t kind);

void SetCurrentThreadKind(uint32_t kind);
void ClearCurrentThreadKind();

// Tags the calling thread as the main thread and names it "MainThread".
void MarkMainThread();

// Sets a kind for its lifetime and clears it at the end.
class ThreadKindScope {
public:
    explicit ThreadKindScope(uint32_t kind) { SetCurrentThreadKind(kind); }
    ~ThreadKindScope() { ClearCurrentThreadKind(); }
    ThreadKindScope(const ThreadKindScope&) = delete;
    ThreadKindScope& operator=(const ThreadKindScope&) = delete;

    // Clears the current kind, then sets the new one.
    void Reassign(uint32_t kind) {
        ClearCurrentThreadKind();
        SetCurrentThreadKind(kind);
    }
};

// Like ThreadKindScope, but only when armed: an unarmed scope leaves the kind alone.
class ArmedThreadKindScope {
public:
    ArmedThreadKindScope(uint32_t kind, bool armed) : mArmed(armed) {
        if (mArmed) {
            SetCurrentThreadKind(kind);
        }
    }
    ~ArmedThreadKindScope() {
        if (mArmed) {
            ClearCurrentThreadKind();
        }
    }
    ArmedThreadKindScope(const ArmedThreadKindScope&) = delete;
    ArmedThreadKindScope& operator=(const ArmedThreadKindScope&) = delete;

    bool IsArmed() const { return mArmed; }

    // Clears the current kind, then sets the new one and arms the scope.
    void Reassign(uint32_t kind) {
        ClearCurrentThreadKind();
        SetCurrentThreadKind(kind);
        mArmed = true;
    }

private:
    bool mArmed;
};
