#pragma once
// A sink that hands each formatted line to the debugger output.

#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace kestrun::logging {

class DebuggerSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // With `checkDebuggerPresent` lines are dropped while no debugger is attached.
    explicit DebuggerSink(bool checkDebuggerPresent) : check_(checkDebuggerPresent) {}

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    bool check_;
};

} // namespace kestrun::logging
