// Logging levels and category items, as they come from the environment, an option or a debug
// option: the text directly, and through the program options "--log.level" and
// "--log.categories".

#include <diagnostics/LoggingOptions.h>
#include <diagnostics/ProgramOptions.h>

#include <boost/program_options/errors.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kestrun::diagnostics::parse_log_level(text);
    kestrun::diagnostics::parse_log_categories(text);
    kestrun::diagnostics::select_log_categories({std::string(), text});
    kestrun::diagnostics::first_log_level({text, "debug"});

    static const boost::program_options::options_description description =
        kestrun::diagnostics::logging_options_description();
    try {
        const auto options = ParseProgramOptions(
            {"program", "--log.level=" + text, "--log.categories", text}, description, true, "");
        kestrun::diagnostics::option_log_level(options);
        kestrun::diagnostics::parse_log_categories(kestrun::diagnostics::option_log_categories(options));
    } catch (const boost::program_options::error&) {
        // Its text is not asked for: Boost 1.74 substitutes placeholders in it for ever when a
        // value holds one.
    }
    return 0;
}
