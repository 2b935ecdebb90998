/*
 * Base of the stream devices. Read calls the device's ReadRaw and then descrambles the bytes in
 * place with the device's key, keyed by their stream position. Write goes to the attached write
 * buffer when one is set, else straight to WriteRaw.
 */
#include <quarnix/AStreamDevice.h>
#include <quarnix/StreamDeviceWriteBuffer.h>

AStreamDevice::AStreamDevice() : mScrambleKey(std::string_view()) {}

AStreamDevice::~AStreamDevice() {
    mWriteBuffer.Reset();
    mScrambleKey = TNarrowString();
}

bool AStreamDevice::Read(void* buffer, int32_t count, int32_t* countRead) {
    const bool ok = ReadRaw(buffer, count, countRead);
    const std::string_view key = ScrambleKey();
    if (ok && !key.empty()) {
        const int32_t read = countRead != nullptr ? *countRead : count;
        if (read > 0) {
            // ReadRaw has already advanced the position: with 10 bytes read ending at 110, the
            // first byte is at 100.
            const int64_t first = Position() - read;
            char* bytes = static_cast<char*>(buffer);
            ScrambleBuffer(key.data(), static_cast<int32_t>(key.size()), bytes, bytes, read,
                           static_cast<int32_t>(first));
        }
    }
    return ok;
}

void AStreamDevice::Write(const void* data, int32_t count) {
    if (mWriteBuffer) {
        mWriteBuffer->Write(data, count);
    } else {
        WriteRaw(data, count);
    }
}

TString AStreamDevice::PathText() const {
    return TString::FromUtf8(GetPath().u8string());
}

void AStreamDevice::SetWriteBuffer(TStreamDeviceWriteBuffer* buffer) {
    mWriteBuffer = buffer;
}

// Reads three bytes, so the caller must supply at least three.
bool HasUtf8Bom(const char* bytes) {
    return static_cast<unsigned char>(bytes[0]) == 0xEF &&
           static_cast<unsigned char>(bytes[1]) == 0xBB &&
           static_cast<unsigned char>(bytes[2]) == 0xBF;
}

// The key byte is chosen by the low byte of the XOR of the position's four bytes: 0x01020304 gives
// 0x04 ^ 0x03 ^ 0x02 ^ 0x01 = 4. Bytes that are 0 or equal to the key byte are left alone, and b ^
// k is then never 0 or k. So the same call both scrambles and descrambles, and it works in place.
void ScrambleBuffer(const char* key, int32_t keyLength, const char* source, char* destination,
                    int32_t count, int32_t position) {
    if (keyLength <= 0) {
        MoveBytes(source, destination, count > 0 ? static_cast<size_t>(count) : 0);
        return;
    }
    // The position counts as a 32-bit number that wraps, as the stored data were made.
    uint32_t p = static_cast<uint32_t>(position);
    for (int32_t i = 0; i < count; ++i, ++p) {
        const uint32_t index = (p ^ (p >> 8) ^ (p >> 16) ^ (p >> 24)) & 0xFF;
        const char k = key[index % static_cast<uint32_t>(keyLength)];
        const char b = source[i];
        destination[i] = (b == 0 || b == k) ? b : static_cast<char>(b ^ k);
    }
}

TStreamDevicePositionSaver::~TStreamDevicePositionSaver() {
    if (mDevice == nullptr) {
        return;
    }
    try {
        // Restores the position saved at construction unless no device was given.
        mDevice->Seek(mSavedPosition);
    } catch (...) {
        // A destructor must not throw; the caller's own failure, if any, is already on its way.
    }
}
