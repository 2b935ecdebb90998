#pragma once
// JSON through RapidJSON: string values from TString and paths, members, text in and out, and
// reading an object into typed fields through a table of per-member mappings. JSON text is
// UTF-8, TString text UTF-16; text is converted at this boundary and bad text becomes U+FFFD.

#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <rapidjson/document.h>

#include <map>
#include <string>

namespace NJson {

using TAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using TValue = rapidjson::GenericValue<rapidjson::UTF8<char>, TAllocator>;
using TDocument = rapidjson::GenericDocument<rapidjson::UTF8<char>, TAllocator>;

// Stores a member's value into the field it stands for; false when the value is not acceptable.
class TAbstractMapSpecMapping : public TForgetable {
public:
    virtual bool Read(const TValue& value) = 0;
};

// Member name to mapping. Names are compared exactly.
using TMapSpec = std::map<TString, TPtr<TAbstractMapSpecMapping>>;

// The text as UTF-8, copied into the allocator.
TValue MakeStringValue(const TString& text, TAllocator& allocator);
TValue MakeStringValue(const kestrun::filesystem::path& path, TAllocator& allocator);

// Appends a member to `object`, which must be an object; name and value are copied. Nothing
// checks for a member of the same name.
void AddStringMember(TValue& object, const char* name, const char* value, TAllocator& allocator);
void AddStringMember(TValue& object, const char* name, const TString& value, TAllocator& allocator);

// Both first make `value` an empty object unless it is one (discarding what it held), then
// append the member. SetPathMember's member is "path".
TValue& SetStringMember(TValue& value, const char* name, const TString& text,
                        TAllocator& allocator);
TValue& SetPathMember(TValue& value, const kestrun::filesystem::path& path, TAllocator& allocator);

// Compact, or indented by four blanks per level when pretty. Empty when the value cannot be
// written as JSON (a number that is not finite): every JSON text has at least one character.
std::string Serialize(const TValue& value, bool pretty);
TString SerializeToString(const TValue& value, bool pretty);

// False on a parse error or a document nested deeper than kestrun::json::KMaxNestingDepth; the
// document then holds nothing usable.
bool Parse(const TString& text, TDocument& document);
bool Parse(const std::string& text, TDocument& document);

// Walks the members in document order and hands each mapped one to its mapping; the first
// mapping that answers false ends the walk with false (earlier fields stay filled). Members
// without a mapping are skipped. A value that is not an object gives false.
bool ReadObject(const TValue& object, const TMapSpec& mappings);

} // namespace NJson

namespace NJsonImpl {

// A mapping onto one field of type TField through a reader function.
template <class TField>
class TMapSpecMapping : public NJson::TAbstractMapSpecMapping {
public:
    using TReader = bool (*)(const NJson::TValue& value, TField& field);

    TMapSpecMapping(TField* field, TReader reader) : mField(field), mReader(reader) {}

    bool Read(const NJson::TValue& value) override { return mReader(value, *mField); }

private:
    TField* mField;
    TReader mReader;
};

} // namespace NJsonImpl
