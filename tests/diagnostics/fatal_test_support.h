#pragma once
// Helpers for tests whose subject ends the process: a death-test child can only report through
// its stderr, so the log lines it writes are echoed there.

#include <kestrun/logging/CaptureScope.h>
#include <kestrun/logging/ILogLines.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace fatal_test {

class TStderrLogLines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        std::string text(line);
        if (text.empty() || text.back() != '\n') {
            text += '\n';
        }
        std::fputs(("log: " + text).c_str(), stderr);
        std::fflush(stderr);
    }
};

// Every log line written from here on reaches stderr as "log: <line>". Kept for the rest of the
// (child) process.
inline void EchoLogLinesToStderr() {
    static kestrun::logging::CaptureScope::Pointer scope =
        kestrun::logging::CaptureScope::install(std::make_shared<TStderrLogLines>());
}

inline int CountOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

// Matches an output that holds `piece` exactly `times` times.
inline ::testing::Matcher<const std::string&> Occurs(const std::string& piece, int times) {
    return ::testing::Truly(
        [piece, times](const std::string& output) { return CountOf(output, piece) == times; });
}

} // namespace fatal_test
