#pragma once
// A growing UTF-16 buffer that assembles a text piece by piece and hands out a TString copy.

#include <core/TString.h>

#include <cstdint>

class TStringBuilder {
public:
    TStringBuilder() noexcept : mBuffer(TString::TNullTag{}), mLength(0) {}
    explicit TStringBuilder(int32_t capacity) : TStringBuilder() { Reserve(capacity); }

    // Grows geometrically from 32 units; never shrinks.
    void Reserve(int32_t units);

    // Writes count units at position (a negative count: up to the text's NUL) and returns
    // position + count, which the caller keeps as the new length.
    int32_t Put(int32_t position, const char16_t* text, int32_t count);
    // The bytes widened one to one unit, sign-extended as by TString(const char*).
    int32_t Put(int32_t position, const char* text);

    TStringBuilder& Append(const TString& text) {
        mLength = Put(mLength, text.Data(), text.Length());
        return *this;
    }
    TStringBuilder& Append(const char16_t* text, int32_t count) {
        mLength = Put(mLength, text, count);
        return *this;
    }
    TStringBuilder& Append(const char* text) {
        mLength = Put(mLength, text);
        return *this;
    }
    TStringBuilder& AppendUnit(char16_t unit);
    // Decimal, with a leading minus sign for negative values.
    TStringBuilder& Append(int32_t value);

    int32_t Length() const noexcept { return mLength; }
    int32_t Capacity() const noexcept {
        return mBuffer.mBuffer != nullptr ? mBuffer.mBuffer->ByteSize() / 2 : 0;
    }

    // Always a copy of the first Length() units, stopping early at a NUL unit.
    TString ToString() const;

private:
    // Here the body's byte size is the capacity, and no terminator is kept.
    TString mBuffer;
    int32_t mLength;
};
