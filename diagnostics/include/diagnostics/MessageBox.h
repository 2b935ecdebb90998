#pragma once
// Message boxes. A program with a user interface installs a handler (or a hook) that shows them;
// without one every message box is one error line in the log. Batch mode forbids dialogs: asking
// an installed handler for one then is a fatal error.

#include <core/TNarrowString.h>
#include <core/TString.h>

#include <cstddef>
#include <cstdint>

class TException;
class TLocalizedText;

// Batch mode: no dialog may be shown. Set by the program's main function before the OS layer
// starts; only read afterwards.
extern bool NoDialogs;

// Shows a box and returns the user's answer.
using TMessageHandler = int32_t (*)(void* owner, const TString& caption, const TString& text,
                                    const char* key, int32_t flags, bool hasLink);

// Null for a program without a user interface.
extern TMessageHandler MessageHandler;

using TMessageBoxHookFunction = void (*)(void* context, const TString& text);

// Does nothing.
void DefaultMessageBoxHookFunction(void* context, const TString& text);

// When `installed` is not null, the hook's function receives a box's text instead of the handler.
struct TMessageBoxHook {
    void* installed = nullptr;
    TMessageBoxHookFunction function = &DefaultMessageBoxHookFunction;
    void* context = nullptr;
};

extern TMessageBoxHook MessageBoxHook;

// The text with "$1" filled from a1 (KEmptyString when there is no argument). Without a handler
// the box becomes an error line in category "dev" and the result is 0; otherwise the result is
// the handler's answer (0 when a hook took the box).
int32_t ShowMessageBox(const TLocalizedText& text, const TString& a1);

// Shows a caught exception's message. A silent exception is never shown, and without a handler
// nothing happens at all. Exceptions of the handler or hook reach the caller.
void ShowExceptionMessageBox(const TException& e);

// The batch-mode check, then MessageHandler, which the caller guarantees to be installed.
int32_t CallMessageHandler(void* owner, const TString& caption, const TString& text,
                           const char* key, int32_t flags, bool hasLink);

// Encoding 0: the system code page; 1: UTF-8; 2: the low byte of every unit; anything else gives
// the empty narrow string.
TNarrowString ToNarrowString(const TString& text, int32_t encoding);

// Whether the text contains "$Link" anywhere.
bool IsLinkMessage(const TString& text);

// How many exception boxes are being shown at this moment (by the handler or the hook).
std::size_t OpenExceptionBoxCount();
