/*
 * Tests UriTextBuffer, a growable character buffer, along with UriBuilder, which sets, escapes and
 * joins URI parts, and percent_decode. The buffer starts with room inside the object itself and
 * moves to the heap once it needs more, growing in whole 64-byte chunks. stored_inline tells the
 * two cases apart by checking whether data() points inside the object. append_encoded escapes
 * bytes, and optionally question marks and equals signs; the builder uses it for paths and query
 * values, while the raw setters store text unchanged. The last test sends all 256 byte values
 * through the encoder and decoder to show they round-trip.
 */
#include <kestrun/string/uri_builder.h>
#include <kestrun/string/uri_decode.h>
#include <kestrun/string/uri_text_buffer.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace ks = kestrun::string;

namespace {

bool stored_inline(const ks::UriTextBuffer& buffer) {
    const auto* object = reinterpret_cast<const char*>(&buffer);
    return buffer.data() >= object && buffer.data() < object + sizeof buffer;
}

TEST(UriTextBuffer, CapacityGrowsInChunksAndMovesToTheHeap) {
    // The capacity is the smallest multiple of 64 above the request: 63 gives 64 but 64 gives 128,
    // so the capacity always exceeds the request.
    EXPECT_EQ(ks::UriTextBuffer::capacity_for(0), 64u);
    EXPECT_EQ(ks::UriTextBuffer::capacity_for(63), 64u);
    EXPECT_EQ(ks::UriTextBuffer::capacity_for(64), 128u);
    EXPECT_EQ(ks::UriTextBuffer::capacity_for(127), 128u);

    ks::UriTextBuffer buffer(0);
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        buffer.append(static_cast<char>('a' + i % 26));
        expected.push_back(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(buffer.capacity(), 64u);
    EXPECT_TRUE(stored_inline(buffer));
    // The 65th byte no longer fits in 64, so capacity becomes 128 and the text leaves the object
    // for the heap.
    buffer.append('X');
    expected.push_back('X');
    EXPECT_EQ(buffer.capacity(), 128u);
    EXPECT_FALSE(stored_inline(buffer));
    buffer.append(std::string(63, 'y'));
    expected.append(63, 'y');
    EXPECT_EQ(buffer.capacity(), 128u);
    // Growth adds chunks rather than doubling: 129 bytes need 192, one 64-byte chunk more than
    // 128.
    buffer.append('Z');
    expected.push_back('Z');
    EXPECT_EQ(buffer.capacity(), 192u);
    EXPECT_EQ(buffer.size(), 129u);
    EXPECT_EQ(buffer.str(), expected);

    // A first request too large for inline room goes straight to the heap, rounded up to 256.
    ks::UriTextBuffer large(200);
    EXPECT_EQ(large.capacity(), 256u);
    EXPECT_FALSE(stored_inline(large));
    EXPECT_EQ(large.str(), "");
    // An empty view appends nothing.
    large.append(std::string_view());
    EXPECT_EQ(large.size(), 0u);
}

TEST(UriTextBuffer, WrappedCapacityRequestAborts) {
    const std::string expected =
        "ASSERT 'newCapacity > kChunkSize': expression failed in file '[^']*uri_text_buffer\\.cpp:";
    EXPECT_EXIT(
        {
            ks::UriTextBuffer buffer(0);
            buffer.ensure_capacity(SIZE_MAX);
        },
        testing::KilledBySignal(SIGABRT), expected);
    EXPECT_EXIT(
        {
            ks::UriTextBuffer buffer(0);
            buffer.append("abc");
            buffer.ensure_capacity(SIZE_MAX - 1); // the sum wraps to a small number
        },
        testing::KilledBySignal(SIGABRT), expected);
}

TEST(UriTextBuffer, AppendEncoded) {
    struct Case {
        std::string input;
        bool question;
        bool equals;
        std::string expected;
    };
    // Letters, digits, tilde, underscore, the sub-delimiters other than ampersand and equals, and
    // the characters colon, at sign and slash pass through. Space, quotes, hash, percent,
    // ampersand, brackets, other delimiters, control bytes and bytes above 0x7F become uppercase
    // %XX. Question mark and equals are escaped only when their flags are set.
    const std::vector<Case> cases = {
        {"\xC3\xA9", false, false, "%C3%A9"},
        {"~_", false, false, "~_"},
        {"[]", false, false, "%5B%5D"},
        {"AZaz09!$'()*+,-.:;@/", false, false, "AZaz09!$'()*+,-.:;@/"},
        {" \"#%&<>\\^`{|}", false, false, "%20%22%23%25%26%3C%3E%5C%5E%60%7B%7C%7D"},
        {std::string("\x00\x1F\x7F\xFF", 4), false, false, "%00%1F%7F%FF"},
        {"?=", false, false, "?="},
        {"?=", true, false, "%3F="},
        {"?=", false, true, "?%3D"},
        {"?=", true, true, "%3F%3D"},
    };
    for (const auto& c : cases) {
        ks::UriTextBuffer buffer(0);
        buffer.append_encoded(c.input, c.question, c.equals);
        EXPECT_EQ(buffer.str(), c.expected) << testing::PrintToString(c.input);
    }
    // Encoded output longer than the inline storage.
    ks::UriTextBuffer buffer(0);
    // 30 spaces become 90 bytes, more than the 64 inline bytes, so the buffer must grow partway
    // through encoding.
    buffer.append_encoded(std::string(30, ' '), false, false);
    std::string expected;
    for (int i = 0; i < 30; ++i) {
        expected += "%20";
    }
    EXPECT_EQ(buffer.str(), expected);
}

TEST(UriBuilder, SetPath) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // In paths the question mark is escaped but equals is kept. A leading double slash becomes
    // /%2f so the path cannot be read as an authority, while a double slash later in the path
    // stays.
    const std::vector<Case> cases = {
        {"a b/c?d=e", "a%20b/c%3Fd=e"},
        {"//host/x", "/%2fhost/x"},
        {"/a//b", "/a//b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ks::UriBuilder builder;
        builder.path = "old";
        builder.set_path(c.input);
        EXPECT_EQ(builder.path, c.expected) << c.input;
    }
    ks::UriBuilder builder;
    // set_raw_path stores the text without escaping.
    builder.set_raw_path("a b");
    EXPECT_EQ(builder.path, "a b");
}

TEST(UriBuilder, QueryItemsAppendInCallOrder) {
    ks::UriBuilder builder;
    // Values escape ampersand and equals so they cannot split an item or its key. An empty value
    // leaves just the key, and items are joined with an ampersand.
    builder.add_query_item("q", "a&b=c");
    EXPECT_EQ(builder.query, "q=a%26b%3Dc");
    builder.add_query_item("k", "");
    EXPECT_EQ(builder.query, "q=a%26b%3Dc&k");
    // The setters return the builder so calls chain. The raw value keeps its ampersand, and the
    // key x?y is kept as given.
    builder.add_raw_query_item("k", "v&w").add_query_item("x?y", "z w");
    EXPECT_EQ(builder.query, "q=a%26b%3Dc&k&k=v&w&x?y=z%20w");

    ks::UriBuilder raw;
    raw.add_raw_query_item("only", "");
    EXPECT_EQ(raw.query, "only");
}

TEST(UriBuilder, ToString) {
    ks::UriBuilder device;
    device.set_scheme("device").set_path("x:y");
    EXPECT_EQ(device.to_string(), "device:x:y");

    ks::UriBuilder full;
    // With has_authority set, two slashes and the authority come before the path; a query is
    // preceded by a question mark and a fragment by a hash.
    full.set_scheme("s").set_path("/p");
    full.has_authority = true;
    full.authority = "h";
    full.query = "a=1";
    full.fragment = "f";
    EXPECT_EQ(full.to_string(), "s://h/p?a=1#f");

    ks::UriBuilder path_only;
    // Without a scheme no colon is written, so only the path remains.
    path_only.set_path("just/a/path");
    EXPECT_EQ(path_only.to_string(), "just/a/path");

    ks::UriBuilder empty;
    EXPECT_EQ(empty.to_string(), "");
    // Setting the scheme back to empty leaves nothing to write.
    empty.set_scheme("s").set_scheme("");
    EXPECT_EQ(empty.to_string(), "");

    ks::UriBuilder long_text;
    long_text.set_scheme("view").set_path(std::string(100, 'p'));
    long_text.fragment = std::string(100, 'f');
    EXPECT_EQ(long_text.to_string(), "view:" + std::string(100, 'p') + "#" + std::string(100, 'f'));
}

TEST(PercentDecode, EscapesAndMalformedEscapes) {
    struct Case {
        std::string input;
        bool valid;
        std::string expected;
    };
    // Hex digits may be either case, a plus sign is not turned into a space, %00 yields a real NUL
    // byte, and decoding runs once, so %2525 becomes %25. Any malformed escape fails the whole
    // input rather than passing through.
    const std::vector<Case> cases = {
        {"a%41", true, "aA"},
        {"%4", false, ""},
        {"%G1", false, ""},
        {"%1G", false, ""},
        {"%", false, ""},
        {"abc%", false, ""},
        {"a+b", true, "a+b"},
        {"%c3%A9", true, "\xC3\xA9"},
        {"%00x", true, std::string("\0x", 2)},
        {"%ff", true, "\xFF"},
        {"%2525", true, "%25"},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        const auto decoded = ks::percent_decode(c.input);
        ASSERT_EQ(decoded.has_value(), c.valid) << c.input;
        if (c.valid) {
            EXPECT_EQ(*decoded, c.expected) << c.input;
        }
    }
}

TEST(PercentDecode, RoundTripsTheEncoder) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    // With both flags set, question mark and equals are escaped too, so every byte is either kept
    // or escaped and decoding must return all 256 values in order.
    ks::UriTextBuffer buffer(2 * all.size());
    buffer.append_encoded(all, true, true);
    const auto decoded = ks::percent_decode(buffer.str());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, all);
}

} // namespace
