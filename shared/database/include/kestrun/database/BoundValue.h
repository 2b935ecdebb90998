#pragma once
// A value bound to a named statement parameter. Texts and blobs are views: SQLite copies them at
// bind time, so the caller's buffers need only last until the bind.

#include <kestrun/estd/variant.h>

#include <cstdint>
#include <string_view>

namespace kestrun::database {

class BlobView {
public:
    BlobView() noexcept = default;
    BlobView(const void* data, std::int32_t size) noexcept : mData(data), mSize(size) {}

    const void* data() const noexcept { return mData; }
    std::int32_t size() const noexcept { return mSize; }

private:
    const void* mData = nullptr;
    std::int32_t mSize = 0;
};

// In index order: null, bool, int32, int64, double, UTF-8 text, UTF-16 text, blob.
using BoundValue = estd::variant<estd::monostate, bool, std::int32_t, std::int64_t, double,
                                 std::string_view, std::u16string_view, BlobView>;

// The parameter as written in the SQL, prefix included (":fileid").
struct NamedValue {
    const char* name = nullptr;
    BoundValue value;
};

} // namespace kestrun::database
