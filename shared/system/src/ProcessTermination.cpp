/*
 * Ends the process at once with code 1, runs an optional crash hook before FatalExit in HardAbort,
 * and shows a fatal message by writing it to the error log and to stderr.
 */
#include <system/ProcessTermination.h>

#include <kestrun/logging/LogFunction.h>
#include <kestrun/string/conversion.h>
#include <platform/ProcessExit.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Holds a single hook: each SetCrashHook call replaces it, and a null hook is skipped.
TCrashHook gCrashHook = nullptr;

constexpr int32_t kMessageBoxUnits = 1024;

} // namespace

void TerminateCurrentProcess() {
    platform::TerminateProcessNow(1);
}

void SetCrashHook(TCrashHook hook) {
    gCrashHook = hook;
}

void HardAbort() {
    if (gCrashHook != nullptr) {
        gCrashHook();
    }
    FatalExit();
}

void ShowFatalMessageBox(TStringRef text, const char16_t* caption) {
    char16_t shown[kMessageBoxUnits] = {};
    int32_t length = 0;
    // Copies at most 1023 units and stops early at an embedded NUL, so a 2000-unit text shows only
    // its first 1023.
    while (length < kMessageBoxUnits - 1 && length < text.Length() && text.Chars()[length] != 0) {
        shown[length] = text.Chars()[length];
        ++length;
    }
    const std::u16string_view shownText(shown, static_cast<size_t>(length));
    const std::u16string_view captionText = caption != nullptr ? caption : u"";

    {
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        if (!captionText.empty()) {
            line << captionText << ": ";
        }
        line << shownText;
    }

    std::u16string whole(captionText);
    if (!whole.empty()) {
        whole += u": ";
    }
    whole += shownText;
    std::string utf8 = kestrun::string::utf16_to_utf8(whole.data(), whole.data() + whole.size());
    utf8 += '\n';
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}
