#pragma once
// Test seam: a function called with the registry at the start of every attempt to build the
// file-type table. Tests count attempts with it, make one fail by throwing, or add a stray row.
// Set it before the first use of the table.

class TFileTypeRegistry;

using TFileTypeBuildHook = void (*)(TFileTypeRegistry& registry);

void SSetFileTypeBuildHook(TFileTypeBuildHook hook) noexcept;
