/*
 * Writes trace text to the file named by the TraceLog debug option, and otherwise to debugger
 * output plus stderr. The file is opened lazily on the first write after debug options load, with
 * only one attempt, and a leading '+' selects append mode. TraceFormat formats into a 2000-byte
 * stack buffer and moves to the heap when the text is longer. The line helpers flush when they
 * finish.
 */
#include <diagnostics/TraceOutput.h>

#include <diagnostics/DebugOptions.h>

#include <platform/Debugger.h>
#include <platform/TraceFile.h>

#include <cstdarg>
#include <memory>

namespace {

constexpr std::size_t KTraceBufferBytes = 256;
constexpr std::size_t KFormatBufferBytes = 2000;

struct TraceState {
    std::FILE* file = nullptr;
    // The one attempt to open the file has not been made yet.
    bool pending = true;
    // Used as the file's stdio buffer, so it lives in static state as long as the file does.
    char buffer[KTraceBufferBytes] = {};
};

TraceState gTrace;

void OpenTraceLogIfDue() {
    // Writes made before debug options load go to debug output and leave the attempt pending.
    if (gTrace.file != nullptr || !gTrace.pending || !AreDebugOptionsLoaded()) {
        return;
    }
    // Cleared before the open, so an empty path or a failed open is never retried.
    gTrace.pending = false;
    const std::string& name = TraceLogPath();
    if (name.empty()) {
        return;
    }
    // "+trace.txt" appends to trace.txt; a name without '+' is opened with append false.
    const bool append = name[0] == '+';
    std::error_code ignored;
    std::FILE* file = platform::OpenTraceFile(name.c_str() + (append ? 1 : 0), append, ignored);
    if (file == nullptr) {
        return;
    }
    std::setvbuf(file, gTrace.buffer, _IOFBF, sizeof gTrace.buffer);
    std::fputs("\n### Debugging started ###\n\n", file);
    std::fflush(file);
    gTrace.file = file;
}

} // namespace

const std::string& TraceLogPath() {
    // Read once on first call, so later option changes are not seen.
    static const std::string path(GetDebugOptionFirstValue("TraceLog"));
    return path;
}

std::FILE* TraceLogFile() {
    OpenTraceLogIfDue();
    return gTrace.file;
}

void DebugOutput(const char* text, bool flush) {
    platform::OutputDebugText(text);
    std::fputs(text, stderr);
    if (flush) {
        std::fflush(stderr);
    }
}

void WriteTrace(const char* text, bool flush) {
    if (std::FILE* file = TraceLogFile()) {
        std::fputs(text, file);
        if (flush) {
            std::fflush(file);
        }
        return;
    }
    DebugOutput(text, flush);
}

void WriteTraceLine(const char* prefix, const char* text) {
    WriteTrace(prefix, false);
    WriteTrace(": ", false);
    WriteTrace(text, false);
    WriteTrace("\n", true);
}

void TraceLogLine(const char* text) {
    WriteTrace(text, true);
    WriteTrace("\n", true);
}

void TraceFormat(const char* format, ...) {
    char buffer[KFormatBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // A copy is needed because the first vsnprintf consumes the argument list.
    va_copy(again, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length >= 0) {
        if (static_cast<std::size_t>(length) < sizeof buffer) {
            WriteTrace(buffer, true);
        } else {
            // For example, 2500 characters of output need 2501 bytes including the terminator.
            const std::size_t size = static_cast<std::size_t>(length) + 1;
            std::unique_ptr<char[]> whole(new char[size]);
            std::vsnprintf(whole.get(), size, format, again);
            WriteTrace(whole.get(), true);
        }
    }
    va_end(again);
    // The newline is written even when formatting fails.
    WriteTrace("\n", true);
}
