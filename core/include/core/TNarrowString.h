#pragma once
// The 8-bit sibling of TString: a reference-counted byte string with the same body layout, for
// UTF-8 and system code page text on its way to 8-bit interfaces. Nothing records which of the
// two a string holds.

#include <core/TStringBody.h>

#include <cstdint>
#include <cstring>
#include <string_view>

class TNarrowString {
public:
    // The body: the bytes, then a NUL. A string's byte size counts its NUL; a bare byte buffer
    // of this layout (a key, a digest) counts only its bytes.
    class TBuffer : public TStringBody {
    public:
        char* Bytes() noexcept { return Text(); }
        const char* Bytes() const noexcept { return Text(); }

    private:
        friend class TNarrowString;
        using TStringBody::Allocate;
        using TStringBody::Free;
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
