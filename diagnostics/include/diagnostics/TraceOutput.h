#pragma once
// The trace output: plain text to the file named by the debug option "TraceLog" ("+" before the
// name appends), and while there is no such file to the debugger output and stderr. It needs
// nothing but the C run-time, so it works before logging is configured and on fatal paths. It
// takes no lock: concurrent writers may interleave their pieces.

#include <cstdio>
#include <string>

// Writes the text; flushes the stream written to when `flush`. The file is opened lazily, at
// the first write after the debug options are loaded, and only one attempt is made.
void WriteTrace(const char* text, bool flush);
// prefix, ": ", text, then a flushed "\n".
void WriteTraceLine(const char* prefix, const char* text);
// text, then "\n", each flushed.
void TraceLogLine(const char* text);
// printf-style in the current C locale, never cut, then "\n".
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The trace log file, opening it first when the opening is due; null when there is none.
std::FILE* TraceLogFile();
// The first value of "TraceLog", fixed at the first call.
const std::string& TraceLogPath();

// The debugger output and stderr, regardless of the trace log file.
void DebugOutput(const char* text, bool flush);
