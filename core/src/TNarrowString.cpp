/*
 * Implements TNarrowString, a byte string whose NUL-terminated body is a reference-counted TBuffer
 * shared between copies. Copy assignment adds a reference, a move hands the body over, and Release
 * frees a body when its last reference goes.
 */
#include <core/TNarrowString.h>

#include <core/Fatal.h>
#include <core/Memory.h>

#include <climits>

TNarrowString::TBuffer* TNarrowString::NewBuffer(int32_t byteSize) {
    return static_cast<TBuffer*>(TBuffer::Allocate(byteSize));
}

// A null body, as a move leaves behind, is ignored. The body is freed only when the count read
// before the decrement was 1.
void TNarrowString::Release(TBuffer* buffer) noexcept {
    if (buffer == nullptr) {
        return;
    }
    const int32_t count = buffer->Count();
    buffer->SetCount(count - 1);
    if (count != 1) {
        return;
    }
    TBuffer::Free(buffer);
}

TNarrowString::TNarrowString() : mBuffer(NewBuffer(1)) {
    mBuffer->Bytes()[0] = 0;
}

TNarrowString::TNarrowString(std::string_view bytes) {
    // Rejects any length whose body, header and NUL together would pass INT32_MAX.
    if (bytes.size() > static_cast<size_t>(INT32_MAX - TBuffer::KHeaderSize - 1)) {
        FatalOutOfMemory();
    }
    const auto length = static_cast<int32_t>(bytes.size());
    mBuffer = NewBuffer(length + 1);
    if (length > 0) {
        std::memcpy(mBuffer->Bytes(), bytes.data(), bytes.size());
    }
    mBuffer->Bytes()[length] = 0;
}

TNarrowString& TNarrowString::operator=(const TNarrowString& other) noexcept {
    // The new reference first, so that self-assignment keeps the body alive.
    TBuffer* buffer = other.mBuffer;
    if (buffer != nullptr) {
        buffer->SetCount(buffer->Count() + 1);
    }
    TBuffer* old = mBuffer;
    mBuffer = buffer;
    Release(old);
    return *this;
}

// The source is left with no body; Release accepts the resulting null.
TNarrowString& TNarrowString::operator=(TNarrowString&& other) noexcept {
    if (this != &other) {
        TBuffer* old = mBuffer;
        mBuffer = other.mBuffer;
        other.mBuffer = nullptr;
        Release(old);
    }
    return *this;
}
