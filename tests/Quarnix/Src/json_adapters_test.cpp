/*
 * Tests the `NJson` adapters over `TDocument` and `TValue`: setting and appending string and path
 * members, and compact and pretty serialisation to UTF-8 and `TString`. It also checks replacement
 * of malformed text, refusal of over-deep, NUL-cut and out-of-range input, refusal to write
 * non-finite numbers, and `ReadObject` with a `TMapSpec`. `ReadString` and `ReadBool` are
 * per-field readers that `MappingOf` binds to local variables, so the mapping writes straight into
 * them.
 */
#include <quarnix/NJson.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using NJson::TDocument;
using NJson::TValue;

namespace {

// Refuses any non-string and leaves the field as it was; the explicit length means a NUL inside
// the value does not end it early.
bool ReadString(const TValue& value, TString& field) {
    if (!value.IsString()) {
        return false;
    }
    field = TString::FromUtf8(value.GetString(), static_cast<int32_t>(value.GetStringLength()));
    return true;
}

// Same pattern as `ReadString`: a non-bool is refused and the field is left untouched.
bool ReadBool(const TValue& value, bool& field) {
    if (!value.IsBool()) {
        return false;
    }
    field = value.GetBool();
    return true;
}

// The mapping keeps the field's address, so the field must outlive every use of the returned
// mapping.
template <class TField>
TPtr<NJson::TAbstractMapSpecMapping> MappingOf(TField& field,
                                               bool (*reader)(const TValue&, TField&)) {
    return TPtr<NJson::TAbstractMapSpecMapping>(
        new NJsonImpl::TMapSpecMapping<TField>(&field, reader));
}

TEST(JsonAdapters, SetStringMemberMakesAnObjectOfAnyValueAndAppends) {
    struct Case {
        const char* name;
        const char* initialJson; // nullptr: a null value
        const char* expected;
    };
    // Every non-object initial value is replaced by an object holding just the new member.
    const std::vector<Case> cases = {
        {"null", nullptr, R"({"key":"v\u00e9"})"},
        {"number", "42", R"({"key":"v\u00e9"})"},
        {"array", R"(["x",1])", R"({"key":"v\u00e9"})"},
        // An object keeps its members; a second "key" is appended, not merged.
        {"object", R"({"a":1,"key":"old"})", R"({"a":1,"key":"old","key":"v\u00e9"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDocument document;
        if (c.initialJson != nullptr) {
            ASSERT_TRUE(NJson::Parse(std::string(c.initialJson), document));
        }
        TValue& result =
            NJson::SetStringMember(document, "key", TString(u"v\u00e9"), document.GetAllocator());
        // The call returns the very value it changed, here the document itself.
        EXPECT_EQ(&result, static_cast<TValue*>(&document));
        // The writer leaves non-ASCII as UTF-8 bytes; the expectation spells them as escapes.
        TDocument expected;
        ASSERT_TRUE(NJson::Parse(std::string(c.expected), expected));
        EXPECT_EQ(NJson::Serialize(document, false), NJson::Serialize(expected, false));
    }
}

TEST(JsonAdapters, SerializeCompactAndPretty) {
    TDocument document;
    document.SetObject();
    NJson::AddStringMember(document, "name", "a \"quoted\" \\ text", document.GetAllocator());
    TValue inner(rapidjson::kObjectType);
    NJson::AddStringMember(inner, "b", TString(u"\u00fc"), document.GetAllocator());
    document.AddMember("inner", inner, document.GetAllocator());
    TValue list(rapidjson::kArrayType);
    list.PushBack(1, document.GetAllocator()).PushBack(true, document.GetAllocator());
    document.AddMember("list", list, document.GetAllocator());

    // Quote and backslash are escaped, while ü is written as its two UTF-8 bytes, C3 BC.
    EXPECT_EQ(NJson::Serialize(document, false),
              "{\"name\":\"a \\\"quoted\\\" \\\\ text\",\"inner\":{\"b\":\"\xC3\xBC\"},"
              "\"list\":[1,true]}");
    // Pretty output indents four spaces per level and puts each array element on its own line.
    EXPECT_EQ(NJson::Serialize(document, true), "{\n"
                                                "    \"name\": \"a \\\"quoted\\\" \\\\ text\",\n"
                                                "    \"inner\": {\n"
                                                "        \"b\": \"\xC3\xBC\"\n"
                                                "    },\n"
                                                "    \"list\": [\n"
                                                "        1,\n"
                                                "        true\n"
                                                "    ]\n"
                                                "}");
    // The `TString` form holds the same text decoded, so ü is one UTF-16 unit here.
    EXPECT_EQ(NJson::SerializeToString(document, false).View(),
              u"{\"name\":\"a \\\"quoted\\\" \\\\ text\",\"inner\":{\"b\":\"\u00fc\"},"
              u"\"list\":[1,true]}");
}

TEST(JsonAdapters, BadTextBecomesReplacementCharacterAndNeverThrows) {
    TDocument document;
    // An unpaired surrogate in a TString.
    const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
    TValue fromString = NJson::MakeStringValue(TString(unpaired), document.GetAllocator());
    // The lone high surrogate becomes U+FFFD, written in UTF-8 as EF BF BD, while the letters
    // around it are kept.
    EXPECT_EQ(std::string(fromString.GetString(), fromString.GetStringLength()), "a\xEF\xBF\xBD"
                                                                                 "b");

    // A file name whose bytes are not UTF-8.
    TValue fromPath = NJson::MakeStringValue(
        kestrun::filesystem::path(std::string("/d/\xC3(x.txt")), document.GetAllocator());
    EXPECT_EQ(std::string(fromPath.GetString(), fromPath.GetStringLength()),
              "/d/\xEF\xBF\xBD(x.txt");

    // The reader does not validate UTF-8 (its default flags); nothing throws on the way back.
    ASSERT_TRUE(NJson::Parse(std::string("[\"\xC3(\"]"), document));
    TDocument copy;
    // Converting to `TString` replaces the bad byte, so the reparsed copy carries U+FFFD followed
    // by '('.
    ASSERT_TRUE(NJson::Parse(NJson::SerializeToString(document, false), copy));
    EXPECT_EQ(std::string(copy[0].GetString()), "\xEF\xBF\xBD(");
}

TEST(JsonAdapters, SetPathMemberWritesThePathText) {
    TDocument document;
    document.SetArray();
    // The document starts as an array yet comes out as an object holding a single `"path"` member.
    NJson::SetPathMember(document, kestrun::filesystem::path(u"/a/b \u00e9.txt"),
                         document.GetAllocator());
    EXPECT_EQ(NJson::Serialize(document, false), "{\"path\":\"/a/b \xC3\xA9.txt\"}");
}

TEST(JsonAdapters, Parse) {
    struct Case {
        std::u16string text;
        bool ok;
    };
    // Empty text, bare whitespace, an unfinished object and trailing text after a complete value
    // all fail; a top-level scalar string is accepted.
    const std::vector<Case> cases = {
        {u"", false},
        {u"   ", false},
        {u"{", false},
        {u"{\"a\":1} x", false},
        {u"{\"a\":\"\u00e9\u4e00\"}", true},
        {u"[1,2]", true},
        {u"\"text\"", true},
    };
    for (const Case& c : cases) {
        // The label narrows each UTF-16 unit to one char, which reads correctly only for ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        TDocument document;
        EXPECT_EQ(NJson::Parse(TString(c.text), document), c.ok);
    }
    TDocument document;
    ASSERT_TRUE(NJson::Parse(TString(u"{\"a\":\"\u00e9\u4e00\"}"), document));
    // é and 一 come back as their UTF-8 bytes, C3 A9 and E4 B8 80.
    EXPECT_EQ(std::string(document["a"].GetString()), "\xC3\xA9\xE4\xB8\x80");
}

// Outside text may nest without end: deep documents are refused, never parsed by recursion.
TEST(JsonAdapters, DeepNestingIsUnreadable) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // For example, nested(2, '[', "1", ']') gives "[[1]]".
    const auto nested = [](size_t depth, char open, const std::string& inner, char close) {
        return std::string(depth, open) + inner + std::string(depth, close);
    };
    const std::vector<Case> cases = {
        {"OpenArrays", std::string(200000, '['), false},
        {"ClosedArrays", nested(200000, '[', "", ']'), false},
        {"OpenObjects",
         [] {
             std::string text;
             for (int i = 0; i < 100000; ++i) {
                 text += "{\"a\":";
             }
             return text;
         }(),
         false},
        {"AtTheLimit", nested(512, '[', "1", ']'), true},
        {"PastTheLimit", nested(513, '[', "1", ']'), false},
        // The reader stops at a NUL byte as at the end: what follows must not go unseen.
        {"TextAfterNul", std::string("[1]\0[2]", 7), false},
        {"NumberThenNul", std::string("3333\0\0=", 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDocument document;
        EXPECT_EQ(NJson::Parse(c.text, document), c.ok);
        // Accepted text must serialise back byte for byte, and refused text must leave the
        // document null.
        if (c.ok) {
            EXPECT_EQ(NJson::Serialize(document, false), c.text);
        } else {
            EXPECT_TRUE(document.IsNull());
        }
    }
}

// A number too large for a double would read as infinity, which no JSON text can hold: such a
// text is as unreadable as a malformed one, instead of a document that cannot be written back.
TEST(JsonAdapters, NumbersBeyondADoubleAreUnreadable) {
    struct Case {
        const char* text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"[7802.00E307]", false},
        {"[-7802.00E307]", false},
        {"{\"a\":1e309}", false},
        {"[1.7976931348623157e308]", true},
        {"[-1.7976931348623157e308]", true},
        // Too small is not too large: it reads as 0.
        {"[1e-400]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDocument document;
        EXPECT_EQ(NJson::Parse(std::string(c.text), document), c.ok);
        // The UTF-8 and `TString` overloads must agree on every case.
        EXPECT_EQ(NJson::Parse(TString::FromUtf8(c.text), document), c.ok);
        if (c.ok) {
            // A number that was accepted must also survive being written and read again.
            const std::string written = NJson::Serialize(document, false);
            TDocument again;
            EXPECT_TRUE(NJson::Parse(written, again)) << written;
        } else {
            EXPECT_TRUE(document.IsNull());
        }
    }
}

// A value that JSON cannot hold, built in memory: writing it fails instead of returning the cut
// text "[".
TEST(JsonAdapters, NonFiniteNumbersAreNotWritten) {
    TDocument document;
    document.SetArray();
    document.PushBack(TValue(std::numeric_limits<double>::infinity()), document.GetAllocator());
    // Pretty mode and the `TString` form refuse the infinity just as compact mode does.
    EXPECT_EQ(NJson::Serialize(document, false), "");
    EXPECT_EQ(NJson::Serialize(document, true), "");
    EXPECT_EQ(NJson::SerializeToString(document, false).Length(), 0);

    TDocument nan;
    nan.SetObject();
    nan.AddMember("a", TValue(std::numeric_limits<double>::quiet_NaN()), nan.GetAllocator());
    EXPECT_EQ(NJson::Serialize(nan, false), "");
}

TEST(JsonAdapters, ReadObjectFillsMappedFieldsAndSkipsOthers) {
    TString name;
    bool flag = false;
    NJson::TMapSpec mappings;
    mappings[TString("name")] = MappingOf(name, &ReadString);
    mappings[TString("flag")] = MappingOf(flag, &ReadBool);

    TDocument document;
    // `"other"` has no mapping and is skipped without making the read fail.
    ASSERT_TRUE(
        NJson::Parse(std::string(R"({"other":[1],"name":"n\u00e9","flag":true})"), document));
    EXPECT_TRUE(NJson::ReadObject(document, mappings));
    EXPECT_EQ(name.View(), u"n\u00e9");
    EXPECT_TRUE(flag);
}

TEST(JsonAdapters, ReadObjectStopsAtTheFirstRefusedValue) {
    TString first;
    TString second;
    bool flag = false;
    NJson::TMapSpec mappings;
    mappings[TString("first")] = MappingOf(first, &ReadString);
    mappings[TString("flag")] = MappingOf(flag, &ReadBool);
    mappings[TString("second")] = MappingOf(second, &ReadString);

    TDocument document;
    ASSERT_TRUE(NJson::Parse(std::string(R"({"first":"1","flag":"yes","second":"2"})"), document));
    // `"yes"` is refused by `ReadBool`; `"first"` was already filled, `flag` keeps false and
    // `"second"` is never assigned.
    EXPECT_FALSE(NJson::ReadObject(document, mappings));
    EXPECT_EQ(first.View(), u"1");
    EXPECT_FALSE(flag);
    EXPECT_TRUE(second.View().empty());

    // Names are compared exactly.
    ASSERT_TRUE(NJson::Parse(std::string(R"({"FIRST":"x"})"), document));
    // `"FIRST"` matches no mapping, so it is skipped as unknown, the read succeeds and `first`
    // keeps its earlier value.
    EXPECT_TRUE(NJson::ReadObject(document, mappings));
    EXPECT_EQ(first.View(), u"1");
}

TEST(JsonAdapters, ReadObjectOfAValueThatIsNoObjectIsFalse) {
    NJson::TMapSpec mappings;
    // Even with no mappings at all, an array, a string or a number is refused because only an
    // object can be read.
    for (const char* text : {"[1,2]", "\"text\"", "3"}) {
        SCOPED_TRACE(text);
        TDocument document;
        ASSERT_TRUE(NJson::Parse(std::string(text), document));
        EXPECT_FALSE(NJson::ReadObject(document, mappings));
    }
}

} // namespace
