#pragma once
// Captures the lines that the logging facade writes while a LogCapture lives.

#include <kestrun/logging/CaptureScope.h>
#include <kestrun/logging/ILogLines.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun_test {

class CapturedLines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    // As the sink received them, line ends included.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class LogCapture {
public:
    LogCapture()
        : lines_(std::make_shared<CapturedLines>()),
          scope_(kestrun::logging::CaptureScope::install(lines_)) {}
    // Without their line ends.
    std::vector<std::string> lines() const {
        std::vector<std::string> lines = lines_->lines();
        for (std::string& text : lines) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
        }
        return lines;
    }

private:
    std::shared_ptr<CapturedLines> lines_;
    kestrun::logging::CaptureScope::Pointer scope_;
};

} // namespace kestrun_test
