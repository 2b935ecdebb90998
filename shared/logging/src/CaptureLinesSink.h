#pragma once
// A sink that hands each formatted line to a capture target.

#include <kestrun/logging/ILogLines.h>

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>

namespace kestrun::logging {

class CaptureLinesSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureLinesSink(std::shared_ptr<ILogLines> lines) : lines_(std::move(lines)) {}
    ~CaptureLinesSink() override = default;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    std::shared_ptr<ILogLines> lines_;
};

} // namespace kestrun::logging
