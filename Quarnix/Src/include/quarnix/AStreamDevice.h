#pragma once
// The byte-stream devices of the older code: files and blocks of memory behind one counted
// interface. Positions and sizes are 64-bit byte offsets from the start of the device.

#include <core/TForgetable.h>
#include <core/TNarrowString.h>
#include <core/TPtr.h>
#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <string_view>

class TStreamDeviceWriteBuffer;

class AStreamDevice : public TForgetable {
public:
    // Open modes, the same for every device.
    static constexpr int32_t KOpenRead = 0;
    // For a local file: a safe write through a temporary file that closing commits.
    static constexpr int32_t KOpenWrite = 1;
    static constexpr int32_t KOpenReadWrite = 2;

    // What Size answers for a device that cannot tell its size.
    static constexpr int64_t KNoSize = -2147483648LL;

    AStreamDevice();
    // Releases the write buffer, then the key.
    ~AStreamDevice() override;

    AStreamDevice(const AStreamDevice&) = delete;
    AStreamDevice& operator=(const AStreamDevice&) = delete;

    virtual bool IsReadable() const = 0;
    virtual bool IsWritable() const = 0;
    virtual int64_t Tell() const = 0;
    virtual void Seek(int64_t position) = 0;
    virtual bool CanSeek() const = 0;
    virtual int64_t Position() const { return Tell(); }
    virtual bool IsStorageDevice() const { return false; }
    virtual int64_t Size() { return KNoSize; }
    virtual void Open(int32_t mode) = 0;
    virtual void Close() = 0;
    virtual kestrun::filesystem::path GetPath() const = 0;
    virtual void Flush() {}
    // Reads up to count bytes. With countRead the number read is stored there and a short read
    // is no failure; without it the device reports a short read itself (by exception).
    virtual bool ReadRaw(void* buffer, int32_t count, int32_t* countRead) = 0;
    virtual void WriteRaw(const void* data, int32_t count) = 0;

    // ReadRaw, then the bytes read descrambled when the device has a key.
    bool Read(void* buffer, int32_t count, int32_t* countRead);
    // Through the write buffer when there is one, else straight to WriteRaw. Never scrambled.
    void Write(const void* data, int32_t count);
    bool IsOpen() const { return IsReadable() || IsWritable(); }
    // GetPath as a TString: the argument of every file error message.
    TString PathText() const;

    // The descrambling key of the device's data; empty when it has none. Nothing in this system
    // installs one.
    std::string_view ScrambleKey() const { return mScrambleKey.View(); }
    void SetScrambleKey(std::string_view key) { mScrambleKey = TNarrowString(key); }
    // Null unless installed; writes then collect in the buffer, which the device does not own
    // beyond its reference.
    TStreamDeviceWriteBuffer* WriteBuffer() const { return mWriteBuffer.Get(); }
    void SetWriteBuffer(TStreamDeviceWriteBuffer* buffer);

private:
    TNarrowString mScrambleKey;
    TPtr<TStreamDeviceWriteBuffer> mWriteBuffer;
};

// True when the first three bytes are the UTF-8 byte-order mark EF BB BF.
bool HasUtf8Bom(const char* bytes);

// Scrambles (or, the same step, descrambles) count bytes from source to destination, the first
// byte standing at stream position `position`. Source and destination may be the same.
void ScrambleBuffer(const char* key, int32_t keyLength, const char* source, char* destination,
                    int32_t count, int32_t position);

// Keeps a device's position for a scope: read part of it, and the position is back afterwards.
class TStreamDevicePositionSaver {
public:
    explicit TStreamDevicePositionSaver(AStreamDevice* device)
        : mDevice(device), mSavedPosition(device != nullptr ? device->Tell() : 0) {}
    // A failed seek back cannot be reported from here and is ignored.
    ~TStreamDevicePositionSaver();

    TStreamDevicePositionSaver(const TStreamDevicePositionSaver&) = delete;
    TStreamDevicePositionSaver& operator=(const TStreamDevicePositionSaver&) = delete;

private:
    AStreamDevice* mDevice;
    int64_t mSavedPosition;
};
