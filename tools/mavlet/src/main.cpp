#include <mavlet/MavletMain.h>

#include <quarnix/LoggingStartup.h>
#include <quarnix/ProcessStartup.h>

#include <kestrun/string/conversion.h>

#include <string>
#include <vector>

// Lines logged before the log file opens are kept and written to it once it does.
QUARNIX_INSTALL_MEMORY_LOG();

int main(int argc, char** argv) {
    // Before anything else: the parent that started us, while it is still ours, and guarded
    // standard streams.
    TProcessStartup::AtEntry();

    // The command line is UTF-8 whatever the locale says. An argument that is not cannot be
    // used: a replaced character could name another folder.
    std::vector<std::string> bytes(argv, argv + argc);
    std::string invalidArgument;
    std::vector<std::u16string> arguments;
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(kestrun::string::utf8_to_utf16(argv[i]));
        if (i > 0 && invalidArgument.empty() &&
            kestrun::string::utf16_to_utf8(arguments.back().data(),
                                           arguments.back().data() + arguments.back().size()) !=
                bytes[static_cast<size_t>(i)]) {
            invalidArgument = InvalidArgumentMessage(bytes, static_cast<size_t>(i));
        }
    }
    std::vector<char16_t*> pointers;
    for (std::u16string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    return MavletMain(argc, pointers.data(), invalidArgument);
}
