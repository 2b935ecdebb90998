#pragma once
// The 8-bit sibling of TString: a reference-counted byte string with the same body layout, for
// UTF-8 and system code page text on its way to 8-bit interfaces. Nothing records which of the
// two a string holds.

#include <cstdint>
#include <cstring>
#include <string_view>

class TNarrowString {
public:
    // One block: {int32 count, int32 byte size, 8 reserved bytes, the bytes}. A string's byte
    // size counts its NUL; a bare byte buffer of this layout (a key, a digest) counts only its
    // bytes.
    class TBuffer {
    public:
        static constexpr int32_t KHeaderSize = 16;

        int32_t Count() const noexcept { return Load(0); }
        void SetCount(int32_t count) noexcept { Store(0, count); }
        int32_t ByteSize() const noexcept { return Load(4); }
        void SetByteSize(int32_t byteSize) noexcept { Store(4, byteSize); }
        char* Bytes() noexcept { return reinterpret_cast<char*>(this) + KHeaderSize; }
        const char* Bytes() const noexcept {
            return reinterpret_cast<const char*>(this) + KHeaderSize;
        }

    private:
        // Pool blocks are only as aligned as their size allows.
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

    // Byte size 1: a lone NUL.
    TNarrowString();
    // The bytes as they are, then a NUL.
    explicit TNarrowString(std::string_view bytes);
    TNarrowString(const TNarrowString& other) noexcept : mBuffer(other.mBuffer) {
        if (mBuffer != nullptr) {
            mBuffer->SetCount(mBuffer->Count() + 1);
        }
    }
    TNarrowString(TNarrowString&& other) noexcept : mBuffer(other.mBuffer) {
        other.mBuffer = nullptr;
    }
    TNarrowString& operator=(const TNarrowString& other) noexcept;
    TNarrowString& operator=(TNarrowString&& other) noexcept;
    ~TNarrowString() { Release(mBuffer); }

    // Bytes without the NUL; -1 for a moved-from string.
    int32_t Length() const noexcept { return mBuffer != nullptr ? mBuffer->ByteSize() - 1 : -1; }
    // The NUL included; 0 for a moved-from string.
    int32_t ByteSize() const noexcept { return mBuffer != nullptr ? mBuffer->ByteSize() : 0; }
    // NUL-terminated; null for a moved-from string.
    const char* Data() const noexcept { return mBuffer != nullptr ? mBuffer->Bytes() : nullptr; }
    std::string_view View() const noexcept {
        return mBuffer != nullptr
                   ? std::string_view(mBuffer->Bytes(), static_cast<size_t>(Length()))
                   : std::string_view();
    }
    const TBuffer* Buffer() const noexcept { return mBuffer; }

private:
    static TBuffer* NewBuffer(int32_t byteSize);
    static void Release(TBuffer* buffer) noexcept;

    TBuffer* mBuffer;
};
