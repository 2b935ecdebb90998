#pragma once
// Opening a web or mail address with the program the desktop associates with it.
//
// The desktop's opener (xdg-open) gets the target as one argument of an argument vector. Only
// addresses of the schemes that the OS layer registers handlers for reach it, and never a
// target that the opener could read as an option. Every failure of the opener maps to a
// result of the shell's table, so that none reaches the caller as success.

#include <core/TLocalizedText.h>
#include <core/TString.h>
#include <platform/RunProgram.h>

#include <cstdint>
#include <string>
#include <vector>

struct AAppLauncher {
    static TLocalizedText sErrorCantLaunchApp;
    // $1: the target (blanks replaced), $2: the reason.
    static TLocalizedText sErrorCantOpenUrl;
    static TLocalizedText sErrorCantOpenDoc;
    static TLocalizedText sErrorCantRevealInShell;
};

// Results of the shell: above 32 is a success, 32 or less a failure.
inline constexpr int32_t KShellExecuteSuccess = 33;
inline constexpr int32_t KShellNoAssociation = 31;

// Opens the target with the desktop's opener; throws TException for a failure.
void ShellExecuteWrapper(const TString& target);

// Throws for a listed result of 32 or less; returns for any other result.
void ThrowShellExecuteError(int32_t result, const TString& target);

// The reason text of a listed result; null for any other.
const char16_t* ShellExecuteErrorReason(int32_t result);

// Whether the (blank-replaced) target may be handed to the opener: a scheme of "http",
// "https" or "mailto" (any case), no NUL and no leading '-'.
bool IsShellOpenableTarget(const TString& target);

// The shell result of one run of the opener.
int32_t ShellResultOfRun(const platform::ProgramRun& run);

// Runs the opener with an argument vector ({"xdg-open", target}). Replaceable for tests.
using TShellOpener = platform::ProgramRun (*)(const std::vector<std::string>& arguments);
// Installs `opener` (null installs platform::RunProgram) and returns the previous one.
TShellOpener SetShellOpener(TShellOpener opener);
