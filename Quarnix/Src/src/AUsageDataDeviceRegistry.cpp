/*
 * Keeps the latest properties per device key; Clear, which the destructor also runs, writes a
 * device_remove record with each device's serialized properties to the writer, if there is one,
 * then forgets all devices.
 */
#include <quarnix/AUsageDataDeviceRegistry.h>

#include "UsageDataJson.h"

#include <utility>

AUsageDataDeviceRegistry::AUsageDataDeviceRegistry(AUsageDataWriter* writer) : mWriter(writer) {}

AUsageDataDeviceRegistry::~AUsageDataDeviceRegistry() {
    Clear();
}

void AUsageDataDeviceRegistry::SetDevice(const TString& key, TProperties properties) {
    mDevices[key] = std::move(properties);
}

void AUsageDataDeviceRegistry::Clear() {
    if (mWriter) {
        for (const auto& [key, properties] : mDevices) {
            mWriter->WriteRecord("device_remove " + UsageDataPropertiesJson(properties));
        }
    }
    mDevices.clear();
}
