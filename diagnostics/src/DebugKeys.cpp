/*
 * Keeps a fixed-capacity, process-wide table of named debug switches. GetOrAdd finds or appends a
 * name under a mutex, and EnableByIndex turns an entry on and tells the registered listener when
 * the entry changes. Entries stay in insertion order in mEntries, so an index keeps naming the
 * same entry, while mSorted holds pointers to them in name order for binary search.
 */
#include <diagnostics/DebugKeys.h>

#include <kestrun/assert.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Names are cut at KMaxNameBytes bytes, so two names that share that many leading bytes become one
// key.
std::string_view KeyName(const char* name) {
    return std::string_view(name, ::strnlen(name, DebugKeyTable::KMaxNameBytes));
}

} // namespace

DebugKeyTable& DebugKeyTable::Instance() {
    static DebugKeyTable table;
    return table;
}

DebugKeyTable::DebugKeyTable() = default;

int32_t DebugKeyTable::GetOrAdd(const char* name) {
    const std::string_view key = KeyName(name);
    std::lock_guard<std::mutex> lock(mMutex);
    const int32_t count = mCount.load(std::memory_order_relaxed);
    // string_view compares bytes as unsigned char, like strcmp.
    DebugKeyEntry** const end = mSorted + count;
    DebugKeyEntry** const position =
        std::lower_bound(mSorted, end, key, [](const DebugKeyEntry* entry, std::string_view k) {
            return std::string_view(entry->name) < k;
        });
    if (position != end && std::string_view((*position)->name) == key) {
        return (*position)->index;
    }
    // A full table still finds names already present; only a new name gets KTableFull.
    if (count == KCapacity) {
        return KTableFull;
    }
    DebugKeyEntry& entry = mEntries[count];
    std::memcpy(entry.name, key.data(), key.size());
    entry.name[key.size()] = '\0';
    entry.enabled.store(0, std::memory_order_relaxed);
    entry.flag1.store(0, std::memory_order_relaxed);
    entry.flag2.store(0, std::memory_order_relaxed);
    entry.index = count;
    // Shifts the pointers at and after the insertion point up one slot to keep mSorted ordered;
    // entry indexes themselves never move.
    std::move_backward(position, end, end + 1);
    *position = &entry;
    // The release increment publishes the fully written entry to readers that load the count with
    // acquire ordering.
    mCount.fetch_add(1, std::memory_order_release);
    return count;
}

void DebugKeyTable::EnableByIndex(int32_t index) {
    DebugKeyEntry& entry = Entry(index);
    // The listener hears only an off-to-on change; enabling a key that is already on just clears
    // flag2.
    const uint8_t before = entry.enabled.exchange(1, std::memory_order_acq_rel);
    entry.flag2.store(0, std::memory_order_relaxed);
    if (before != 1) {
        if (IDebugKeyListener* listener = mListener.load(std::memory_order_acquire)) {
            listener->KeyChanged(entry, true);
        }
    }
}

DebugKeyEntry& DebugKeyTable::Entry(int32_t index) {
    KESTRUN_ASSERT(index >= 0 && index < Count());
    return mEntries[index];
}

IDebugKeyListener* DebugKeyTable::SetListener(IDebugKeyListener* listener) {
    return mListener.exchange(listener, std::memory_order_acq_rel);
}

void EnableDebugKey(const char* name) {
    DebugKeyTable& table = DebugKeyTable::Instance();
    const int32_t index = table.GetOrAdd(name);
    if (index != DebugKeyTable::KTableFull) {
        table.EnableByIndex(index);
    }
}
