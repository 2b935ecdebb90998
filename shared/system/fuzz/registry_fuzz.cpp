// The registry stand-in's values.json: the input is the file of one key, whose values are read
// under the names the seeds use, with every type restriction, into buffers of several sizes.

#include <system/RegistryTree.h>

#include <kestrun_fuzz/ProcessTempFolder.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The key "Fuzz" of a registry of this process's own.
const std::string& KeyFolder() {
    static const std::string folder = [] {
        const std::string root = kestrun_fuzz::ProcessTempFolder() + "/Registry";
        ::setenv("KESTRUN_REGISTRY_DIR", root.c_str(), 1);
        const std::string key = root + "/HKEY_LOCAL_MACHINE/Fuzz";
        std::filesystem::create_directories(key);
        return key;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrun_fuzz::WriteInputFile(KeyFolder() + "/values.json",
                                 std::string_view(reinterpret_cast<const char*>(data), size));
    static const uint32_t kFlags[] = {RRF_RT_ANY,
                                      RRF_RT_REG_SZ,
                                      RRF_RT_REG_DWORD,
                                      RRF_RT_REG_QWORD,
                                      RRF_RT_REG_BINARY,
                                      RRF_RT_REG_MULTI_SZ,
                                      RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND};
    for (const char16_t* name : {u"", u"a", u"Plain", u"Count", u"Paths", u"Data", u"A"}) {
        for (uint32_t flags : kFlags) {
            uint32_t type = 0;
            uint32_t needed = 0;
            if (RegGetValue(HKEY_LOCAL_MACHINE, u"Fuzz", name, flags, &type, nullptr, &needed)) {
                continue;
            }
            for (uint32_t capacity : {uint32_t{0}, needed / 2, needed}) {
                std::vector<unsigned char> buffer(capacity + 1);
                uint32_t size = capacity;
                RegGetValue(HKEY_LOCAL_MACHINE, u"Fuzz", name, flags, &type, buffer.data(), &size);
            }
        }
    }
    return 0;
}
