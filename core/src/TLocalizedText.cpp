#include <core/TLocalizedText.h>

#include <core/MessageText.h>
#include <kestrun/assert.h>

#include <cstdlib>
#include <cstring>
#include <regex>

extern int KUnreadTextsAnchor;

namespace {

[[gnu::used]] int* const gUnreadTextsAnchor = &KUnreadTextsAnchor;

// The report of the shared string library's ASCII widening, which full keys have always used.
constexpr const char* KAsciiAssertion =
    "sizeof(remove_pointer_t<decltype(data_ptr(src))>) == sizeof(typename StringT::value_type) "
    "|| is_ascii(data_ptr(src), data_ptr(src) + length)";
constexpr const char* KAsciiAssertionFile = "shared\\string\\include\\kestrun\\string\\Utils";
constexpr int KAsciiAssertionLine = 224;

size_t AsciiLength(const char* text) {
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            kestrun::report_assertion_failure(KAsciiAssertion, KAsciiAssertionFile,
                                              KAsciiAssertionLine);
            std::abort();
        }
    }
    return length;
}

char16_t* WidenAscii(char16_t* out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        *out++ = static_cast<char16_t>(text[i]);
    }
    return out;
}

// Built at its exact size: full keys stay in the registry for the whole run.
TString FullKey(const char* group, const char* key) {
    const size_t groupLength = AsciiLength(group);
    const size_t keyLength = AsciiLength(key);
    const size_t length = groupLength + 2 + keyLength;
    TString fullKey;
    char16_t* out = fullKey.PrepareBuffer(static_cast<int32_t>((length + 1) * 2));
    out = WidenAscii(out, group, groupLength);
    out = WidenAscii(out, "::", 2);
    out = WidenAscii(out, key, keyLength);
    *out = 0;
    return fullKey;
}

} // namespace

TLocalizedText::TLocalizedText(const char* group, const char* key) : mGroup(group), mKey(key) {
    Register();
}

TLocalizedText::TLocalizedText(const char* group, const char* key, const char16_t* defaultText)
    : mText(defaultText), mGroup(group), mKey(key) {
    Register();
}

TLocalizedText::TLocalizedText(const TLocalizedText& text, const TString& a1, const TString& a2,
                               const TString& a3, const TString& a4, const TString& a5)
    : mGroup(text.mGroup), mKey(text.mKey) {
    MessageText(mText, text, a1, a2, a3, a4, a5);
}

TLocalizedText::TLocalizedText(const TString& text, const char* group, const char* key)
    : mText(text), mGroup(group), mKey(key) {}

TLocalizedText::TLocalizedText(const TString& text) : mText(text), mGroup(nullptr), mKey(nullptr) {}

TLocalizedText::TLocalizedText(const char* text) : mText(text), mGroup(nullptr), mKey(nullptr) {}

TLocalizedText::TLocalizedText(const char16_t* text)
    : mText(text), mGroup(nullptr), mKey(nullptr) {}

// Both containers are function-local statics: created by the first registration, so they are
// destroyed after every static text, whose exit step never touches them.
std::vector<TLocalizedText*>& TLocalizedText::AllTexts() {
    static std::vector<TLocalizedText*> texts;
    return texts;
}

std::unordered_map<TString, TLocalizedText*>& TLocalizedText::TextsByKey() {
    static std::unordered_map<TString, TLocalizedText*> texts;
    return texts;
}

bool TLocalizedText::IsWellFormedKey(const char* key) {
    static const std::regex pattern(
        "s(Error|InfoText|InfoTextHeader|Dialog|Status|Maneuver|Menu|Control|Os|Doc|Ax)"
        "([A-Z_]\\w*)?");
    return key != nullptr && std::regex_match(key, pattern);
}

void TLocalizedText::Register() {
    TString fullKey = FullKey(mGroup, mKey);
    AllTexts().push_back(this);
    // A second text under the same full key leaves the first in place.
    TextsByKey().emplace(std::move(fullKey), this);
}
