/*
 * Collects URI text in a byte buffer sized in whole chunks of kChunkSize. It allocates a heap
 * block only once more than one chunk is needed and copies the contents over when it grows.
 * append_encoded percent-encodes byte by byte from a table built at compile time, with two flags
 * that force '?' or '=' to be escaped, and str copies the bytes out.
 */
#include <kestrun/string/uri_text_buffer.h>

#include <kestrun/assert.h>

#include <cstring>

namespace kestrun::string {

namespace {

// Letters, digits and the listed punctuation pass through; everything else is escaped, including
// '%', '&', '#', space and all bytes from 0x80. Because '%' is escaped, an existing "%20" becomes
// "%2520".
struct EncodingTable {
    // true: the byte is written unchanged (before the '?' and '=' flags are applied).
    bool plain[256];
    constexpr EncodingTable() : plain{} {
        for (int c = 'A'; c <= 'Z'; ++c) {
            plain[c] = true;
        }
        for (int c = 'a'; c <= 'z'; ++c) {
            plain[c] = true;
        }
        for (int c = '0'; c <= '9'; ++c) {
            plain[c] = true;
        }
        for (unsigned char c : std::string_view("!$'()*+,-.:;@_~/?=")) {
            plain[c] = true;
        }
    }
};
constexpr EncodingTable kEncoding;
constexpr char kHexDigits[] = "0123456789ABCDEF";

} // namespace

// mHeap stays empty while the capacity is a single chunk.
UriTextBuffer::UriTextBuffer(std::size_t expected) : mCapacity(capacity_for(expected)) {
    if (mCapacity > kChunkSize) {
        mHeap.reset(new char[mCapacity]());
    }
}

UriTextBuffer::~UriTextBuffer() = default;

// Rounds down to a chunk boundary and adds one chunk: n = 0 gives kChunkSize, and n = 2 *
// kChunkSize gives 3 * kChunkSize.
std::size_t UriTextBuffer::capacity_for(std::size_t n) {
    return (n / kChunkSize) * kChunkSize + kChunkSize;
}

void UriTextBuffer::ensure_capacity(std::size_t extra) {
    const std::size_t needed = mSize + extra;
    // A wrapped sum must not pass as "enough room".
    const bool wrapped = needed < mSize;
    if (!wrapped && mCapacity >= needed) {
        return;
    }
    // Growth copies the current mSize bytes from storage() into the new block before mHeap is
    // replaced. A wrapped size gives capacity 0, which fails the assertion.
    const std::size_t newCapacity = wrapped ? 0 : capacity_for(needed);
    KESTRUN_ASSERT(newCapacity > kChunkSize);
    std::unique_ptr<char[]> block(new char[newCapacity]());
    std::memcpy(block.get(), storage(), mSize);
    mHeap = std::move(block);
    mCapacity = newCapacity;
}

void UriTextBuffer::append(char c) {
    ensure_capacity(1);
    storage()[mSize++] = c;
}

void UriTextBuffer::append(std::string_view text) {
    // Returning early on empty text keeps memcpy from being called with the view's data pointer,
    // which may be null when the view is empty.
    if (text.empty()) {
        return;
    }
    ensure_capacity(text.size());
    std::memcpy(storage() + mSize, text.data(), text.size());
    mSize += text.size();
}

void UriTextBuffer::append_encoded(std::string_view text, bool encodeQuestionMark,
                                   bool encodeEqualsSign) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        bool plain = kEncoding.plain[byte];
        // The flags only add escapes; a byte the table escapes stays escaped whatever they say.
        if ((c == '?' && encodeQuestionMark) || (c == '=' && encodeEqualsSign)) {
            plain = false;
        }
        if (plain) {
            append(c);
        } else {
            append('%');
            // Writes the high nibble, then the low nibble, in upper-case hex, so byte 0xE9 is
            // written as "%E9".
            append(kHexDigits[byte >> 4]);
            append(kHexDigits[byte & 0x0F]);
        }
    }
}

std::string UriTextBuffer::str() const {
    return std::string(data(), mSize);
}

} // namespace kestrun::string
