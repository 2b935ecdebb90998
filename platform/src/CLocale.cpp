#include <platform/CLocale.h>

#include <cstdio>
#include <locale.h>

namespace platform {

namespace {

// Created on first use and never freed; a race creates it twice, which only leaks one object.
locale_t CLocaleObject() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace

int FormatCLocaleV(char* buffer, std::size_t size, const char* format, va_list args) {
    locale_t cLocale = CLocaleObject();
    locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
    int result = vsnprintf(buffer, size, format, args);
    if (cLocale) {
        uselocale(previous);
    }
    return result;
}

} // namespace platform
