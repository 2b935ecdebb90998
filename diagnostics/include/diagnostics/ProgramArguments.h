#pragma once
// The command line as UTF-8 strings. The entry function receives it as UTF-16; these turn it into
// the argument vector that the option parsers take: the program name first, in command-line
// order. No conversion fails: an unpaired UTF-16 unit becomes U+FFFD.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t KCodePageAnsi = 0;
inline constexpr uint32_t KCodePageUtf8 = 65001;

// Each argument through TString, as the logging start-up takes them.
std::vector<std::string> MakeUtf8Arguments(int argc, char16_t** argv);
// Each argument through WideToUtf8, as the program's own option parser takes them.
std::vector<std::string> MakeArgumentVector(int argc, char16_t** argv);

// The NUL-terminated text in the code page. The system code page is UTF-8, so both code pages
// above give UTF-8; any other code page, like a null text, gives the empty string.
std::string WideToMultiByte(const char16_t* text, uint32_t codePage);
std::string WideToUtf8(const char16_t* text);
std::string WideToAnsi(const char16_t* text);

// One argument as MakeUtf8Arguments converts it.
std::string Utf8FromWide(const char16_t* text);
