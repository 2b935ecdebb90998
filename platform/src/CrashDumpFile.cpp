/*
 * Writes crash dumps as plain text into a file guarded by an open-file-description write lock.
 * OpenLockedDumpFile opens or creates the file, locks it, checks that the name still leads to it
 * and then empties it. LockFileForRemoval only opens and locks an existing file, and
 * RemoveAndCloseDumpFile unlinks the name while it still names the locked file. WriteCrashDumpText
 * fills a descriptor through TDumpWriter, which buffers into a fixed array.
 * PrepareCrashDumpWriting is meant to run beforehand so that the dump's backtrace does not
 * allocate.
 */
#include <platform/CrashDumpFile.h>

#include <platform/FileDescriptor.h>
#include <platform/SystemError.h>
#include <platform/ThreadId.h>
#include <platform/UniqueFd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {

bool TakeLock(int descriptor) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // F_OFD_SETLK does not wait, and l_len 0 covers the whole file however far it grows. The lock
    // belongs to this open file description, so closing the descriptor drops it, and another open
    // of the same file conflicts even within this process.
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

// A lock held by another process is "busy".
bool TakeLockOrFail(int descriptor, std::error_code& error) {
    if (TakeLock(descriptor)) {
        return true;
    }
    const int code = errno;
    // fcntl may report a held lock as either EAGAIN or EACCES, so both map to busy; any other
    // errno passes through.
    error = (code == EAGAIN || code == EACCES)
                ? std::make_error_code(std::errc::device_or_resource_busy)
                : SystemError(code);
    return false;
}

bool NamesSameFile(int descriptor, const char* path) {
    struct stat opened {};
    struct stat named {};
    // Uses lstat rather than stat, so a symlink placed at the path has its own inode and never
    // matches.
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Text built in a fixed buffer and written whole; nothing here allocates.
class TDumpWriter {
public:
    explicit TDumpWriter(int descriptor) : mDescriptor(descriptor) {}
    ~TDumpWriter() { Flush(); }

    void Text(const char* text) {
        for (; *text != 0; ++text) {
            Char(*text);
        }
    }
    // Flushes buffered text first so the raw bytes land after it in file order, then writes them
    // unbuffered.
    void Bytes(const char* data, std::size_t size) {
        Flush();
        WriteAll(data, size);
    }
    void Char(char c) {
        // A full buffer is written out before the next character, so text of any length passes
        // through the 512 bytes.
        if (mUsed == sizeof(mBuffer)) {
            Flush();
        }
        mBuffer[mUsed++] = c;
    }
    void Hex(std::uint64_t value, int digits) {
        char text[17];
        // Fills from the right, lowest nibble last: Hex(0x2a, 4) gives "0x002a", and digits above
        // `digits` are dropped.
        for (int i = digits - 1; i >= 0; --i) {
            text[i] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        }
        text[digits] = 0;
        Text("0x");
        Text(text);
    }
    void Decimal(std::int64_t value) {
        char text[24];
        int length = 0;
        std::uint64_t magnitude =
            value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        // Digits come out least significant first and are emitted in reverse; the do-while gives
        // "0" for zero.
        do {
            text[length++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            Char('-');
        }
        while (length > 0) {
            Char(text[--length]);
        }
    }
    void Flush() {
        if (mUsed > 0) {
            WriteAll(mBuffer, mUsed);
            mUsed = 0;
        }
    }
    bool Failed() const { return mFailed; }

private:
    void WriteAll(const char* data, std::size_t size) {
        // A failed write is only remembered. Later output is still tried, and Failed reports the
        // failure at the end.
        if (WriteAllBytes(mDescriptor, data, size) != 0) {
            mFailed = true;
        }
    }

    int mDescriptor;
    char mBuffer[512];
    std::size_t mUsed = 0;
    bool mFailed = false;
};

void WriteRegisters(TDumpWriter& out, const void* context) {
    out.Text("Registers:\n");
    // Without a machine context the section reads "unavailable"; otherwise the interrupted code's
    // general registers are printed as 16-digit hex.
    if (context == nullptr) {
        out.Text("  unavailable\n");
        return;
    }
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } KRegisters[] = {
        {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rsi", REG_RSI},
        {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},    {"r8", REG_R8},   {"r9", REG_R9},
        {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
        {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL},
    };
    for (const auto& reg : KRegisters) {
        out.Text("  ");
        out.Text(reg.name);
        out.Text(" ");
        out.Hex(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[reg.index]), 16);
        out.Text("\n");
    }
#elif defined(__aarch64__)
    // Covers x0 through x30, followed by sp, pc and pstate, which the context keeps in separate
    // fields.
    for (int i = 0; i < 31; ++i) {
        out.Text("  x");
        out.Decimal(i);
        out.Text(" ");
        out.Hex(uc->uc_mcontext.regs[i], 16);
        out.Text("\n");
    }
    out.Text("  sp ");
    out.Hex(uc->uc_mcontext.sp, 16);
    out.Text("\n  pc ");
    out.Hex(uc->uc_mcontext.pc, 16);
    out.Text("\n  pstate ");
    out.Hex(uc->uc_mcontext.pstate, 16);
    out.Text("\n");
#else
    (void)uc;
    out.Text("  unavailable\n");
#endif
}

} // namespace

int OpenLockedDumpFile(const char* path, std::error_code& error) {
    // Another process may remove and recreate the name between the open and the lock; the lock
    // only counts on the file that the name still gives.
    RegularFileOptions options;
    options.access = FileAccess::readWrite;
    options.disposition = CreationDisposition::openOrCreate;
    options.permissions = 0600;
    // When the name no longer leads to the locked file, UniqueFd closes the descriptor at the
    // continue and the open repeats. After three such tries the file counts as busy.
    for (int attempt = 0; attempt < 3; ++attempt) {
        UniqueFd descriptor = OpenRegularFile(path, options, error);
        if (!descriptor) {
            return -1;
        }
        if (!TakeLockOrFail(descriptor.Get(), error)) {
            return -1;
        }
        if (!NamesSameFile(descriptor.Get(), path)) {
            continue;
        }
        // Truncating only after the lock and the identity check leaves another holder's dump
        // intact. fchmod sets 0600 even on a file that existed before this open.
        if (::ftruncate(descriptor.Get(), 0) != 0 || ::fchmod(descriptor.Get(), 0600) != 0) {
            error = LastSystemError();
            return -1;
        }
        error.clear();
        // The caller gets the descriptor with the lock still held, and closing it, as
        // CloseDumpFile does, drops the lock.
        return descriptor.Release();
    }
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return -1;
}

int LockFileForRemoval(const char* path, std::error_code& error) {
    UniqueFd descriptor(
        RetryAfterSignal([&] { return ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
    if (!descriptor) {
        error = LastSystemError();
        return -1;
    }
    if (!TakeLockOrFail(descriptor.Get(), error)) {
        return -1;
    }
    error.clear();
    return descriptor.Release();
}

void CloseDumpFile(int descriptor) {
    // Closing also releases the lock; nothing more can be done about a failed close.
    UniqueFd{descriptor}.Reset();
}

void RemoveAndCloseDumpFile(int descriptor, const char* path) {
    // Ownership is taken first, so the descriptor is closed and the lock dropped on every return.
    const UniqueFd owned(descriptor);
    if (!owned) {
        return;
    }
    // Unlinks while the lock is still held, and only when the path still names this file, so a
    // file recreated under the name by someone else stays.
    if (NamesSameFile(owned.Get(), path)) {
        // A dump that cannot be removed stays behind empty; the shut-down goes on regardless.
        (void)::unlink(path);
    }
}

bool WriteCrashDumpText(int descriptor, const CrashDumpRecord& record) {
    TDumpWriter out(descriptor);
    // Sections come in a fixed order: header, signal, registers, backtrace, and then each stream
    // as a header line followed by its raw bytes.
    out.Text(record.title);
    out.Text("\nException: ");
    out.Hex(record.exceptionCode, 8);
    out.Text(" ");
    out.Text(record.exceptionName);
    out.Text("\nDump type: ");
    out.Hex(record.dumpType, 8);
    out.Text("\nProcess: ");
    out.Decimal(::getpid());
    out.Text("\nThread: ");
    out.Decimal(GetCurrentThreadId());
    out.Text("\n");

    const CrashSignalInfo* signal = record.signal;
    // Signal number 0 counts as no signal, yet the instruction address below is still printed
    // whenever a signal record exists.
    if (signal != nullptr && signal->signal != 0) {
        out.Text("Signal: ");
        out.Decimal(signal->signal);
        out.Text(" ");
        out.Text(CrashSignalName(signal->signal));
        out.Text("\nSignal code: ");
        out.Decimal(signal->signalCode);
        out.Text("\nFault address: ");
        out.Hex(reinterpret_cast<std::uintptr_t>(signal->faultAddress), 16);
        out.Text("\n");
    } else {
        out.Text("Signal: none\n");
    }
    if (signal != nullptr) {
        out.Text("Instruction address: ");
        out.Hex(reinterpret_cast<std::uintptr_t>(signal->instructionAddress), 16);
        out.Text("\n");
    }
    WriteRegisters(out, signal != nullptr ? signal->context : nullptr);

    out.Text("Backtrace:\n");
    // backtrace_symbols_fd writes straight to the descriptor, so the buffer must be emptied first,
    // or the frames would come out ahead of the buffered text.
    out.Flush();
    void* frames[64];
    // Takes at most 64 frames. backtrace_symbols_fd writes one line per frame without allocating,
    // and its write errors do not reach Failed.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, descriptor);

    for (int i = 0; i < record.streamCount; ++i) {
        const CrashDumpStream& stream = record.streams[i];
        out.Text("Stream ");
        out.Hex(stream.type, 8);
        out.Text(": ");
        out.Decimal(static_cast<std::int64_t>(stream.size));
        out.Text(" bytes\n");
        // Copies stream.size bytes verbatim, so a stream may hold any bytes, including zeros and
        // newlines.
        out.Bytes(stream.data, stream.size);
        out.Text("\n");
    }
    out.Text("End of dump\n");
    // The destructor would flush too, but this flush runs before Failed is read, so the result
    // covers every buffered write.
    out.Flush();
    return !out.Failed();
}

void PrepareCrashDumpWriting() {
    // The first backtrace loads the unwinder, which allocates.
    void* frames[2];
    ::backtrace(frames, 2);
}

} // namespace platform
