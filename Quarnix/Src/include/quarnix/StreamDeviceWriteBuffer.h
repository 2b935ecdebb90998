#pragma once
// A block that collects a device's writes and hands them to the device block by block,
// optionally deflating them on the way.

#include <core/TForgetable.h>

#include <zlib.h>

#include <cstdint>

class AStreamDevice;

class TStreamDeviceWriteBuffer : public TForgetable {
public:
    // `target` receives full blocks through WriteRaw and must outlive the buffer.
    TStreamDeviceWriteBuffer(AStreamDevice* target, int32_t blockSize, bool deflate);
    ~TStreamDeviceWriteBuffer() override;

    TStreamDeviceWriteBuffer(const TStreamDeviceWriteBuffer&) = delete;
    TStreamDeviceWriteBuffer& operator=(const TStreamDeviceWriteBuffer&) = delete;

    void Write(const void* data, int32_t count);
    // Hands the waiting bytes to the target. Does not finish the deflate stream.
    void Flush();

    int32_t Fill() const { return mFill; }
    int32_t BlockSize() const { return mBlockSize; }

private:
    void WriteBlock();

    char* mBlock;
    int32_t mBlockSize;
    int32_t mFill;
    bool mDeflate;
    z_stream mStream;
    AStreamDevice* mTarget;
};
