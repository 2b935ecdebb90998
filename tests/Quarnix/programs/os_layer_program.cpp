// A program that brings the OS layer up and down as the tool does, for tests that need a whole
// process: its own static initialisation and exit, a real log file, the installed terminate
// handling. Each step that the program can watch writes a "Program: " line to the log.
//
// Switches:
//   --failing-cleanup        the file-system facade's exit clean-up throws a TException
//   --throw-after-startup    an exception leaves main after the start-up
//   --list-texts             writes every registered text to stdout as "text\t<full key>\t<text>"
// Stdout also gets "log=<log file path>" and the early and late empty-string checks.

#include <appenv/AResourceManager.h>
#include <appenv/AppEnvHolder.h>
#include <appenv/Executors.h>
#include <appenv/TPcAppEnv.h>
#include <appenv/UrlSchemeHandlers.h>
#include <diagnostics/AssertMode.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/FatalError.h>
#include <diagnostics/MessageBox.h>
#include <quarnix/ALog.h>
#include <quarnix/ComInitialization.h>
#include <quarnix/EmergencyMemoryReserve.h>
#include <quarnix/FatalErrorCallback.h>
#include <quarnix/LoggingStartup.h>
#include <quarnix/OsLayer.h>
#include <quarnix/OsLayerHooks.h>
#include <quarnix/TerminateHandler.h>
#include <system/BuildInfo.h>
#include <system/ThreadKind.h>
#include <system/ThreadName.h>

#include <core/Fatal.h>
#include <core/TException.h>
#include <core/TForgetable.h>
#include <core/TLocalizedText.h>
#include <core/TPtr.h>
#include <core/TString.h>
#include <core/TUri.h>
#include <kestrun/logging/LogFunction.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

QUARNIX_INSTALL_MEMORY_LOG();

namespace {

void WriteOut(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(1, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void Log(const std::string& text) {
    kestrun::logging::LogLine line =
        kestrun::logging::log_default(kestrun::logging::LogLevel::info);
    line << "Program: " << text;
}

const char* Flag(bool value) {
    return value ? "1" : "0";
}

// Whether an empty string is usable: empty, terminated, and a base for a longer one.
bool EmptyStringWorks(const TString& empty) {
    return empty.Length() == 0 && empty.Data() != nullptr && empty.Data()[0] == 0 &&
           empty + "ok" == TString(u"ok");
}

// Built before any unit's empty-string step runs, destroyed after the last unit's exit step.
class TEarlyAndLateStrings {
public:
    TEarlyAndLateStrings() : mEarlyWorks(EmptyStringWorks(mEarly)) {}
    ~TEarlyAndLateStrings() {
        const TString late;
        WriteOut(std::string("late string works=") + Flag(EmptyStringWorks(late)) + "\n");
    }
    TEarlyAndLateStrings(const TEarlyAndLateStrings&) = delete;
    TEarlyAndLateStrings& operator=(const TEarlyAndLateStrings&) = delete;

    void Report() const {
        // The early string has a body of its own, not the holder's.
        WriteOut(std::string("early string works=") + Flag(mEarlyWorks) +
                 " own body=" + Flag(mEarly.Data() != KEmptyString.Data()) + "\n");
    }

private:
    TString mEarly;
    bool mEarlyWorks;
};

// The first static text of the process: its registration creates the registry's containers, so
// they must still be there when it is released, after every other static text.
class TWitnessText : public TLocalizedText {
public:
    TWitnessText() : TLocalizedText("OsLayerProgram", "sWitness") {}
    ~TWitnessText() {
        const auto& all = TLocalizedText::AllTexts();
        const bool listed = std::find(all.begin(), all.end(), this) != all.end();
        const auto found = TLocalizedText::TextsByKey().find(TString(u"OsLayerProgram::sWitness"));
        const bool keyed = found != TLocalizedText::TextsByKey().end() && found->second == this;
        WriteOut(std::string("witness text at exit listed=") + Flag(listed) +
                 " keyed=" + Flag(keyed) + "\n");
    }
    TWitnessText(const TWitnessText&) = delete;
    TWitnessText& operator=(const TWitnessText&) = delete;
};

// Right after the memory log, ahead of every ordinary start-up step.
__attribute__((init_priority(QUARNIX_MEMORY_LOG_INIT_PRIORITY + 1)))
TEarlyAndLateStrings gEarlyAndLateStrings;
__attribute__((init_priority(QUARNIX_MEMORY_LOG_INIT_PRIORITY + 2))) TWitnessText gWitnessText;

// Links the URI unit, whose texts this program does not otherwise reach.
[[gnu::used]] const TLocalizedText* const gUriTextsAnchor = &TUri::sErrorNotAFileURI;

void ListTexts() {
    for (const TLocalizedText* text : TLocalizedText::AllTexts()) {
        WriteOut(std::string("text\t") + text->GetGroup() + "::" + text->GetKey() + "\t" +
                 text->GetText().ToStdString() + "\n");
    }
}

// The browser's facade as far as this program needs one: it says when its clean-up runs.
class TProgramFileSystem final : public TForgetable {
public:
    static inline bool fail = false;

    void CleanupOnExit() {
        Log(std::string("facade clean-up executors=") + Flag(CurrentExecutors() != nullptr) +
            " com=" + Flag(IsComInitialized()));
        if (fail) {
            throw TException(TLocalizedText("Database still busy"));
        }
    }
};

TProgramFileSystem* ProgramFileSystem() {
    static TProgramFileSystem* const facade = [] {
        auto* created = new TProgramFileSystem();
        created->AddReference();
        return created;
    }();
    return facade;
}

void RegisterFolderReader(std::span<const int32_t> types) {
    std::string list;
    for (const int32_t type : types) {
        list += std::to_string(type) + ",";
    }
    // What the steps before the readers have installed, and what the ones after have not yet.
    Log("folder readers " + list + " com=" + Flag(IsComInitialized()) +
        " crash=" + Flag(CrashHandlingInstalled) + " profiling=" + Flag(IsProfiling()) +
        " terminate=" + Flag(std::get_terminate() == &TerminateHandler) +
        " newhandler=" + Flag(std::get_new_handler() == &NewHandler) +
        " reserve=" + std::to_string(EmergencyMemoryReserveBlockCount()) +
        " callback=" + Flag(GetFatalErrorHandler() != nullptr) +
        " schemes=" + std::to_string(UrlSchemeHandlers().size()) + " executors=" +
        Flag(CurrentExecutors() != nullptr) + " manager=" + Flag(GetResourceManager() != nullptr));
}

void EmptyReaderRegistry() {
    Log(std::string("readers emptied com=") + Flag(IsComInitialized()));
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto has = [&](const char* name) {
        return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
    };
    gEarlyAndLateStrings.Report();
    if (has("--list-texts")) {
        ListTexts();
    }

    // The order of the tool's main function.
    SetBuildInfo(BuildInfo("Mavlet", "1.0"));
    SetupEnvironment(BuildInfo(KVelmApplicationName, KVelmShortVersion));
    NoDialogs = true;
    SetCurrentThreadKind(KMainThreadKind);
    setCurrentThreadName("MainThread");
    LoadDebugOptions();
    InitAssertions();
    const kestrun::filesystem::path logFile =
        LogFilePath(AppEnvHolder()->GetPreferencesFolder(), "OsLayerProgram.txt");
    WriteOut("log=" + logFile.native() + "\n");
    InitLogging(arguments, logFile);

    // What the upper libraries fill in before the start-up.
    TProgramFileSystem::fail = has("--failing-cleanup");
    SetFileSystemExitCleanup([] { ProgramFileSystem()->CleanupOnExit(); });
    SetMetadataReaderHooks({&RegisterFolderReader, &EmptyReaderRegistry});

    Log("start-up");
    OsLayerStartup();
    Log(std::string("started schemes=") + std::to_string(UrlSchemeHandlers().size()) +
        " executors=" + Flag(CurrentExecutors() != nullptr) +
        " manager=" + Flag(GetResourceManager() != nullptr));

    if (has("--throw-after-startup")) {
        throw std::runtime_error("thrown after the start-up");
    }

    Log("exit");
    OsLayerExit();
    Log(std::string("ended com=") + Flag(IsComInitialized()) +
        " executors=" + Flag(CurrentExecutors() != nullptr) +
        " callback=" + Flag(GetFatalErrorHandler() != nullptr));
    return 0;
}
