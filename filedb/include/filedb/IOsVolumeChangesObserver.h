#pragma once
// The receiver of a volume source's events: a disk volume came or went. Which event is which
// kind is the source's business.

#include <kestrun/filesystem/Path.h>

class IOsVolumeChangesObserver {
public:
    virtual void OnVolumeChangeOfFirstKind(const kestrun::filesystem::path& volume) = 0;
    virtual void OnVolumeChangeOfSecondKind(const kestrun::filesystem::path& volume) = 0;

protected:
    ~IOsVolumeChangesObserver() = default;
};
