/*
 * Hands out one shared carriage-return, line-feed string, built on first call.
 */
#include <quarnix/WindowsLineEnding.h>

const std::string& WindowsLineEnding() {
    static const std::string lineEnding("\r\n");
    return lineEnding;
}
