/*
 * Watches one registry key for value changes. Create opens the key and an event, hands both to an
 * observer and arms the notification. HasChanged polls the event; Rearm clears a signalled event
 * and registers again. The observer owns both handles and closes them on destruction.
 */
#include <system/TRegistryKeyObserver.h>

#include <core/TFunctionGuard.h>
#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/LogFunction.h>
#include <system/Registry.h>

TPtr<TRegistryKeyObserver> TRegistryKeyObserver::Create(HKEY root, const TString& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey.View(), KEY_NOTIFY, &key)) {
        return nullptr;
    }
    // Closes the key on any early return. Nulling key after the observer takes it disarms this
    // guard.
    TFunctionGuard keyGuard([&key] {
        if (key != nullptr) {
            CloseRegistryKey(key);
        }
    });
    HANDLE event = nullptr;
    if (CreateRegistryEvent(&event)) {
        return nullptr;
    }
    TPtr<TRegistryKeyObserver> observer(new TRegistryKeyObserver(key, event));
    key = nullptr; // owned by the observer now
    // A failed registration is only logged, so Create still returns an observer.
    observer->Arm();
    return observer;
}

TRegistryKeyObserver::~TRegistryKeyObserver() {
    CloseEventHandle(mEvent);
    CloseRegistryKey(mKey);
}

void TRegistryKeyObserver::Arm() {
    if (RegNotifyChangeKeyValue(mKey, mEvent)) {
        using namespace kestrun::logging;
        KESTRUN_LOG_DEFAULT(LogLevel::error) << "Error registering notifier";
    }
}

bool TRegistryKeyObserver::HasChanged() {
    return IsRegistryEventSignalled(mEvent);
}

void TRegistryKeyObserver::Rearm() {
    if (IsRegistryEventSignalled(mEvent)) {
        ResetRegistryEvent(mEvent);
        Arm();
    }
}
