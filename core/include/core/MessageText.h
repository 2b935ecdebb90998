#pragma once
// Filling the placeholders "$1" to "$5" of a localised text, and the two ways in which exception
// messages reach the log: the plain "Exception: " line and the flood filter.

#include <core/TString.h>

class TLocalizedText;

// Where a product applies its translation to a text after the placeholders were filled.
using TMessageTextFunction = TString (*)(void* context, const TString& text);

struct TMessageTextHook {
    TMessageTextFunction function;
    void* context;
};

// Returns the text unchanged.
TString DefaultMessageTextFunction(void* context, const TString& text);

// Installed at start-up, before any message is formed; this program keeps the default.
extern TMessageTextHook MessageTextHook;

// The text's current text with "$1" to "$5" replaced by the arguments (an argument's own "$n"
// stays as it is). A text with placeholders is built in a fixed buffer and cut to 1999 units, then
// passed through MessageTextHook; a text without any comes back whole and shared, without the hook.
TString& MessageText(TString& out, const TLocalizedText& text, const TString& a1,
                     const TString& a2 = KEmptyString, const TString& a3 = KEmptyString,
                     const TString& a4 = KEmptyString, const TString& a5 = KEmptyString);

// One info line in "uncond-default": "Exception: " and the text, line feeds written as blanks.
void LogException(const TString& text);

// LogException with per-key flood control: occurrences 1 to 99 of a key are logged in full, then
// only every 100th, as "(Logged <count> times) <text>", the first of these followed by a notice
// that the key will be filtered. Safe to call from several threads.
void MessageFloodFilter(const TString& text, const TString& key);
