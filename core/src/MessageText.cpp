/*
 * Builds user-facing messages from localised templates and logs exception texts with a limit on
 * repeats. MessageText fills $1 to $5 from its arguments in a fixed stack buffer. Only when
 * something was filled does it pass the result through MessageTextHook. MessageFloodFilter counts
 * occurrences per key under a mutex and forwards only some of them to LogException, which writes
 * each text as a single log line.
 */
#include <core/MessageText.h>

#include <core/SFormat.h>
#include <core/TLocalizedText.h>
#include <kestrun/logging/LogFunction.h>

#include <climits>
#include <map>
#include <mutex>
#include <string_view>

namespace {

// Placeholder texts are built here so that forming a message needs no heap growth.
constexpr int32_t KMessageBufferUnits = 2000;
// Output is cut at 1999 units: an argument is cut where the limit falls, and any template text
// after that point is dropped.
constexpr int32_t KMessageMaxUnits = KMessageBufferUnits - 1;

constexpr int32_t KFloodFilterStep = 100;

// Exceptions are built on any thread, so the counters are guarded.
struct TFloodCounters {
    std::mutex mutex;
    std::map<TString, int32_t> counts;
};

TFloodCounters& FloodCounters() {
    static TFloodCounters counters;
    return counters;
}

} // namespace

TString DefaultMessageTextFunction(void*, const TString& text) {
    return text;
}

// The default hook returns the filled text unchanged.
TMessageTextHook MessageTextHook{&DefaultMessageTextFunction, nullptr};

TString& MessageText(TString& out, const TLocalizedText& text, const TString& a1, const TString& a2,
                     const TString& a3, const TString& a4, const TString& a5) {
    const TString source = text.GetText();
    const TString* const arguments[] = {&a1, &a2, &a3, &a4, &a5};
    const std::u16string_view units = source.View();
    const size_t count = units.size();

    char16_t buffer[KMessageBufferUnits];
    int32_t used = 0;
    bool substituted = false;
    size_t i = 0;
    while (i < count) {
        const char16_t unit = units[i];
        // Only $1 to $5 are placeholders. For example, "File $1 missing" with a1 = "x.db" gives
        // "File x.db missing", while $6 or a trailing $ is copied as is.
        if (unit == u'$' && i + 1 < count && units[i + 1] >= u'1' && units[i + 1] <= u'5') {
            const std::u16string_view argument = arguments[units[i + 1] - u'1']->View();
            for (size_t k = 0; k < argument.size() && used < KMessageMaxUnits; ++k) {
                buffer[used++] = argument[k];
            }
            i += 2;
            substituted = true;
            continue;
        }
        if (used >= KMessageMaxUnits) {
            break;
        }
        buffer[used++] = unit;
        ++i;
    }

    // A template with no placeholder is returned as read and bypasses the hook.
    if (!substituted) {
        out = source;
        return out;
    }
    // Up to the first NUL, as the terminated buffer reads.
    const TString filled(buffer, used);
    out = MessageTextHook.function(MessageTextHook.context, filled);
    return out;
}

void LogException(const TString& text) {
    kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
    // Nothing is written when the logger hands back no line.
    if (!line) {
        return;
    }
    line << "Exception: ";
    // Written piece by piece so that the line stays one line without building a new text.
    std::u16string_view rest = text.View();
    // Each newline becomes a space, so "a\nb" is logged as "Exception: a b".
    for (size_t feed = rest.find(u'\n'); feed != std::u16string_view::npos;
         feed = rest.find(u'\n')) {
        line << rest.substr(0, feed) << " ";
        rest.remove_prefix(feed + 1);
    }
    line << rest;
}

void MessageFloodFilter(const TString& text, const TString& key) {
    int32_t count;
    {
        TFloodCounters& counters = FloodCounters();
        std::lock_guard lock(counters.mutex);
        int32_t& stored = counters.counts[key];
        // Saturates instead of overflowing; two billion occurrences are never logged again.
        if (stored < INT32_MAX) {
            ++stored;
        }
        count = stored;
    }
    // With a step of 100, occurrences 1 to 99 are logged as they are. After that only every 100th
    // is logged, as "(Logged 200 times) ...", and the 100th also announces the filtering once.
    if (count < KFloodFilterStep) {
        LogException(text);
        return;
    }
    if (count % KFloodFilterStep != 0) {
        return;
    }
    TFormatter logged("(Logged $1 times) $2");
    logged.AddArgument(count);
    logged.AddArgument(text);
    LogException(SFormat(logged));
    if (count == KFloodFilterStep) {
        TFormatter notice("Message \"$1\" will be filtered from now on");
        notice.AddArgument(key);
        LogException(SFormat(notice));
    }
}
