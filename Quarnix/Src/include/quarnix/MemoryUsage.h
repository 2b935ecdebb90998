#pragma once
// The process's memory figures and the "MemoryUsage: " log line.

#include <cstdint>

// used virtual: the address space the process has mapped; working set: its resident pages;
// private bytes: its committed private memory. Nothing is logged.
void GetMemoryUsage(uint64_t& workingSet, uint64_t& usedVirtual, uint64_t& privateBytes);
// The machine's physical memory and the address space a process may use.
void GetMemoryTotals(uint64_t& totalPhysical, uint64_t& totalVirtual);

// "MemoryUsage: V: <used virtual>, R: <working set>, P: <private bytes>" (info,
// "uncond-default"), then remembers the working set and used virtual memory as the last logged.
void LogMemoryUsage();
void LogMemoryUsageNow();

// More than 10 % above or below `last`.
bool MemoryUsageChanged(uint64_t current, uint64_t last);

// The figures of the last line LogMemoryUsage wrote; 0 before the first.
uint64_t LastLoggedWorkingSet();
uint64_t LastLoggedUsedVirtual();
