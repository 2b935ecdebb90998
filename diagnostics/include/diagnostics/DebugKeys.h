#pragma once
// Named debug switches. Keys are only ever added, so a key's index and entry stay valid for the
// life of the process; adding takes the table's lock, switching on does not.

#include <atomic>
#include <cstdint>
#include <mutex>

struct DebugKeyEntry {
    static constexpr int32_t KFreeIndex = INT32_MIN;

    bool IsEnabled() const { return enabled.load(std::memory_order_relaxed) == 1; }

    char name[128] = {};
    std::atomic<uint8_t> enabled{0};
    std::atomic<uint8_t> flag1{0};
    std::atomic<uint8_t> flag2{0}; // cleared again whenever the key is switched on
    int32_t index = KFreeIndex;
};

class IDebugKeyListener {
public:
    virtual void KeyChanged(DebugKeyEntry& entry, bool on) = 0;

protected:
    ~IDebugKeyListener() = default;
};

class DebugKeyTable {
public:
    static constexpr int32_t KCapacity = 1000;
    // Longer names are cut to this many bytes, for storing and for looking up alike.
    static constexpr int32_t KMaxNameBytes = 127;
    static constexpr int32_t KTableFull = -1;

    // The process-wide table.
    static DebugKeyTable& Instance();

    DebugKeyTable();
    DebugKeyTable(const DebugKeyTable&) = delete;
    DebugKeyTable& operator=(const DebugKeyTable&) = delete;

    // The index of the key of that name, created when new; KTableFull when the name is new and
    // every entry is in use (the table is left unchanged).
    int32_t GetOrAdd(const char* name);

    // Switches an existing key on; the listener hears of it only when it was off.
    void EnableByIndex(int32_t index);

    DebugKeyEntry& Entry(int32_t index);
    int32_t Count() const { return mCount.load(std::memory_order_acquire); }

    // Installs the listener (null removes it) and returns the previous one.
    IDebugKeyListener* SetListener(IDebugKeyListener* listener);

private:
    std::atomic<int32_t> mCount{0};
    DebugKeyEntry* mSorted[KCapacity] = {};
    DebugKeyEntry mEntries[KCapacity];
    std::atomic<IDebugKeyListener*> mListener{nullptr};
    std::mutex mMutex;
};

// Switches the key of that name on in the process-wide table, creating it when needed.
void EnableDebugKey(const char* name);
