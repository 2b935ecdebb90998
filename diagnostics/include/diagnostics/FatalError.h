#pragma once
// The one routine in which every fatal path of the system ends.

#include <core/Fatal.h>
#include <core/TString.h>

// The fatal box's text, whatever the fatal error was.
extern const TString FatalErrorText;

// Set when crash handling is installed: the way out then runs the crash hook first.
extern bool CrashHandlingInstalled;

// Logs "Exception: Fatal Error: " and the text ("Exception: Fatal Error" for an empty text) on a
// thread of the product's thread families, shows the fixed fatal box unless dialogs are
// suppressed (batch mode or acceptance tests), and ends the process with exit code 1. The text
// reaches only the log.
[[noreturn]] void FatalErrorDialog(TStringRef text);
[[noreturn]] void FatalErrorDialog(const TString& text);
