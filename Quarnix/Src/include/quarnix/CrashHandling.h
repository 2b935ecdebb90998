#pragma once
// Crash handling: every fault, pure virtual call and fatal error of a process ends through the
// fatal-error routine, and the product also leaves one dump file per crashing run in the
// application's temporary folder.
//
// A fault arrives as a signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE), which is given the Windows
// exception code the log lines name. The dump is a text file: exception, signal, registers,
// backtrace and the annotation streams. Its file is created, locked and emptied at start-up, so
// that the crash path only writes to a prepared descriptor; a clean exit removes it again while
// it is still empty.

#include <kestrun/filesystem/Path.h>
#include <platform/CrashSignals.h>

#include <atomic>
#include <cstdint>
#include <string>

// What the handlers know about a fault.
struct EXCEPTION_RECORD {
    std::uint32_t ExceptionCode = 0;
    // The instruction that faulted, or the place the record was made at.
    const void* ExceptionAddress = nullptr;
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    // The signal and the registers; null when unknown.
    const platform::CrashSignalInfo* ContextRecord = nullptr;
};

// The exception code of a C++ throw, which the crash hook reports.
inline constexpr std::uint32_t KCppExceptionCode = 0xE06D7363;

// 0 normal, 1 medium, 2 full: set from "_DumpType" by the set-up (product only).
extern std::int32_t CrashDumpKind;
// This run's dump file; empty until the set-up builds it.
extern std::u16string CrashDumpPath;
// Set once a dump was written (or its writing failed): no second dump, and the file stays.
extern std::atomic<bool> CrashDumpWritten;
// Set by the crash hook: the next exception writes a dump whatever its code.
extern std::atomic<bool> ForceCrashDump;
// While above 0, faults of the fatal codes write no dump on their own. Nothing in this system
// raises it.
extern std::atomic<std::int32_t> CrashDumpSuspendCount;
// Written into every dump as streams 0x10000 to 0x10007. Nothing in this system fills them.
extern std::string CrashAnnotations[8];

// Asks for the dump machinery. Only the product calls it, before the OS-layer start-up; a
// process that never calls it (the tool) writes no dump files. The set-up still requires the
// process to be the product (IsVelmApplication).
void EnableCrashDumpWriter();

// Installs the handlers of every process and, in the product that asked for it, the dump
// machinery. Once, on the main thread, after logging and the debug options.
void CrashReportSetup();
// Removes the dump machinery and, when nothing was written, the dump file. The handlers stay.
void CrashReportTeardown();

// The error line "Windows Exception: " and the code's name, then the fatal-error routine.
[[noreturn]] void TranslateStructuredException(std::uint32_t code, EXCEPTION_POINTERS* pointers);
[[noreturn]] void HandlePureCall();

// Writes the one dump of the process; false when there is no file, a dump was taken already,
// or the writing failed.
bool WriteCrashDump(EXCEPTION_POINTERS* pointers);
// Writes a dump when one is due for this exception; always 0 (continue the search).
std::int32_t CrashVectoredHandler(EXCEPTION_POINTERS* info);
// Writes a dump unconditionally; 0 with a debugger attached, else 1 (the process ends).
std::int32_t CrashUnhandledFilter(EXCEPTION_POINTERS* info);
// Installed as the crash hook of HardAbort: a dump of the fatal-error path.
void CrashHook();

void DeleteEmptyCrashDumps();
void BuildCrashDumpPath();

const char* ExceptionCodeName(std::uint32_t code);
bool IsCrashDumpException(std::uint32_t code);
bool AreCrashDumpsSuspended();
void ResumeCrashDumps();

// The folder of the debug option "LogFilesDir" when it is set, else `defaultFolder`.
kestrun::filesystem::path LogFilesFolder(const kestrun::filesystem::path& defaultFolder);

namespace NCrashHandlingDetail {
// The MiniDump type flags of a dump kind.
std::uint32_t DumpTypeOfKind(std::int32_t kind);
// The dump kind of a "_DumpType" value, logging as the set-up does.
std::int32_t DumpKindOfOption(const char* value);
// "<versionIdentifier>_<YYYY_MM_DD__hh_mm_ss>.dmp" in the folder; empty when the folder is.
kestrun::filesystem::path CrashDumpPathFor(const kestrun::filesystem::path& folder,
                                           const char* versionIdentifier,
                                           const char* startTimeText);
// The descriptor of the open dump file, -1 when there is none.
int CrashDumpFileDescriptor();
} // namespace NCrashHandlingDetail
