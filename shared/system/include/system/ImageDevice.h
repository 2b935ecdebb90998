#pragma once
// The byte sources that the image reader reads through. A position is any 64-bit number: one
// outside the source reads nothing, so a damaged image can make a read come up short but never
// make it leave the source. The OS layer's stream devices adapt to AImageDevice.

#include <kestrun/filesystem/Path.h>

#include <cstddef>
#include <cstdint>

class AImageDevice {
public:
    virtual ~AImageDevice() = default;

    virtual int64_t Tell() const = 0;
    virtual void Seek(int64_t position) = 0;
    // Reads up to count bytes at the position and moves past them; countRead tells how many
    // arrived (fewer at the end of the data). False when the device failed.
    virtual bool Read(void* buffer, int32_t count, int32_t* countRead) = 0;

protected:
    AImageDevice() = default;
    AImageDevice(const AImageDevice&) = default;
    AImageDevice& operator=(const AImageDevice&) = default;
};

// A block of memory that the caller keeps alive; position 0 is its first byte.
class TImageMemoryDevice : public AImageDevice {
public:
    TImageMemoryDevice(const void* data, size_t size)
        : mData(static_cast<const std::byte*>(data)), mSize(size) {}

    int64_t Tell() const override { return mPosition; }
    void Seek(int64_t position) override { mPosition = position; }
    bool Read(void* buffer, int32_t count, int32_t* countRead) override;

private:
    const std::byte* mData;
    size_t mSize;
    int64_t mPosition = 0;
};

// A file opened for reading; position 0 is its first byte.
class TImageFileDevice : public AImageDevice {
public:
    // Throws TException when the file cannot be opened.
    explicit TImageFileDevice(const kestrun::filesystem::path& file);
    ~TImageFileDevice() override;

    TImageFileDevice(const TImageFileDevice&) = delete;
    TImageFileDevice& operator=(const TImageFileDevice&) = delete;

    int64_t Tell() const override { return mPosition; }
    void Seek(int64_t position) override { mPosition = position; }
    // A failing read throws TException.
    bool Read(void* buffer, int32_t count, int32_t* countRead) override;

private:
    kestrun::filesystem::path mPath;
    int mDescriptor = -1;
    int64_t mPosition = 0;
};
