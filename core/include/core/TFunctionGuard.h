#pragma once
// Runs a function when the scope ends.

#include <functional>
#include <utility>

class TFunctionGuard {
public:
    explicit TFunctionGuard(std::function<void()> function) : mFunction(std::move(function)) {}
    TFunctionGuard(const TFunctionGuard&) = delete;
    TFunctionGuard& operator=(const TFunctionGuard&) = delete;
    // An empty guard does nothing: a throw from a destructor would end the process.
    ~TFunctionGuard() {
        if (mFunction) {
            mFunction();
        }
    }

private:
    std::function<void()> mFunction;
};
