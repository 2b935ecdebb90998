#pragma once
// Include this to use TString's conversions to and from 8-bit and 32-bit text. No conversion fails: invalid UTF-8,
// unpaired UTF-16 halves and out-of-range UTF-32 values become U+FFFD. The system code page is
// UTF-8, so the code-page forms give the same bytes as the UTF-8 forms.

#include <core/TNarrowString.h>
#include <core/TString.h>

#include <cstdint>
#include <string>
#include <string_view>

// Two lowercase hexadecimal digits, high nibble first, for each of the buffer's byte-size bytes;
// a null buffer gives the empty string.
TString SHexText(const TNarrowString::TBuffer* bytes);
