#pragma once
// A byte buffer for composing URI texts: short texts stay inside the object, longer ones move
// to the heap, which grows in 64-byte steps. Not NUL-terminated.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kestrun::string {

class UriTextBuffer {
public:
    static constexpr std::size_t kChunkSize = 64;

    explicit UriTextBuffer(std::size_t expected);
    UriTextBuffer(const UriTextBuffer&) = delete;
    UriTextBuffer& operator=(const UriTextBuffer&) = delete;
    ~UriTextBuffer();

    // The smallest multiple of kChunkSize above n.
    static std::size_t capacity_for(std::size_t n);

    void ensure_capacity(std::size_t extra);

    void append(char c);
    void append(std::string_view text);
    // Percent-encodes every byte outside the unreserved and sub-delimiter set; '?' and '=' only
    // when asked.
    void append_encoded(std::string_view text, bool encodeQuestionMark, bool encodeEqualsSign);

    std::string str() const;

    std::size_t capacity() const { return mCapacity; }
    std::size_t size() const { return mSize; }
    const char* data() const { return mHeap ? mHeap.get() : mInline; }

private:
    char* storage() { return mHeap ? mHeap.get() : mInline; }

    std::size_t mCapacity;
    std::size_t mSize = 0;
    char mInline[kChunkSize] = {};
    std::unique_ptr<char[]> mHeap;
};

} // namespace kestrun::string
