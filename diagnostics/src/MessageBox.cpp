/*
 * Shows a localized message or an exception's text through an installable handler, logging each
 * localized message before it is shown. When no handler is set, a localized message is logged as a
 * developer error and 0 is returned, while an exception box is dropped. An installed hook takes
 * the formatted text in place of the handler. CallMessageHandler is the one path to the handler,
 * and it turns any dialog into a fatal error when NoDialogs is set. While an exception box is
 * shown it holds a token, so OpenExceptionBoxCount can report how many are open.
 */
#include <diagnostics/MessageBox.h>

#include <diagnostics/FatalError.h>
#include <diagnostics/TraceOutput.h>

#include <core/MessageText.h>
#include <core/TException.h>
#include <core/TLocalizedText.h>
#include <core/TStringConversions.h>
#include <core/TStringLogLine.h>
#include <kestrun/logging/LogFunction.h>
#include <system/BuildInfo.h>

#include <mutex>
#include <string>
#include <unordered_set>

// When true, CallMessageHandler raises a fatal error instead of calling the handler.
bool NoDialogs = false;
TMessageHandler MessageHandler = nullptr;
TMessageBoxHook MessageBoxHook;

namespace {

// Exception boxes may be raised from callbacks of several threads; the set itself is not
// thread-safe, so it is guarded.
struct TOpenBoxes {
    std::mutex mutex;
    std::unordered_set<uint64_t> tokens;
};

TOpenBoxes& OpenBoxes() {
    static TOpenBoxes boxes;
    return boxes;
}

// Registers one box for as long as it is being shown, also when the handler throws.
class TOpenBoxToken {
public:
    // The token is this object's address, so two live boxes always give two distinct entries in
    // the set.
    TOpenBoxToken() : mToken(reinterpret_cast<uintptr_t>(this)) {
        TOpenBoxes& boxes = OpenBoxes();
        std::lock_guard<std::mutex> lock(boxes.mutex);
        boxes.tokens.insert(mToken);
    }
    ~TOpenBoxToken() {
        TOpenBoxes& boxes = OpenBoxes();
        std::lock_guard<std::mutex> lock(boxes.mutex);
        boxes.tokens.erase(mToken);
    }
    TOpenBoxToken(const TOpenBoxToken&) = delete;
    TOpenBoxToken& operator=(const TOpenBoxToken&) = delete;

private:
    uint64_t mToken;
};

// The message is traced first, narrowed with encoding 0 (multi-byte), and then embedded in the
// fatal error dialog text.
[[noreturn]] void FailInBatchMode(const TString& message) {
    TraceFormat("Fatal Error: %s", ToNarrowString(message, 0).Data());
    FatalErrorDialog(TString("Trying to show message box in batch mode (") + message + ")");
}

TString ApplicationNameText() {
    return TString::FromUtf8(GetApplicationName());
}

} // namespace

void DefaultMessageBoxHookFunction(void*, const TString&) {}

int32_t ShowMessageBox(const TLocalizedText& text, const TString& a1) {
    TString message;
    MessageText(message, text, a1);

    // This check runs before CallMessageHandler, so in batch mode a missing handler only logs and
    // never reaches the fatal path.
    if (MessageHandler == nullptr) {
        kestrun::logging::LogLine line = kestrun::logging::log_dev_error();
        if (line) {
            line << "Message Box: " << message << " (suppressed, no message handler set!)";
        }
        return 0;
    }

    {
        kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
        if (line) {
            line << "Message Box: " << message;
        }
    }
    // The hook gets the already formatted message, and the result is 0 whatever the user would
    // have chosen.
    if (MessageBoxHook.installed != nullptr) {
        MessageBoxHook.function(MessageBoxHook.context, message);
        return 0;
    }
    return CallMessageHandler(nullptr, ApplicationNameText(), message, text.GetKey(), 0, false);
}

void ShowExceptionMessageBox(const TException& e) {
    if (e.IsSilent()) {
        return;
    }
    const TString message = e.GetText();
    if (MessageHandler == nullptr) {
        return;
    }

    // The token is created before the hook branch, so hook calls are counted too, and its
    // destructor removes it on every exit, including a throwing handler.
    TOpenBoxToken token;
    if (MessageBoxHook.installed != nullptr) {
        MessageBoxHook.function(MessageBoxHook.context, message);
        return;
    }

    const bool hasLink = IsLinkMessage(message);
    std::string key;
    // Only the low 8 bits of each UTF-16 unit are kept; for example 0x0141 becomes the byte 0x41.
    for (char16_t unit : e.GetKeyName().View()) {
        key += static_cast<char>(unit & 0xFF);
    }
    const TString caption = ApplicationNameText() + " Message";
    CallMessageHandler(nullptr, caption, message, key.c_str(), 0, hasLink);
}

int32_t CallMessageHandler(void* owner, const TString& caption, const TString& text,
                           const char* key, int32_t flags, bool hasLink) {
    if (NoDialogs) {
        FailInBatchMode(text);
    }
    return MessageHandler(owner, caption, text, key, flags, hasLink);
}

// Encoding 0 gives the multi-byte form, 1 gives UTF-8, 2 gives the low byte of each unit, and any
// other value gives an empty string.
TNarrowString ToNarrowString(const TString& text, int32_t encoding) {
    switch (encoding) {
    case 0:
        return text.ToMultiByte();
    case 1:
        return text.ToUtf8();
    case 2: {
        std::string bytes;
        for (char16_t unit : text.View()) {
            bytes += static_cast<char>(unit & 0xFF);
        }
        return TNarrowString(bytes);
    }
    default:
        return TNarrowString();
    }
}

bool IsLinkMessage(const TString& text) {
    static const TString marker(u"$Link");
    return text.Contains(marker);
}

// The count is read under the lock, but it may change as soon as the lock is released.
std::size_t OpenExceptionBoxCount() {
    TOpenBoxes& boxes = OpenBoxes();
    std::lock_guard<std::mutex> lock(boxes.mutex);
    return boxes.tokens.size();
}
