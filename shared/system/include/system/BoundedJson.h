#pragma once
// Parsing JSON text that comes from outside (files, other programs): without recursion, and
// with a bounded nesting depth, so that a document of a few hundred thousand '[' is reported as
// unreadable instead of exhausting the stack here or in any later walk over the value.

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kestrun::json {

// Deeper documents are refused. No format of this system comes near it.
inline constexpr uint32_t KMaxNestingDepth = 512;

namespace detail {

// Hands every event to the document and refuses an object or array below the limit and a number
// that does not fit a double.
template <class TDocument>
class TDepthLimitedHandler {
public:
    using Ch = typename TDocument::Ch;

    TDepthLimitedHandler(TDocument& document, uint32_t maxDepth)
        : mDocument(document), mMaxDepth(maxDepth) {}

    bool Null() { return mDocument.Null(); }
    bool Bool(bool b) { return mDocument.Bool(b); }
    bool Int(int i) { return mDocument.Int(i); }
    bool Uint(unsigned i) { return mDocument.Uint(i); }
    bool Int64(int64_t i) { return mDocument.Int64(i); }
    bool Uint64(uint64_t i) { return mDocument.Uint64(i); }
    // A number beyond a double reads as infinity, which no JSON text can hold: refused here
    // like malformed text, instead of a value that could never be written back.
    bool Double(double d) { return std::isfinite(d) && mDocument.Double(d); }
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy) {
        return mDocument.RawNumber(str, length, copy);
    }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy) {
        return mDocument.String(str, length, copy);
    }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy) {
        return mDocument.Key(str, length, copy);
    }
    bool StartObject() { return Enter() && mDocument.StartObject(); }
    bool EndObject(rapidjson::SizeType count) {
        --mDepth;
        return mDocument.EndObject(count);
    }
    bool StartArray() { return Enter() && mDocument.StartArray(); }
    bool EndArray(rapidjson::SizeType count) {
        --mDepth;
        return mDocument.EndArray(count);
    }

private:
    bool Enter() { return ++mDepth <= mMaxDepth; }

    TDocument& mDocument;
    uint32_t mMaxDepth;
    uint32_t mDepth = 0;
};

} // namespace detail

// Parses size bytes of UTF-8 text (default reader flags otherwise) into the document. False on
// a syntax error, a document nested deeper than maxDepth, a number beyond a double, or text after
// a NUL byte (where the reader would stop as at the end); the document is then null.
template <class TDocument>
bool ParseBounded(const char* text, size_t size, TDocument& document,
                  uint32_t maxDepth = KMaxNestingDepth) {
    document.SetNull();
    bool parsed = false;
    auto generator = [&](TDocument& target) {
        detail::TDepthLimitedHandler<TDocument> handler(target, maxDepth);
        rapidjson::MemoryStream bytes(text, size);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
        rapidjson::GenericReader<rapidjson::UTF8<>, typename TDocument::EncodingType> reader;
        parsed = !reader.template Parse<rapidjson::kParseIterativeFlag>(input, handler).IsError() &&
                 input.Tell() == size;
        return parsed;
    };
    document.Populate(generator);
    if (!parsed) {
        document.SetNull();
    }
    return parsed;
}

} // namespace kestrun::json
