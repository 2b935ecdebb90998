#include <kestrun/logging/CaptureScope.h>

#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/Configuration.h>

namespace kestrun::logging {

CaptureScope::Pointer CaptureScope::install(std::shared_ptr<ILogLines> lines) {
    configure_logger(category_names().capturedName, false, false, false, std::move(lines),
                     kSpdlogTrace, "%v", std::string(), nullptr);
    const LogFunction saved = log_function().exchange(&capture_log_function);
    return Pointer(new CaptureScope(saved));
}

CaptureScope::~CaptureScope() {
    configure_logger(category_names().capturedName, false, false, false, nullptr, kSpdlogOff,
                     std::string(), std::string(), nullptr);
    log_function().exchange(saved_);
}

} // namespace kestrun::logging
