#pragma once
// Captures the log lines written while it lives, with the error-state word at the moment each
// line was written.

#include <core/TErrorStateGuard.h>
#include <kestrun/logging/CaptureScope.h>
#include <kestrun/logging/ILogLines.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace exception_log_test {

class TCapturedLines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        std::function<void()> onLine;
        {
            std::lock_guard lock(mMutex);
            if (!line.empty() && line.back() == '\n') {
                line.remove_suffix(1);
            }
            mLines.emplace_back(line);
            mWords.push_back(TErrorStateGuard::GetErrorState());
            onLine = mOnLine;
        }
        if (onLine) {
            onLine();
        }
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mMutex);
        return mLines;
    }
    // The error-state word while each line was written.
    std::vector<int32_t> Words() const {
        std::lock_guard lock(mMutex);
        return mWords;
    }
    // Runs inside the writing of every later line.
    void OnLine(std::function<void()> action) {
        std::lock_guard lock(mMutex);
        mOnLine = std::move(action);
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
    std::vector<int32_t> mWords;
    std::function<void()> mOnLine;
};

// Every category but "trace" goes to the capture while this lives.
class TLogCapture {
public:
    TLogCapture()
        : mLines(std::make_shared<TCapturedLines>()),
          mScope(kestrun::logging::CaptureScope::install(mLines)) {}

    std::vector<std::string> Lines() const { return mLines->Lines(); }
    std::vector<int32_t> Words() const { return mLines->Words(); }
    TCapturedLines& Target() { return *mLines; }

private:
    std::shared_ptr<TCapturedLines> mLines;
    kestrun::logging::CaptureScope::Pointer mScope;
};

} // namespace exception_log_test
