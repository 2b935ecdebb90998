/*
 * Opens a target with xdg-open through a replaceable opener and turns the run's outcome into a
 * numeric result. ShellResultOfRun maps the errno from starting the program and the opener's exit
 * status onto the codes of the reason table. ThrowShellExecuteError throws a localized "can't open
 * URL" error only for codes that have a reason in that table. Only targets whose scheme is http,
 * https or mailto are run at all.
 */
#include <appenv/ShellExecute.h>

#include <core/TException.h>

#include <array>
#include <cerrno>
#include <string_view>

TLocalizedText AAppLauncher::sErrorCantLaunchApp("AAppLauncher", "sErrorCantLaunchApp");
TLocalizedText AAppLauncher::sErrorCantOpenUrl("AAppLauncher", "sErrorCantOpenUrl");
TLocalizedText AAppLauncher::sErrorCantOpenDoc("AAppLauncher", "sErrorCantOpenDoc");
TLocalizedText AAppLauncher::sErrorCantRevealInShell("AAppLauncher", "sErrorCantRevealInShell");

namespace {

struct TReason {
    int32_t result;
    const char16_t* text;
};

// Searched linearly by ShellExecuteErrorReason.
constexpr std::array<TReason, 13> KReasons{{
    {0, u"The operating system is out of memory or resources."},
    {2, u"The specified file was not found."},
    {3, u"The specified path was not found."},
    {5, u"The operating system denied access to the specified file."},
    {8, u"There was not enough memory to complete the operation."},
    {11, u"The application file is invalid."},
    {26, u"A sharing violation occurred."},
    {27, u"The file name association is incomplete or invalid."},
    {28, u"The DDE transaction could not be completed because the request timed out."},
    {29, u"The DDE transaction failed."},
    {30, u"The DDE transaction could not be completed because other DDE transactions were being "
         u"processed."},
    {31, u"There is no application associated with the given file name extension."},
    {32, u"The specified dynamic-link library was not found."},
}};

// The schemes the OS layer registers URL handlers for.
constexpr std::array<std::u16string_view, 3> KOpenableSchemes{u"http", u"https", u"mailto"};

// xdg-open's documented exit codes.
constexpr int KOpenerFileNotFound = 2;
constexpr int KOpenerToolMissing = 3;

// RunProgram is the default, and SetShellOpener restores it when given null.
TShellOpener gOpener = &platform::RunProgram;

bool IsAsciiLetter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool IsSchemeUnit(char16_t unit) {
    return IsAsciiLetter(unit) || (unit >= u'0' && unit <= u'9') || unit == u'+' || unit == u'-' ||
           unit == u'.';
}

} // namespace

// Returns null for any code not in the table.
const char16_t* ShellExecuteErrorReason(int32_t result) {
    for (const TReason& reason : KReasons) {
        if (reason.result == result) {
            return reason.text;
        }
    }
    return nullptr;
}

// Codes above 32 and codes without a known reason return without throwing; every other code throws
// sErrorCantOpenUrl with the target and the reason text.
void ThrowShellExecuteError(int32_t result, const TString& target) {
    if (result > 32) {
        return;
    }
    const char16_t* reason = ShellExecuteErrorReason(result);
    if (reason == nullptr) {
        return;
    }
    throw TException(AAppLauncher::sErrorCantOpenUrl, target, TString(reason));
}

bool IsShellOpenableTarget(const TString& target) {
    const std::u16string_view units = target.View();
    // Refuses an empty target, one starting with '-', and one containing a NUL unit.
    if (units.empty() || units.front() == u'-' || units.find(u'\0') != std::u16string_view::npos) {
        return false;
    }
    // The scheme as RFC 3986 writes it: a letter, then letters, digits, '+', '-' or '.'.
    const size_t colon = units.find(u':');
    if (colon == std::u16string_view::npos || colon == 0 || !IsAsciiLetter(units.front())) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        if (!IsSchemeUnit(units[i])) {
            return false;
        }
    }
    const TString scheme(units.substr(0, colon));
    for (std::u16string_view openable : KOpenableSchemes) {
        if (scheme.EqualsNoCase(TString(openable))) {
            return true;
        }
    }
    return false;
}

// When the program could not be started, errno picks the code: ENOENT means no association, EACCES
// gives 5 (access denied in the table) and ENOMEM or EAGAIN give 8 (not enough memory). A run that
// did not exit normally gives 0.
int32_t ShellResultOfRun(const platform::ProgramRun& run) {
    if (run.error != 0) {
        switch (run.error) {
        case ENOENT:
            return KShellNoAssociation;
        case EACCES:
            return 5;
        case ENOMEM:
        case EAGAIN:
            return 8;
        default:
            return 0;
        }
    }
    if (!run.exited) {
        return 0;
    }
    // An exit status the opener does not document gives 0.
    switch (run.status) {
    case 0:
        return KShellExecuteSuccess;
    case KOpenerFileNotFound:
        return 2;
    case KOpenerToolMissing:
        return KShellNoAssociation;
    default:
        return 0;
    }
}

// Returns the opener it replaces, so a caller can put it back.
TShellOpener SetShellOpener(TShellOpener opener) {
    const TShellOpener previous = gOpener;
    gOpener = opener != nullptr ? opener : &platform::RunProgram;
    return previous;
}

void ShellExecuteWrapper(const TString& target) {
    // Spaces become "%20" before the check and the run, and the error message shows the replaced
    // text.
    const TString replaced = target.Replace(u' ', TString(u"%20"));
    // A target that is not openable keeps this code and never reaches the opener.
    int32_t result = KShellNoAssociation;
    if (IsShellOpenableTarget(replaced)) {
        result = ShellResultOfRun(gOpener({"xdg-open", replaced.ToStdString()}));
    }
    ThrowShellExecuteError(result, replaced);
}
