// TUri over arbitrary text: taking a text apart either throws TException or gives parts that
// compose into a text, which is taken apart again.

#include <core/TException.h>
#include <core/TString.h>
#include <core/TUri.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TString text =
        TString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        TUri uri(text);
        const TString composed = uri.Text();
        TUri again(composed);
        again.Text();
        TUri copy(uri);
        copy = again;
    } catch (const TException&) {
    }
    try {
        TUri::Decode(text);
    } catch (const TException&) {
    }
    return 0;
}
