/*
 * Reads process and system memory figures from the platform layer and logs the process figures as
 * byte sizes. The working set and virtual size last logged are kept in globals, so callers can
 * compare new readings against them. MemoryUsageChanged does that comparison with a band of plus
 * or minus 10 %.
 */
#include <quarnix/MemoryUsage.h>

#include <core/StringHelper.h>
#include <core/TString.h>
#include <kestrun/logging/LogFunction.h>
#include <platform/ProcessMemory.h>
#include <platform/SystemFacts.h>

namespace {

// These are set only by LogMemoryUsage and stay 0 until it first runs.
uint64_t gLastWorkingSet = 0;
uint64_t gLastUsedVirtual = 0;

} // namespace

void GetMemoryUsage(uint64_t& workingSet, uint64_t& usedVirtual, uint64_t& privateBytes) {
    const platform::ProcessMemory memory = platform::QueryProcessMemory();
    workingSet = memory.residentBytes;
    usedVirtual = memory.addressSpaceBytes;
    privateBytes = memory.privateBytes;
}

void GetMemoryTotals(uint64_t& totalPhysical, uint64_t& totalVirtual) {
    const platform::MemoryTotals totals = platform::ReadMemoryTotals();
    totalPhysical = totals.physicalBytes;
    totalVirtual = totals.addressSpaceBytes;
}

void LogMemoryUsage() {
    uint64_t workingSet = 0;
    uint64_t usedVirtual = 0;
    uint64_t privateBytes = 0;
    GetMemoryUsage(workingSet, usedVirtual, privateBytes);
    {
        kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
        line << "MemoryUsage: V: " << ByteSizeText(usedVirtual).View()
             << ", R: " << ByteSizeText(workingSet).View()
             << ", P: " << ByteSizeText(privateBytes).View();
    }
    gLastWorkingSet = workingSet;
    gLastUsedVirtual = usedVirtual;
}

void LogMemoryUsageNow() {
    LogMemoryUsage();
}

bool MemoryUsageChanged(uint64_t current, uint64_t last) {
    const double now = static_cast<double>(current);
    const double before = static_cast<double>(last);
    // Example: with a last value of 1000, readings of 1101 or 899 count as changed and 1050 does
    // not. A last value of 0 makes any nonzero reading count as changed.
    return now > before * 1.1 || now < before * 0.9;
}

uint64_t LastLoggedWorkingSet() {
    return gLastWorkingSet;
}

uint64_t LastLoggedUsedVirtual() {
    return gLastUsedVirtual;
}
