#pragma once
// The shared body of TString and TNarrowString: {int32 count, int32 byte size, 8 reserved
// bytes, the text}. Bodies of up to 63 bytes come from the pools, larger ones from the heap.

#include <cstdint>
#include <cstring>

class TStringBody {
public:
    static constexpr int32_t KHeaderSize = 16;

    int32_t Count() const noexcept { return Load(0); }
    void SetCount(int32_t count) noexcept { Store(0, count); }
    int32_t ByteSize() const noexcept { return Load(4); }
    void SetByteSize(int32_t byteSize) noexcept { Store(4, byteSize); }
    // A body that every thread shares (the process-wide empty string) is not counted: counts
    // are not atomic, so copies on several threads at once would lose updates and free it.
    // Its count stays above 1, so it is never freed through a count nor written in place.
    bool Uncounted() const noexcept { return mHeader[8] != 0; }
    void SetUncounted(bool uncounted) noexcept { mHeader[8] = uncounted ? 1 : 0; }

protected:
    char* Text() noexcept { return reinterpret_cast<char*>(this) + KHeaderSize; }
    const char* Text() const noexcept { return reinterpret_cast<const char*>(this) + KHeaderSize; }

    // A body of `byteSize` text bytes with count 1; out of memory is fatal.
    static void* Allocate(int32_t byteSize);
    // Gives the block back; its size is computed again from the byte size, as on allocation.
    static void Free(TStringBody* body) noexcept;

private:
    // Pool blocks are only as aligned as their size allows, so the header words are copied in
    // and out rather than read through int32 lvalues.
    int32_t Load(int offset) const noexcept {
        int32_t value;
        std::memcpy(&value, mHeader + offset, sizeof value);
        return value;
    }
    void Store(int offset, int32_t value) noexcept {
        std::memcpy(mHeader + offset, &value, sizeof value);
    }

    unsigned char mHeader[KHeaderSize];
};
