#include <quarnix/RawMemory.h>

#include <core/TException.h>

#include <cstring>

TLocalizedText AMemoryBase::sErrorRead("AMemoryBase", "sErrorRead");

namespace {

// Whether count bytes from position go past size, all three taken without sign. Written so
// that nothing wraps: a position seeked before the start is a huge offset, not a small one.
bool PassesEnd(uint64_t position, uint64_t count, uint64_t size) {
    return position > size || count > size - position;
}

} // namespace

void AMemoryBase::Open(int32_t mode) {
    mMode = mode;
    mOpen = true;
    mPosition = 0;
}

bool AMemoryBase::ReadRaw(void* buffer, int32_t count, int32_t* countRead) {
    // A negative count asks for nothing; as an unsigned number it would pass any size and turn
    // into a read of everything left.
    count = count > 0 ? count : 0;
    const uint64_t size = static_cast<uint64_t>(Size());
    const uint64_t position = static_cast<uint64_t>(mPosition);
    if (PassesEnd(position, static_cast<uint64_t>(count), size)) {
        if (countRead == nullptr) {
            throw TException(sErrorRead);
        }
        // Past the end (a seek may put the position there) nothing is left to read: a
        // negative count would make callers size their copies from it.
        count = position >= size ? 0 : static_cast<int32_t>(size - position);
    }
    if (count > 0) {
        ReadAt(count, buffer);
        mPosition += count;
    }
    if (countRead != nullptr) {
        *countRead = count;
    }
    return true;
}

void AMemoryBase::WriteRaw(const void* data, int32_t count) {
    if (count > 0) {
        WriteAt(count, data);
        mPosition += count;
    }
}

void LRawMemory::Create(TPtr<LRawMemory>& into) {
    into = new LRawMemory();
}

TPtr<LRawMemory> LRawMemory::Create() {
    return TPtr<LRawMemory>(new LRawMemory());
}

bool LRawMemory::PassesSize(int32_t count) const {
    // A negative count copies nothing.
    return PassesEnd(static_cast<uint64_t>(Tell()), static_cast<uint64_t>(count > 0 ? count : 0),
                     static_cast<uint64_t>(mSize));
}

char* LRawMemory::AddressAtPosition() const {
    // Integer arithmetic: with the whole address space mapped the base is null.
    return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(mBase) +
                                   static_cast<uintptr_t>(Tell()));
}

void LRawMemory::ReadAt(int32_t count, void* destination) {
    if (PassesSize(count)) {
        throw TException(TLocalizedText("Reading past end-of-data"));
    }
    if (count > 0) {
        std::memmove(destination, AddressAtPosition(), static_cast<size_t>(count));
    }
}

void LRawMemory::WriteAt(int32_t count, const void* source) {
    // The memory was handed over as const: only a device opened for writing may change it.
    if (!IsWritable()) {
        throw TException(TLocalizedText("Writing to memory not opened for writing"));
    }
    if (PassesSize(count)) {
        throw TException(TLocalizedText("Writing past end-of-data"));
    }
    if (count > 0) {
        std::memmove(AddressAtPosition(), source, static_cast<size_t>(count));
    }
}

void LRawMemory::SetBuffer(const void* base, int64_t size) {
    mBase = base;
    mSize = size;
    mModeFlag = 1;
}

void LRawMemory::SetBufferAlternative(const void* base, int64_t size) {
    mBase = base;
    mSize = size;
    mModeFlag = 0;
}

void LRawMemory::MapAllMemory() {
    mBase = nullptr;
    mSize = KWholeAddressSpace;
    mModeFlag = 1;
}
