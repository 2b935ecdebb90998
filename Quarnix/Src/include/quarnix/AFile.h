#pragma once
// A file on the local filesystem, and the texts with which file devices report failures.
// Failures are TException of the group "AFile" with the device's path text as argument $1.

#include <core/TLocalizedText.h>
#include <core/TPtr.h>
#include <quarnix/AAbstractFileDevice.h>

#include <cstdint>

class AFile : public AAbstractFileDevice {
public:
    // A strong pointer to a file device gives it OnRelease before dropping its reference.
    static constexpr bool KPtrCallsOnRelease = true;

    // The value of PlatformHook2's last argument.
    struct TPlatformValue {
        uint64_t low = 0;
        uint64_t high = 0;
    };

    // A new local file device (LFile), closed, with no path.
    static TPtr<AFile> Create();

    // Size of the named file on disk; works on a closed device.
    virtual int64_t FileSize() = 0;
    // The end of the file at the current position.
    virtual void Truncate() = 0;
    // Stream buffer of the next Open in bytes; 0 or less means unbuffered.
    virtual void SetBufferSize(int32_t bytes) = 0;
    virtual void PlatformHook1(void* first, void* second, void* third, int32_t value) = 0;
    virtual void PlatformHook2(void* first, void* second, void* third, TPlatformValue value) = 0;
    // Locks the one byte at the current position without waiting. Never throws.
    virtual bool TryLock() = 0;
    virtual void ReleaseLock() = 0;
    // Whether the file can be opened for appending (which creates a missing file).
    virtual bool CanAppend() = 0;
    // The descriptor of the open file, -1 when closed.
    virtual int FileDescriptor() const = 0;
    // Something wrote to the open file past the device (through FileDescriptor) and failed: a
    // safe write under way must then not be committed.
    virtual void MarkWriteFailed() = 0;

    static TLocalizedText sErrorCantOpen;
    static TLocalizedText sErrorFileIsReadOnly;
    static TLocalizedText sErrorClose;
    static TLocalizedText sErrorRead;
    static TLocalizedText sErrorEOF;
    static TLocalizedText sErrorWrite;
    static TLocalizedText sErrorSeek;
    static TLocalizedText sErrorFilePathTooLong;
    static TLocalizedText sErrorCompression;
    static TLocalizedText sErrorCheckSum;
    static TLocalizedText sErrorFileTooLarge;
};

// Replaces the device that `file` holds by a new one from AFile::Create.
void CreateFile(TPtr<AFile>& file);
