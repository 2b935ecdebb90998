#pragma once
// Watches one registry key for changes of its own values (not of its sub-keys). It reports only
// through its event, which its owner polls; it calls nobody.

#include <system/RegistryTree.h>
#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <core/TString.h>

class TRegistryKeyObserver : public TForgetable {
public:
    // Opens `subKey` below `root`, creates the event and arms it. Null when the key cannot be
    // opened or the event cannot be created; nothing stays open then.
    static TPtr<TRegistryKeyObserver> Create(HKEY root, const TString& subKey);

    // Closes the event, then the key; failures are logged.
    ~TRegistryKeyObserver() override;

    // Registers for the next change; a failure is logged as an error "Error registering
    // notifier".
    void Arm();
    // Whether a change was reported since the last Rearm; never waits.
    bool HasChanged();
    // After a change: clears the event and registers again. Without a change, does nothing.
    void Rearm();

private:
    TRegistryKeyObserver(HKEY key, HANDLE event) : mKey(key), mEvent(event) {}

    HKEY mKey;
    HANDLE mEvent;
};
