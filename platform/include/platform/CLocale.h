#pragma once
// printf-style formatting that ignores the process locale: always the "C" rules.

#include <cstdarg>
#include <cstddef>

namespace platform {

// vsnprintf in the "C" locale, with vsnprintf's result (the full length of the text, or a
// negative value on an encoding error).
int FormatCLocaleV(char* buffer, std::size_t size, const char* format, va_list args);

} // namespace platform
