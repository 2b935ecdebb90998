#pragma once
// A source of the operating system's volume events (a disk came or went), which the embedding
// application may give the facade. The facade registers its change notifications with it, so that
// the observers hear of volumes. This system holds no implementation.

#include <filedb/IOsVolumeChangesObserver.h>

#include <core/TInterfacePtr.h>

class IOsVolumeChangesSource {
public:
    // Registers the receiver of the source's events; the source keeps the reference it needs.
    virtual void
    RegisterVolumeChangesObserver(TInterfacePtr<IOsVolumeChangesObserver>& observer) = 0;

protected:
    ~IOsVolumeChangesSource() = default;
};
