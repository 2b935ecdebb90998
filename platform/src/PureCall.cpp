/*
 * Replaces the C++ runtime's pure-virtual-call hook. An optional handler, installed atomically
 * through SetPureCallHandler, runs first. Then a fixed message is written to standard error and
 * the process terminates.
 */
#include <platform/PureCall.h>

#include <atomic>
#include <exception>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<PureCallHandler> gPureCallHandler{nullptr};

} // namespace

PureCallHandler SetPureCallHandler(PureCallHandler handler) {
    // The previous handler is returned so a caller can restore it.
    return gPureCallHandler.exchange(handler);
}

} // namespace platform

extern "C" void __cxa_pure_virtual() {
    platform::PureCallHandler handler = platform::gPureCallHandler.load();
    if (handler != nullptr) {
        // If the handler returns, the message and std::terminate still follow.
        handler();
    }
    static const char KMessage[] = "pure virtual method called\n";
    [[maybe_unused]] const ssize_t ignored = ::write(2, KMessage, sizeof(KMessage) - 1);
    std::terminate();
}
