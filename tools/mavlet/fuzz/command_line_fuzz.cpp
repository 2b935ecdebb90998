// The tool's command line: the input's NUL bytes separate the arguments, which are parsed and
// read into the swap options as the entry does, error texts included.

#include <mavlet/SwapOptions.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments = {"mavlet"};
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        arguments.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    std::ostringstream out;
    const auto options = ParseCommandLine(arguments, out);
    (void)ReadSwapOptions(options, out);
    return 0;
}
