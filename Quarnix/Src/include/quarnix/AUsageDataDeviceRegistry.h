#pragma once
// Devices whose properties are reported to the usage data when they go away.

#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <core/TString.h>
#include <quarnix/AUsageDataWriter.h>

#include <map>

class AUsageDataDeviceRegistry : public TForgetable {
public:
    using TProperties = std::map<TString, TString>;

    // `writer` may be null: the devices are then dropped without a record.
    explicit AUsageDataDeviceRegistry(AUsageDataWriter* writer);
    // Clears the registry.
    ~AUsageDataDeviceRegistry() override;

    AUsageDataDeviceRegistry(const AUsageDataDeviceRegistry&) = delete;
    AUsageDataDeviceRegistry& operator=(const AUsageDataDeviceRegistry&) = delete;

    // Replaces the properties of a device already present.
    void SetDevice(const TString& key, TProperties properties);
    // Writes "device_remove" and the JSON object of its properties for each device in key
    // order, then forgets them all.
    void Clear();

private:
    TPtr<AUsageDataWriter> mWriter;
    std::map<TString, TProperties> mDevices;
};
