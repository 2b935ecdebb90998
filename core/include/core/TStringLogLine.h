#pragma once
// Writing a TString into a log line, as UTF-8.

#include <core/TString.h>

#include <kestrun/logging/LogLine.h>

namespace kestrun::logging {

// Converted in pieces of at most 127 bytes without allocating; an inactive line converts nothing.
LogLine& operator<<(LogLine& line, const TString& text);

} // namespace kestrun::logging
