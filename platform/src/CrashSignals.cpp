/*
 * Routes four fatal hardware signals to one process-wide handler and turns them into crash
 * records. InstallCrashSignalHandlers stores the handler, gives the calling thread an alternate
 * stack and installs OnSignal, saving the dispositions that were there before. OnSignal fills a
 * CrashSignalInfo from siginfo and the machine context, then calls the handler or, without one,
 * PassCrashSignalOn. PassCrashSignalOn restores the saved disposition so the fault takes its
 * earlier course. ExceptionCodeOfCrashSignal and CrashSignalName turn a signal into a code and a
 * name for the dump.
 */
#include <platform/CrashSignals.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <sys/mman.h>
#include <ucontext.h>

namespace platform {

namespace {

// gPrevious is indexed in the order of this array, through IndexOfSignal.
constexpr int KCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int KCrashSignalCount = sizeof(KCrashSignals) / sizeof(KCrashSignals[0]);

// Room for the fatal path's logging, which runs on this stack after an overflow.
constexpr std::size_t KAlternateStackSize = 512 * 1024;

// Atomic so that a handler stored on one thread is seen by OnSignal running on another.
std::atomic<CrashSignalHandler> gHandler{nullptr};
struct sigaction gPrevious[KCrashSignalCount];
// Set after the first installation; until then gPrevious holds nothing worth restoring, and
// PassCrashSignalOn falls back to the default action.
bool gPreviousKept = false;

int IndexOfSignal(int signal) {
    for (int i = 0; i < KCrashSignalCount; ++i) {
        if (KCrashSignals[i] == signal) {
            return i;
        }
    }
    return -1;
}

void FillRegisters(CrashSignalInfo& info, const ucontext_t* context) {
    info.context = context;
#if defined(__x86_64__)
    info.instructionAddress = reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RIP]);
    info.stackPointer = reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    info.instructionAddress = reinterpret_cast<const void*>(context->uc_mcontext.pc);
    info.stackPointer = reinterpret_cast<const void*>(context->uc_mcontext.sp);
#endif
}

void OnSignal(int signal, siginfo_t* details, void* context) {
    CrashSignalInfo info;
    info.signal = signal;
    info.signalCode = details->si_code;
    info.faultAddress = details->si_addr;
    // An si_code of zero or below marks a signal sent through kill, raise or sigqueue rather than
    // raised by a fault.
    info.sentByProcess = details->si_code <= 0;
    FillRegisters(info, static_cast<const ucontext_t*>(context));
    CrashSignalHandler handler = gHandler.load();
    if (handler != nullptr) {
        handler(info);
    } else {
        PassCrashSignalOn(info);
    }
}

// sigaltstack applies only to the calling thread; other threads run the handler on their own
// stack.
bool InstallAlternateStack() {
    stack_t current{};
    // An alternate stack already set on this thread is reused when it is at least
    // KAlternateStackSize.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= KAlternateStackSize) {
        return true;
    }
    void* memory = ::mmap(nullptr, KAlternateStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = KAlternateStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, KAlternateStackSize);
        return false;
    }
    // The stack stays for the life of the thread.
    return true;
}

} // namespace

bool InstallCrashSignalHandlers(CrashSignalHandler handler) {
    // May be called again to swap the handler; gPrevious keeps the dispositions from the first
    // call.
    gHandler.store(handler);
    const bool stackReady = InstallAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = &OnSignal;
    // Without an alternate stack the handlers still go in, but without SA_ONSTACK, and the call
    // returns false.
    action.sa_flags = SA_SIGINFO | (stackReady ? SA_ONSTACK : 0);
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int i = 0; i < KCrashSignalCount; ++i) {
        struct sigaction previous {};
        if (::sigaction(KCrashSignals[i], &action, &previous) != 0) {
            ok = false;
            // A failure for one signal does not stop the others; it only makes the result false.
            continue;
        }
        // A second installation must not keep our own handler as the one to pass on to.
        if (!gPreviousKept) {
            gPrevious[i] = previous;
        }
    }
    gPreviousKept = true;
    return ok && stackReady;
}

void PassCrashSignalOn(const CrashSignalInfo& info) {
    const int index = IndexOfSignal(info.signal);
    if (index < 0) {
        return;
    }
    struct sigaction previous = gPrevious[index];
    // Before any installation, or when the saved action was SIG_IGN, the default action is used
    // instead, which ends the process for these signals.
    if (!gPreviousKept || (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)) {
        // An ignored fault would repeat for ever.
        previous = {};
        previous.sa_handler = SIG_DFL;
    }
    ::sigaction(info.signal, &previous, nullptr);
    // For a fault, returning from the handler runs the faulting instruction again, which now meets
    // the restored disposition. A sent signal does not repeat that way, so it is raised again.
    if (info.sentByProcess) {
        ::raise(info.signal);
    }
}

void WithCurrentCrashContext(void (*function)(const CrashSignalInfo& info, void* argument),
                             void* argument) {
    // Describes the current point of execution without a signal. info.context points at this
    // local, so it is valid only while function runs.
    ucontext_t context{};
    CrashSignalInfo info;
    // If getcontext fails, info goes out with no register fields filled here.
    if (::getcontext(&context) == 0) {
        FillRegisters(info, &context);
    }
    function(info, argument);
}

std::uint32_t ExceptionCodeOfCrashSignal(const CrashSignalInfo& info) {
    switch (info.signal) {
    case SIGSEGV: {
        // A fault right beside the stack pointer is the stack running into its guard.
        constexpr std::uintptr_t KNear = 64 * 1024;
        const auto fault = reinterpret_cast<std::uintptr_t>(info.faultAddress);
        const auto stack = reinterpret_cast<std::uintptr_t>(info.stackPointer);
        const std::uintptr_t distance = fault > stack ? fault - stack : stack - fault;
        // A sent signal carries no real fault address, and a zero on either side means the value
        // is unknown, so these cases stay access violations.
        if (!info.sentByProcess && stack != 0 && fault != 0 && distance < KNear) {
            return 0xC00000FD; // EXCEPTION_STACK_OVERFLOW
        }
        return 0xC0000005; // EXCEPTION_ACCESS_VIOLATION
    }
    case SIGBUS:
        // BUS_ADRALN is a misaligned access; every other bus error code takes the second value.
        return info.signalCode == BUS_ADRALN ? 0x80000002  // EXCEPTION_DATATYPE_MISALIGNMENT
                                             : 0xC0000006; // EXCEPTION_IN_PAGE_ERROR
    case SIGILL:
        return (info.signalCode == ILL_PRVOPC || info.signalCode == ILL_PRVREG)
                   ? 0xC0000096  // EXCEPTION_PRIV_INSTRUCTION
                   : 0xC000001D; // EXCEPTION_ILLEGAL_INSTRUCTION
    case SIGFPE:
        // Codes not listed, such as FPE_FLTINV, take the invalid-operation value.
        switch (info.signalCode) {
        case FPE_INTDIV:
            return 0xC0000094; // EXCEPTION_INT_DIVIDE_BY_ZERO
        case FPE_INTOVF:
            return 0xC0000095; // EXCEPTION_INT_OVERFLOW
        case FPE_FLTDIV:
            return 0xC000008E; // EXCEPTION_FLT_DIVIDE_BY_ZERO
        case FPE_FLTOVF:
            return 0xC0000091; // EXCEPTION_FLT_OVERFLOW
        case FPE_FLTUND:
            return 0xC0000093; // EXCEPTION_FLT_UNDERFLOW
        case FPE_FLTRES:
            return 0xC000008F; // EXCEPTION_FLT_INEXACT_RESULT
        case FPE_FLTSUB:
            return 0xC000008C; // EXCEPTION_ARRAY_BOUNDS_EXCEEDED
        default:
            return 0xC0000090; // EXCEPTION_FLT_INVALID_OPERATION
        }
    default:
        // Signals outside the four handled ones give 0.
        return 0;
    }
}

const char* CrashSignalName(int signal) {
    // SIGABRT gets a name though it is not handled in this file; any other unlisted number gives
    // the generic "signal".
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

} // namespace platform
