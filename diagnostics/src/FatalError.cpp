/*
 * Handles a fatal error by logging it, showing a shutdown message box when allowed, and then
 * ending the process. The first two steps each swallow their own exceptions, so the end step is
 * always reached.
 */
#include <diagnostics/FatalError.h>

#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>

#include <core/MessageText.h>
#include <kestrun/string/conversion.h>
#include <system/BuildInfo.h>
#include <system/ProcessTermination.h>
#include <system/ThreadKind.h>

#include <string>

const TString FatalErrorText("A serious program error has occurred.\n"
                             "Velm will shut down after this message box is closed.\n\n"
                             "Please restart Velm and follow the instructions in the\n"
                             "'Report a Crash' lesson that will appear in Velm's Help View.");

bool CrashHandlingInstalled = false;

void FatalErrorDialog(TStringRef text) {
    // Whatever fails on the way, the process still ends with exit code 1.
    try {
        // Threads that never said what they are for stay silent here.
        if (IsCurrentThreadOfKind(KMainThreadFamily) || IsCurrentThreadOfKind(KAudioThreadFamily)) {
            // An empty text logs just "Fatal Error" with no colon.
            if (text.Length() > 0) {
                LogException(TString("Fatal Error: ") + TString(text.Chars(), text.Length()));
            } else {
                LogException(TString("Fatal Error"));
            }
        }
    } catch (...) {
    }

    try {
        // The box appears only in normal run mode with dialogs allowed, so acceptance-test runs
        // end without waiting for a user.
        if (!NoDialogs && GetRunMode() == RunMode::Normal) {
            const std::u16string caption = kestrun::string::utf8_to_utf16(GetMakerAndName());
            ShowFatalMessageBox(FatalErrorText, caption.c_str());
        }
    } catch (...) {
    }

    if (CrashHandlingInstalled) {
        HardAbort();
    }
    FatalExit();
}

void FatalErrorDialog(const TString& text) {
    FatalErrorDialog(TStringRef(text.Data(), text.Length()));
}
