/*
 * Converts UTF-16 command-line arguments to UTF-8 std::strings, either through TString or through
 * a scan for the null terminator followed by utf16_to_utf8.
 */
#include <diagnostics/ProgramArguments.h>

#include <core/TString.h>
#include <core/TStringConversions.h>
#include <kestrun/string/conversion.h>

std::vector<std::string> MakeUtf8Arguments(int argc, char16_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(Utf8FromWide(argv[i]));
    }
    return arguments;
}

// Goes through WideToMultiByte, so a null argv entry becomes an empty string.
std::vector<std::string> MakeArgumentVector(int argc, char16_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(WideToUtf8(argv[i]));
    }
    return arguments;
}

std::string WideToMultiByte(const char16_t* text, uint32_t codePage) {
    // Both accepted code pages produce UTF-8 output; any other code page, or null text, gives an
    // empty string.
    if (text == nullptr || (codePage != KCodePageAnsi && codePage != KCodePageUtf8)) {
        return std::string();
    }
    const char16_t* end = text;
    while (*end != 0) {
        ++end;
    }
    return kestrun::string::utf16_to_utf8(text, end);
}

std::string WideToUtf8(const char16_t* text) {
    return WideToMultiByte(text, KCodePageUtf8);
}

std::string WideToAnsi(const char16_t* text) {
    return WideToMultiByte(text, KCodePageAnsi);
}

std::string Utf8FromWide(const char16_t* text) {
    return TString(text).ToStdString();
}
