// An argument vector (the input's NUL bytes separate the arguments) parsed against a
// description with switches, typed values, repeatable values and positional arguments.

#include <diagnostics/LoggingOptions.h>
#include <diagnostics/ProgramOptions.h>

#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace po = boost::program_options;

namespace {

const po::options_description& Description() {
    static const po::options_description description = [] {
        po::options_description options("Fuzz options");
        options.add_options()("help,h", "help")("count,c", po::value<int>(), "a number")(
            "name", po::value<std::string>(),
            "a text")("file", po::value<std::vector<std::string>>()->multitoken(),
                      "files")("flag", po::bool_switch(), "a switch");
        options.add(kestrun::diagnostics::logging_options_description());
        return options;
    }();
    return description;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::vector<std::string> arguments = {"program"};
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        arguments.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // The first byte chooses the parse.
    const bool allowUnregistered = (data[0] & 1) != 0;
    const std::string positional = (data[0] & 2) != 0 ? "file" : "";
    try {
        const po::variables_map options =
            ParseProgramOptions(arguments, Description(), allowUnregistered, positional);
        for (const auto& [name, value] : options) {
            (void)name;
            (void)value.empty();
        }
    } catch (const po::error& error) {
        // Never the library's own what(): it substitutes placeholders for ever when an option or
        // value holds one (an unknown option "--%canonical_option%").
        (void)ProgramOptionsErrorText(error).size();
    }
    return 0;
}
