#pragma once
// Stream devices over memory that they do not own: positions are offsets from a base address,
// or addresses themselves when the whole address space is mapped.

#include <core/TLocalizedText.h>
#include <core/TPtr.h>
#include <quarnix/AStreamDevice.h>

#include <cstdint>

class AMemoryBase : public AStreamDevice {
public:
    bool IsReadable() const override {
        return mOpen && (mMode == KOpenRead || mMode == KOpenReadWrite);
    }
    bool IsWritable() const override {
        return mOpen && (mMode == KOpenWrite || mMode == KOpenReadWrite);
    }
    int64_t Tell() const override { return mPosition; }
    // Any position is accepted; reading or writing there is checked.
    void Seek(int64_t position) override { mPosition = position; }
    bool CanSeek() const override { return IsReadable() || IsWritable(); }
    bool IsStorageDevice() const override { return true; }
    void Open(int32_t mode) override;
    void Close() override { mOpen = false; }
    kestrun::filesystem::path GetPath() const override { return {}; }
    void Flush() override {}
    // A read past the size throws "sErrorRead" of the group "AMemoryBase" without a count
    // pointer, and is shortened with one (never below 0).
    bool ReadRaw(void* buffer, int32_t count, int32_t* countRead) override;
    void WriteRaw(const void* data, int32_t count) override;

    // Copy at the position without moving it.
    virtual void ReadAt(int32_t count, void* destination) = 0;
    virtual void WriteAt(int32_t count, const void* source) = 0;

    static TLocalizedText sErrorRead;

protected:
    AMemoryBase() = default;

private:
    int32_t mMode = -1;
    bool mOpen = false;
    int64_t mPosition = 0;
};

class ARawMemory : public AMemoryBase {
public:
    int64_t Size() override = 0;
    virtual void SetBuffer(const void* base, int64_t size) = 0;
    virtual void SetBufferAlternative(const void* base, int64_t size) = 0;
    // Base null and no size limit: positions are addresses. Reading an address that is not
    // mapped is the caller's fault.
    virtual void MapAllMemory() = 0;

protected:
    ARawMemory() = default;
};

class LRawMemory : public ARawMemory {
public:
    // The size of the whole address space (all bits set).
    static constexpr int64_t KWholeAddressSpace = -1;

    // A new device, closed, without memory, in `into` (releasing what it held).
    static void Create(TPtr<LRawMemory>& into);
    static TPtr<LRawMemory> Create();

    int64_t Size() override { return mSize; }
    // Past the size they throw the on-the-fly texts "Reading past end-of-data" and "Writing
    // past end-of-data".
    void ReadAt(int32_t count, void* destination) override;
    void WriteAt(int32_t count, const void* source) override;
    void SetBuffer(const void* base, int64_t size) override;
    void SetBufferAlternative(const void* base, int64_t size) override;
    void MapAllMemory() override;

    bool IsMappedPlainly() const { return mModeFlag != 0; }

private:
    LRawMemory() = default;

    // Whether count bytes from the position pass the size (compared without sign).
    bool PassesSize(int32_t count) const;
    char* AddressAtPosition() const;

    const void* mBase = nullptr;
    int64_t mSize = 0;
    uint8_t mModeFlag = 1;
};
