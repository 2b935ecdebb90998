/*
 * Formats each message with the sink's own formatter and hands the whole line to the capture
 * target; a null target drops it.
 */
#include "CaptureLinesSink.h"

#include <string_view>

namespace kestrun::logging {

void CaptureLinesSink::sink_it_(const spdlog::details::log_msg& message) {
    if (!lines_) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    lines_->AddLine(std::string_view(formatted.data(), formatted.size()));
}

} // namespace kestrun::logging
