#pragma once
// Root of the object model: allocated from the pools or the heap, destroyed virtually.

#include <core/Memory.h>

class AObject : public AAllocatable {
public:
    AObject() = default;
    AObject(const AObject&) = default;
    AObject& operator=(const AObject&) = default;
    virtual ~AObject() = default;

    // Destroys and frees the object through its virtual destructor.
    virtual void Delete() { delete this; }
};
