/*
 * Streams a TString into a log line as UTF-8, converting one stack-sized chunk at a time so that
 * no full UTF-8 copy is built. A line that tests false is returned untouched.
 */
#include <core/TStringLogLine.h>

#include <kestrun/string/conversion.h>

namespace kestrun::logging {

LogLine& operator<<(LogLine& line, const TString& text) {
    if (!line) {
        return line;
    }
    const std::u16string_view units = text.View();
    const char16_t* position = units.data();
    const char16_t* const end = position + units.size();
    while (position < end) {
        char chunk[kestrun::string::utf8_chunk_size];
        const auto piece = kestrun::string::utf16_to_utf8_chunk(chunk, position, end);
        line.append(chunk, piece.count);
        if (piece.next == position) {
            break; // no progress: never spin
        }
        position = piece.next;
    }
    return line;
}

} // namespace kestrun::logging
