#pragma once
// The browser's file-system facade as the OS layer meets it: one process-wide object, created on
// first use and never released (its destructor would close databases and log after logging may
// be gone), whose exit clean-up the OS-layer shut-down runs through the exit hook
// (OsLayerHooks.h). This facade opens no database, so its clean-up has nothing to do.

#include <core/TForgetable.h>

class LFileSystem : public TForgetable {
public:
    // Removes the facade's observers and runs the clean-ups of its open databases. May throw
    // TException.
    virtual void CleanupOnExit();
};

// The process-wide facade, created (and its clean-up made the exit hook) by the first call.
LFileSystem* SFileSystem();
