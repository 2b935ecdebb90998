/*
 * Grows a UTF-16 buffer held in a TString and writes text into it. Reserve doubles the capacity,
 * counted in char16_t units of two bytes each, and copies the old contents into a fresh buffer.
 * Put writes wide or narrow text at a given position and returns the position after it. The Append
 * methods write at mLength and advance it. ToString copies the first mLength units out.
 */
#include <core/TStringBuilder.h>

#include <core/Fatal.h>

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

constexpr int32_t KFirstCapacity = 32;
// The largest capacity whose block size still fits an int32.
constexpr int64_t KMaxCapacity = (INT32_MAX - TString::TBuffer::KHeaderSize) / 2;

int32_t LengthUpToNul(const char16_t* text) noexcept {
    int32_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

} // namespace

void TStringBuilder::Reserve(int32_t units) {
    const int32_t capacity = Capacity();
    if (units <= capacity) {
        return;
    }
    // Doubling starts from the current capacity, or from 32 when the buffer is empty. For capacity
    // 0 and units 70 the loop gives 32, 64, 128, so the new buffer holds 256 bytes.
    int64_t newCapacity = capacity != 0 ? capacity : KFirstCapacity;
    while (newCapacity < units) {
        newCapacity *= 2;
    }
    // Near the limit the capacity is cut back to the maximum, which is fatal only if even that
    // cannot hold the request.
    if (newCapacity > KMaxCapacity) {
        newCapacity = KMaxCapacity;
        if (newCapacity < units) {
            FatalOutOfMemory();
        }
    }
    const int32_t newByteSize = static_cast<int32_t>(newCapacity * 2);
    TString grown(TString::NewBuffer(newByteSize));
    if (mBuffer.mBuffer != nullptr) {
        grown.CopyFrom(mBuffer, std::min({mBuffer.mBuffer->ByteSize(), newByteSize, 0x7FFFFFFE}));
    }
    mBuffer = std::move(grown);
}

int32_t TStringBuilder::Put(int32_t position, const char16_t* text, int32_t count) {
    // A negative count means the text is NUL-terminated, and a null pointer counts as empty. Put
    // never changes mLength; the caller uses the returned position.
    if (count < 0) {
        count = text != nullptr ? LengthUpToNul(text) : 0;
    }
    if (count <= 0) {
        return position + count;
    }
    if (static_cast<int64_t>(position) + count > KMaxCapacity) {
        FatalOutOfMemory();
    }
    Reserve(position + count);
    std::copy_n(text, count, mBuffer.MutableData() + position);
    return position + count;
}

int32_t TStringBuilder::Put(int32_t position, const char* text) {
    if (text == nullptr) {
        return position;
    }
    const size_t length = std::strlen(text);
    if (static_cast<int64_t>(position) + static_cast<int64_t>(length) > KMaxCapacity) {
        FatalOutOfMemory();
    }
    const auto count = static_cast<int32_t>(length);
    if (count == 0) {
        return position;
    }
    Reserve(position + count);
    char16_t* out = mBuffer.MutableData() + position;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(text[i])));
    }
    return position + count;
}

TStringBuilder& TStringBuilder::AppendUnit(char16_t unit) {
    Reserve(mLength + 1);
    mBuffer.MutableData()[mLength] = unit;
    ++mLength;
    return *this;
}

TStringBuilder& TStringBuilder::Append(int32_t value) {
    if (value == 0) {
        return AppendUnit(u'0');
    }
    // Sixteen chars hold the longest int32, the 11 characters of -2147483648. The ASCII digits are
    // then widened unit by unit.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    char16_t wide[16] = {};
    const auto count = static_cast<int32_t>(result.ptr - digits);
    for (int32_t i = 0; i < count; ++i) {
        wide[i] = static_cast<char16_t>(digits[i]);
    }
    return Append(wide, count);
}

TString TStringBuilder::ToString() const {
    if (mBuffer.mBuffer == nullptr || mLength <= 0) {
        return TString();
    }
    return TString(mBuffer.Data(), std::min(mLength, Capacity()));
}
