/*
 * Install builds the ">captured" logger and swaps in capture_log_function; destruction drops that
 * logger and swaps the saved function back.
 */
#include <kestrun/logging/CaptureScope.h>

#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/Configuration.h>

#include <spdlog/common.h>

namespace kestrun::logging {

CaptureScope::Pointer CaptureScope::install(std::shared_ptr<ILogLines> lines) {
    configure_logger(category_names().capturedName, false, false, false, std::move(lines),
                     spdlog::level::trace, "%v", std::string(), nullptr);
    // The logger is configured before the swap, so no captured line can find it missing.
    const LogFunction saved = log_function().exchange(&capture_log_function);
    return Pointer(new CaptureScope(saved));
}

CaptureScope::~CaptureScope() {
    configure_logger(category_names().capturedName, false, false, false, nullptr,
                     spdlog::level::off, std::string(), std::string(), nullptr);
    log_function().exchange(saved_);
}

} // namespace kestrun::logging
