#include <quarnix/NJson.h>

#include <kestrun/string/conversion.h>
#include <system/BoundedJson.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace NJson {
namespace {

TValue MakeUtf8Value(const std::string& text, TAllocator& allocator) {
    return TValue(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

TValue& MakeObject(TValue& value) {
    if (!value.IsObject()) {
        value.SetObject();
    }
    return value;
}

} // namespace

TValue MakeStringValue(const TString& text, TAllocator& allocator) {
    return MakeUtf8Value(text.ToStdString(), allocator);
}

TValue MakeStringValue(const kestrun::filesystem::path& path, TAllocator& allocator) {
    // Through the UTF-16 text, so that name bytes that are not UTF-8 become U+FFFD and the
    // JSON stays valid.
    const std::u16string wide = path.wstring();
    return MakeUtf8Value(kestrun::string::utf16_to_utf8(wide.data(), wide.data() + wide.size()),
                         allocator);
}

void AddStringMember(TValue& object, const char* name, const char* value, TAllocator& allocator) {
    object.AddMember(TValue(name, allocator), TValue(value, allocator), allocator);
}

void AddStringMember(TValue& object, const char* name, const TString& value,
                     TAllocator& allocator) {
    object.AddMember(TValue(name, allocator), MakeStringValue(value, allocator), allocator);
}

TValue& SetStringMember(TValue& value, const char* name, const TString& text,
                        TAllocator& allocator) {
    AddStringMember(MakeObject(value), name, text, allocator);
    return value;
}

TValue& SetPathMember(TValue& value, const kestrun::filesystem::path& path, TAllocator& allocator) {
    MakeObject(value).AddMember("path", MakeStringValue(path, allocator), allocator);
    return value;
}

std::string Serialize(const TValue& value, bool pretty) {
    rapidjson::StringBuffer buffer;
    bool written = false;
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        written = value.Accept(writer);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        written = value.Accept(writer);
    }
    // The writer stops at a value it cannot write (a number that is not finite) and leaves a
    // cut text behind, which must never pass for the value.
    if (!written) {
        return {};
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

TString SerializeToString(const TValue& value, bool pretty) {
    // Empty on failure as well.
    return TString::FromUtf8(Serialize(value, pretty));
}

bool Parse(const TString& text, TDocument& document) {
    return Parse(text.ToStdString(), document);
}

bool Parse(const std::string& text, TDocument& document) {
    return kestrun::json::ParseBounded(text.data(), text.size(), document);
}

bool ReadObject(const TValue& object, const TMapSpec& mappings) {
    // Parsed text may hold any value; walking a non-object would be undefined.
    if (!object.IsObject()) {
        return false;
    }
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        // Each byte one unit: member names of the mapped formats are ASCII.
        const char* bytes = member->name.GetString();
        std::u16string name(member->name.GetStringLength(), u'\0');
        for (size_t i = 0; i < name.size(); ++i) {
            name[i] = static_cast<unsigned char>(bytes[i]);
        }
        const auto mapping = mappings.find(TString(name));
        if (mapping != mappings.end() && mapping->second && !mapping->second->Read(member->value)) {
            return false;
        }
    }
    return true;
}

} // namespace NJson
