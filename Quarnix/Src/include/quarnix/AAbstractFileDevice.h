#pragma once
// A stream device that is a named file.

#include <quarnix/AStreamDevice.h>

#include <cstdint>

class AAbstractFileDevice : public AStreamDevice {
public:
    bool IsStorageDevice() const override { return true; }
    int64_t Size() override = 0;
    void Flush() override = 0;

    virtual void SetPath(const kestrun::filesystem::path& path) = 0;
    // The flag is carried for callers that pass it; no device reads it.
    virtual void SetFileType(int32_t fileType, bool adjustExtension) = 0;
    virtual int32_t GetFileType() const = 0;
    virtual bool Exists() const = 0;
    // Seconds since 1970-01-01 UTC.
    virtual int64_t GetModificationTime(bool noThrow, bool flushFirst) = 0;
    virtual void SetModificationTime(int64_t seconds) = 0;
};
