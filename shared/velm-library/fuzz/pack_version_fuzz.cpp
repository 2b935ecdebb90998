// Pack version texts from outside (pack manifests, installed packs' records): read, and the
// result ordered against itself and a release. A component is never negative.

#include <kestrun/velm_library/PackVersion.h>

#include <core/TString.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TString text =
        TString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const TPackVersion version = SParsePackVersion(text);
    if (version.major < 0 || version.minor < 0 || version.patch < 0 ||
        version.Compare(version) != 0 || version != version) {
        std::abort();
    }
    const TPackVersion release{1, 4, 2};
    if (version.Compare(release) != -release.Compare(version)) {
        std::abort();
    }
    (void)version.IsSet();
    if (SPackVersionComponent(text) < 0) {
        std::abort();
    }
    return 0;
}
