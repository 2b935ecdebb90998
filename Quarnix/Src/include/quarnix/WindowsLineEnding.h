#pragma once
// The line ending of the text files that the product shares with its Windows installations.

#include <string>

// "\r\n", built once.
const std::string& WindowsLineEnding();
