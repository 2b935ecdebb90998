/*
 * Installs process-wide crash handling. CrashReportSetup records the calling thread for exception
 * translation and installs the signal, pure-call and terminate handlers. If EnableCrashDumpWriter
 * ran before it and IsVelmApplication holds, it also clears empty old dumps and opens a locked
 * dump file in the temp folder, named from the version and start time. A crash signal then passes
 * through the vectored handler, the translator (on the recorded thread only) and the unhandled
 * filter, and any of them may write the single dump. CrashReportTeardown removes the file again if
 * nothing was written.
 */
#include <quarnix/CrashHandling.h>

#include <quarnix/FileTypes.h>
#include <quarnix/NFileSystem.h>
#include <quarnix/TerminateHandler.h>

#include <appenv/AppEnvHolder.h>
#include <core/Fatal.h>
#include <core/MessageText.h>
#include <core/TDate.h>
#include <diagnostics/AssertMode.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/FatalError.h>
#include <diagnostics/MessageBox.h>
#include <kestrun/filesystem/DirectoryListing.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/string/conversion.h>
#include <platform/CrashDumpFile.h>
#include <platform/Debugger.h>
#include <platform/ErrorMode.h>
#include <platform/PureCall.h>
#include <platform/ThreadId.h>
#include <system/BuildInfo.h>
#include <system/ProcessTermination.h>

#include <exception>

namespace fs = kestrun::filesystem;
using kestrun::logging::log_function;

// Holds 0, 1 or 2 as DumpKindOfOption returns them; WriteCrashDump turns it into dump flags
// through DumpTypeOfKind.
std::int32_t CrashDumpKind = 0;
std::u16string CrashDumpPath;
// The first WriteCrashDump that reaches the writer sets this, and every later call then returns
// false. Teardown keeps the dump file only when it is set.
std::atomic<bool> CrashDumpWritten{false};
// CrashHook sets this; it makes the vectored handler write even while dumps are suspended or when
// the code is not a dump code.
std::atomic<bool> ForceCrashDump{false};
// Dumps are suspended while this is above zero; ResumeCrashDumps lowers it by one.
std::atomic<std::int32_t> CrashDumpSuspendCount{0};
// Each of the eight strings becomes its own dump stream, with types 0x10000 to 0x10007.
std::string CrashAnnotations[8];

namespace {

// The crash-log file type: DeleteEmptyCrashDumps selects files by it, and CrashDumpPathFor gives
// new dump paths its extension.
constexpr std::int32_t KCrashLogFileType = 57;

// Every dump: MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithThreadInfo.
constexpr std::uint32_t KBaseDumpType = 0x1040;
// KMediumDumpFlags is added to KBaseDumpType for kind 1 and KFullDumpFlags for kind 2; see
// DumpTypeOfKind.
constexpr std::uint32_t KMediumDumpFlags = 0x80904;
constexpr std::uint32_t KFullDumpFlags = 0xA0906;

// Only EnableCrashDumpWriter sets this, and it must be set before CrashReportSetup for a dump file
// to be opened.
bool gDumpWriterEnabled = false;
// The filter and the vectored handler of the product: on between set-up and teardown.
std::atomic<bool> gDumpMachineryInstalled{false};
// Descriptor of the locked dump file, or -1 when there is none. Teardown exchanges it to -1 so the
// file is closed only once.
std::atomic<int> gDumpFile{-1};
// CrashDumpPath as the file system names it (its UTF-16 form may have lost bytes).
fs::path gDumpFilePath;
// The thread whose faults the translator turns into the fatal-error routine.
std::atomic<std::uint32_t> gTranslatorThread{0};

// Builds a minimal exception record on the stack (just code and address, with the signal info as
// context). It then runs the handlers in the order a structured exception reaches them: vectored
// handler, then the translator on the recorded thread, then the unhandled filter.
void OnCrashSignal(const platform::CrashSignalInfo& info) {
    const std::uint32_t code = platform::ExceptionCodeOfCrashSignal(info);
    EXCEPTION_RECORD record;
    record.ExceptionCode = code;
    record.ExceptionAddress = info.instructionAddress;
    EXCEPTION_POINTERS pointers;
    pointers.ExceptionRecord = &record;
    pointers.ContextRecord = &info;

    // Read once, so the vectored handler and the filter see the same state even if teardown clears
    // the flag in between.
    const bool machinery = gDumpMachineryInstalled.load();
    if (machinery) {
        CrashVectoredHandler(&pointers);
    }
    if (platform::GetCurrentThreadId() == gTranslatorThread.load()) {
        TranslateStructuredException(code, &pointers);
    }
    if (machinery) {
        CrashUnhandledFilter(&pointers);
    }
    // Whatever handled the signal before (by default: the process dies of it).
    platform::PassCrashSignalOn(info);
}

// CrashHook calls this with the current context. The record carries KCppExceptionCode, and the
// vectored handler writes anyway because ForceCrashDump is already set.
void ForcedDumpAtThisPlace(const platform::CrashSignalInfo& info, void*) {
    EXCEPTION_RECORD record;
    record.ExceptionCode = KCppExceptionCode;
    record.ExceptionAddress = info.instructionAddress;
    EXCEPTION_POINTERS pointers;
    pointers.ExceptionRecord = &record;
    pointers.ContextRecord = &info;
    CrashVectoredHandler(&pointers);
}

// Old empty dumps are deleted before this run's path is built and opened, so the scan never meets
// the new file. An empty path (no temp folder) leaves gDumpFile at -1, and every WriteCrashDump
// then returns false.
void InstallDumpMachinery(std::int32_t kind) {
    CrashDumpKind = kind;
    DeleteEmptyCrashDumps();
    BuildCrashDumpPath();
    if (!gDumpFilePath.empty()) {
        std::error_code error;
        // A file that cannot be had (another instance holds it) means no dump in this run.
        gDumpFile.store(platform::OpenLockedDumpFile(gDumpFilePath.c_str(), error));
    }
    platform::PrepareCrashDumpWriting();
    // Set last, so a signal during set-up does not reach the dump handlers before the file is
    // open.
    gDumpMachineryInstalled.store(true);
}

} // namespace

void EnableCrashDumpWriter() {
    gDumpWriterEnabled = true;
}

void CrashReportSetup() {
    // Without the _DumpType debug option the kind stays 0, the base dump type.
    std::int32_t kind = 0;
    const DebugOptionLookup dumpType = FindLoadedDebugOption("_DumpType");
    if (dumpType.found) {
        kind = NCrashHandlingDetail::DumpKindOfOption(dumpType.entry->value.c_str());
    }

    // Only faults on this thread are handed to TranslateStructuredException.
    gTranslatorThread.store(platform::GetCurrentThreadId());
    platform::InstallCrashSignalHandlers(&OnCrashSignal);
    platform::SetPureCallHandler(&HandlePureCall);
    std::set_terminate(&TerminateHandler);

    if (gDumpWriterEnabled && IsVelmApplication()) {
        InstallDumpMachinery(kind);
    }

    SetCrashHook(&CrashHook);
    CrashHandlingInstalled = true;

    // SetErrorMode(0) returns the previous mode, so the flags are added to it rather than
    // replacing it. The fault dialog is also suppressed when dialogs are off or the run mode is
    // not Normal.
    std::uint32_t mode = platform::SetErrorMode(0);
    mode |= platform::SEM_FAILCRITICALERRORS | platform::SEM_NOOPENFILEERRORBOX;
    if (NoDialogs || GetRunMode() != RunMode::Normal) {
        mode |= platform::SEM_NOGPFAULTERRORBOX;
    }
    platform::SetErrorMode(mode);
}

void CrashReportTeardown() {
    // The exchange clears the installed flag, so only the first teardown after a set-up does any
    // work. An unwritten file is removed, and a file with a dump is only closed.
    if (!IsVelmApplication() || !gDumpMachineryInstalled.exchange(false)) {
        return;
    }
    const int descriptor = gDumpFile.exchange(-1);
    if (descriptor >= 0) {
        if (!CrashDumpWritten.load()) {
            // Removed while the lock is still held, so no other instance can have taken it over.
            platform::RemoveAndCloseDumpFile(descriptor, gDumpFilePath.c_str());
        } else {
            platform::CloseDumpFile(descriptor);
        }
    }
}

void TranslateStructuredException(std::uint32_t code, EXCEPTION_POINTERS* pointers) {
    // Stored first; the vectored handler and the filter prefer stored pointers over their own
    // argument.
    SetCurrentExceptionPointers(pointers);
    KESTRUN_LOG(kestrun::logging::LogLevel::error, "dev")
        << "Windows Exception: " << ExceptionCodeName(code);
    FatalErrorDialog(TStringRef(u"Unhandled exception"));
}

void HandlePureCall() {
    LogException(TString("Handle Exception: Pure virtual call"));
    FatalErrorDialog(TStringRef(u"Unhandled exception"));
}

// Writes at most one dump per process: with no open file, or after an earlier call has claimed
// CrashDumpWritten, it returns false. With null pointers the record keeps its default exception
// code and gets no context.
bool WriteCrashDump(EXCEPTION_POINTERS* pointers) {
    const int descriptor = gDumpFile.load();
    if (descriptor < 0) {
        return false;
    }
    if (CrashDumpWritten.exchange(true)) {
        return false;
    }
    platform::CrashDumpStream streams[8];
    for (int i = 0; i < 8; ++i) {
        // Annotation i becomes stream 0x10000 + i, for example index 3 gives 0x10003; size + 1
        // includes the terminating null.
        streams[i].type = 0x10000u + static_cast<std::uint32_t>(i);
        streams[i].data = CrashAnnotations[i].c_str();
        streams[i].size = CrashAnnotations[i].size() + 1;
    }
    platform::CrashDumpRecord record;
    record.title = "Velm crash dump";
    if (pointers != nullptr && pointers->ExceptionRecord != nullptr) {
        record.exceptionCode = pointers->ExceptionRecord->ExceptionCode;
    }
    record.exceptionName = ExceptionCodeName(record.exceptionCode);
    record.signal = pointers != nullptr ? pointers->ContextRecord : nullptr;
    record.dumpType = NCrashHandlingDetail::DumpTypeOfKind(CrashDumpKind);
    record.streams = streams;
    record.streamCount = 8;
    return platform::WriteCrashDumpText(descriptor, record);
}

// Always returns 0, so the exception goes on to later handlers. A dump is due when forced, or when
// dumps are not suspended and the code is a dump code. For example, 0xC0000005 writes with the
// suspend count at 0 but not at 1.
std::int32_t CrashVectoredHandler(EXCEPTION_POINTERS* info) {
    const std::uint32_t code = info != nullptr && info->ExceptionRecord != nullptr
                                   ? info->ExceptionRecord->ExceptionCode
                                   : 0;
    const bool due =
        ForceCrashDump.load() || (!AreCrashDumpsSuspended() && IsCrashDumpException(code));
    if (due) {
        EXCEPTION_POINTERS* stored = GetCurrentExceptionPointers();
        WriteCrashDump(stored != nullptr ? stored : info);
    }
    return 0;
}

// Tries a dump whether or not dumps are suspended, then returns 0 when a debugger is attached and
// 1 otherwise.
std::int32_t CrashUnhandledFilter(EXCEPTION_POINTERS* info) {
    EXCEPTION_POINTERS* stored = GetCurrentExceptionPointers();
    WriteCrashDump(stored != nullptr ? stored : info);
    return platform::IsDebuggerPresent() ? 0 : 1;
}

void CrashHook() {
    // The flag is set before the dump so the vectored handler writes whatever the code or
    // suspension state.
    ForceCrashDump.store(true);
    if (gDumpMachineryInstalled.load()) {
        platform::WithCurrentCrashContext(&ForcedDumpAtThisPlace, nullptr);
    }
}

// Removes zero-length crash-log files from the temp folder; without an app environment the folder
// path is empty. Files with data are kept. Each file is locked before removal and the lock is
// closed after.
void DeleteEmptyCrashDumps() {
    fs::path folder;
    if (TAppEnvPtr environment = GetAppEnv()) {
        folder = environment->GetTempFolder();
    }
    std::error_code error;
    const std::vector<fs::directory_entry> entries = fs::directory_entries(
        folder, fs::skip_directories, 5,
        [](const fs::path& p) { return AFileTypes::FileTypeOfPath(p) == KCrashLogFileType; },
        error);
    for (const fs::directory_entry& entry : entries) {
        // An error left by the listing or by the previous entry ends the scan, and it is logged
        // once after the loop.
        if (error) {
            break;
        }
        const std::uint64_t size = fs::file_size(entry.path(), error);
        if (error || size != 0) {
            continue;
        }
        // A running instance holds its empty dump file locked.
        const int lock = platform::LockFileForRemoval(entry.path().c_str(), error);
        if (error) {
            continue;
        }
        fs::remove(entry.path(), error);
        platform::CloseDumpFile(lock);
    }
    if (error) {
        KESTRUN_LOG_DEFAULT(kestrun::logging::LogLevel::warn)
            << "Velm: While deleting empty crash dump files an error occurred: " << error.message();
    }
}

void BuildCrashDumpPath() {
    const TDate utc = TDate::CurrentTime(true);
    // Local time is the UTC Unix time plus LocalTimeZoneBias, formatted below as
    // year_month_day__hour_minute_second with zero padding.
    const TDate local = TDate::FromUnixTime(utc.ToUnixTime() + utc.LocalTimeZoneBias(), true);
    char text[1000];
    FormatToBuffer(text, sizeof(text), "%04d_%02d_%02d__%02d_%02d_%02d", local.Year(),
                   local.Month(), local.Day(), local.Hour(), local.Minute(), local.Second());
    fs::path folder;
    if (TAppEnvPtr environment = GetAppEnv()) {
        folder = environment->GetTempFolder();
    }
    gDumpFilePath = NCrashHandlingDetail::CrashDumpPathFor(folder, GetVersionIdentifier(), text);
    // The UTF-16 copy is only for display, while gDumpFilePath stays the name used to open and
    // remove the file.
    CrashDumpPath = gDumpFilePath.wstring();
}

// Any code not listed, including the 0 a record keeps without pointers, yields "unknown".
const char* ExceptionCodeName(std::uint32_t code) {
    switch (code) {
    case 0x80000001:
        return "EXCEPTION_GUARD_PAGE";
    case 0x80000002:
        return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case 0x80000003:
        return "EXCEPTION_BREAKPOINT";
    case 0x80000004:
        return "EXCEPTION_SINGLE_STEP";
    case 0x80000029:
        return "STATUS_UNWIND_CONSOLIDATE";
    case 0xC0000005:
        return "EXCEPTION_ACCESS_VIOLATION";
    case 0xC0000006:
        return "EXCEPTION_IN_PAGE_ERROR";
    case 0xC0000008:
        return "EXCEPTION_INVALID_HANDLE";
    case 0xC000001D:
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case 0xC0000025:
        return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xC0000026:
        return "EXCEPTION_INVALID_DISPOSITION";
    case 0xC000008C:
        return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D:
        return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case 0xC000008E:
        return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case 0xC000008F:
        return "EXCEPTION_FLT_INEXACT_RESULT";
    case 0xC0000090:
        return "EXCEPTION_FLT_INVALID_OPERATION";
    case 0xC0000091:
        return "EXCEPTION_FLT_OVERFLOW";
    case 0xC0000092:
        return "EXCEPTION_FLT_STACK_CHECK";
    case 0xC0000093:
        return "EXCEPTION_FLT_UNDERFLOW";
    case 0xC0000094:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case 0xC0000095:
        return "EXCEPTION_INT_OVERFLOW";
    case 0xC0000096:
        return "EXCEPTION_PRIV_INSTRUCTION";
    case 0xC00000FD:
        return "EXCEPTION_STACK_OVERFLOW";
    default:
        return "unknown";
    }
}

// Only these ten codes make a dump due without forcing. Breakpoints, single steps and every
// floating-point code except the stack check are left out.
bool IsCrashDumpException(std::uint32_t code) {
    switch (code) {
    case 0xC0000005:
    case 0xC0000006:
    case 0xC0000025:
    case 0xC0000026:
    case 0x80000001:
    case 0x80000002:
    case 0xC000008C:
    case 0xC0000092:
    case 0xC0000094:
    case 0xC00000FD:
        return true;
    default:
        return false;
    }
}

bool AreCrashDumpsSuspended() {
    return CrashDumpSuspendCount.load(std::memory_order_relaxed) > 0;
}

void ResumeCrashDumps() {
    CrashDumpSuspendCount.fetch_sub(1);
}

// A loaded LogFilesDir debug option replaces the default folder as given; otherwise defaultFolder
// is returned unchanged.
fs::path LogFilesFolder(const fs::path& defaultFolder) {
    const DebugOptionLookup option = FindLoadedDebugOption("LogFilesDir");
    if (option.found) {
        return fs::path(option.entry->value);
    }
    return defaultFolder;
}

namespace NCrashHandlingDetail {

// Kind 1 adds the medium flags and kind 2 the full flags; any other value, including 0 and
// negatives, gives the base type alone.
std::uint32_t DumpTypeOfKind(std::int32_t kind) {
    switch (kind) {
    case 1:
        return KBaseDumpType | KMediumDumpFlags;
    case 2:
        return KBaseDumpType | KFullDumpFlags;
    default:
        return KBaseDumpType;
    }
}

// Case-insensitive: "Medium" gives 1, "FULL" gives 2 after a privacy warning, and anything else
// gives 0 and is logged as unrecognised.
std::int32_t DumpKindOfOption(const char* value) {
    if (CompareNoCaseC(value, "medium") == 0) {
        return 1;
    }
    if (CompareNoCaseC(value, "full") == 0) {
        KESTRUN_LOG_DEFAULT(kestrun::logging::LogLevel::warn)
            << "Quarnix: WARNING: Full crash dumps enabled. Such a dump includes your "
            << "document, undo history, and personally identifyable information. Do not "
            << "share such a dump openly.";
        return 2;
    }
    KESTRUN_LOG_DEFAULT(kestrun::logging::LogLevel::info)
        << "Quarnix: Unrecognised dump type: " << value;
    return 0;
}

// For example, folder F, identifier V and time text T give F/V_T with the extension of file type
// 57 applied.
fs::path CrashDumpPathFor(const fs::path& folder, const char* versionIdentifier,
                          const char* startTimeText) {
    // Without the temporary folder the name alone would place the dump in the working folder.
    if (folder.empty()) {
        return {};
    }
    const std::string name = std::string(versionIdentifier) + "_" + startTimeText;
    return NFileSystem::WithFileTypeExtension(folder / name, KCrashLogFileType);
}

// Returns -1 when no dump file is open.
int CrashDumpFileDescriptor() {
    return gDumpFile.load();
}

} // namespace NCrashHandlingDetail
