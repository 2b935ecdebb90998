#pragma once
// While a capture scope lives, every category but "trace" is written to one capture target.

#include <kestrun/logging/ILogLines.h>
#include <kestrun/logging/LogFunction.h>

#include <memory>

namespace kestrun::logging {

class CaptureScope {
public:
    struct Deleter {
        void operator()(CaptureScope* scope) const { delete scope; }
    };
    using Pointer = std::unique_ptr<CaptureScope, Deleter>;

    // Routes lines of every level to `lines` with the pattern "%v" until the scope is destroyed.
    static Pointer install(std::shared_ptr<ILogLines> lines);

    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    explicit CaptureScope(LogFunction saved) : saved_(saved) {}
    // Drops the ">captured" logger and puts the saved entry function back.
    ~CaptureScope();

    LogFunction saved_;
};

} // namespace kestrun::logging
