#pragma once
// The text of an OS error code as the log lines write it.

#include <cstdint>
#include <string>

// "error N (0xNNNNNNNN): text", where the text is the host's message for the errno value N;
// without the colon and text when the host has no message for N.
std::string windowsErrorText(uint32_t code);
