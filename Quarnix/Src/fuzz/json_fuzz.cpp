// The JSON adapters on arbitrary text: a document that parses serialises (compact and pretty) to
// a text that parses again (numbers may move in their last digits: the reader's default flags do
// not parse them exactly), since text holding a value JSON cannot write is refused by the parse;
// objects are read through a table of mappings.

#include <quarnix/NJson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool ReadAny(const NJson::TValue& value, std::string& field) {
    field = value.IsString() ? value.GetString() : "";
    return !value.IsNull();
}

void RoundTrip(const NJson::TDocument& document, bool pretty) {
    const std::string text = NJson::Serialize(document, pretty);
    NJson::TDocument again;
    if (text.empty() || !NJson::Parse(text, again)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    NJson::TDocument document;
    if (!NJson::Parse(text, document)) {
        return 0;
    }
    RoundTrip(document, false);
    RoundTrip(document, true);
    NJson::SerializeToString(document, false);

    std::string name;
    std::string path;
    NJson::TMapSpec mappings;
    mappings[TString("name")] = new NJsonImpl::TMapSpecMapping<std::string>(&name, ReadAny);
    mappings[TString("path")] = new NJsonImpl::TMapSpecMapping<std::string>(&path, ReadAny);
    NJson::ReadObject(document, mappings);

    // The text's own string values back in through the adapters.
    NJson::TDocument built;
    NJson::SetStringMember(built, "name", TString::FromUtf8(name), built.GetAllocator());
    NJson::SetPathMember(built, kestrun::filesystem::path(path), built.GetAllocator());
    RoundTrip(built, false);
    return 0;
}
