// Version texts: parsed, ordered against a release and against themselves, and packed.

#include <system/VersionNumber.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The constructor takes a C string: the text ends at the first NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const VersionNumber version(text.c_str());
    const VersionNumber release("3.1.4");
    if (version < version) {
        std::abort();
    }
    (void)(version < release);
    (void)(release < version);
    VersionBcd(version);
    const char16_t letter[2] = {size > 0 ? static_cast<char16_t>(data[0]) : u'\0', u'\0'};
    VersionStageFromLetter(letter);
    return 0;
}
