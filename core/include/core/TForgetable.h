#pragma once
// The reference-counted root object with weak references. Counts and weak lists are plain data:
// an object and its pointers are used by one thread at a time.

#include <core/AObject.h>

#include <cstdint>

class TForgetable : public AObject {
public:
    class TWeakReference;

    TForgetable() = default;
    // A copy is a new object: nobody refers to it yet.
    TForgetable(const TForgetable&) noexcept : AObject() {}
    TForgetable& operator=(const TForgetable&) noexcept { return *this; }
    ~TForgetable() override;

    // Deleting an object through AObject also clears its weak references.
    void Delete() override { ForgetAndDelete(); }

    // Forget, then destroy and free, whatever the count.
    virtual void ForgetAndDelete();
    // How an object leaves the container that holds it; nothing here.
    virtual void OnRelease() {}
    // Clears every weak reference to the object. Overrides first give up what they own, then call
    // this.
    virtual void Forget();

    void AddReference() const { ++mReferenceCount; }
    // Drops one strong reference; the last one forgets the object and deletes it.
    void Release() const;
    int32_t ReferenceCount() const { return mReferenceCount; }

private:
    friend class TWeakReference;

    void ClearWeakReferences();

    mutable int32_t mReferenceCount = 0;
    TWeakReference* mWeakHead = nullptr; // the most recently linked node of a circular list
};

// A node of an object's weak list. Lives only inside other objects or on the stack.
class TForgetable::TWeakReference : public TNonAllocatable {
public:
    TWeakReference() = default;
    explicit TWeakReference(TForgetable* target) { Link(target); }
    TWeakReference(const TWeakReference& other) { Link(other.mTarget); }
    // Takes over the source's place in the list; the source is left empty.
    TWeakReference(TWeakReference&& other) noexcept { TakePlaceOf(other); }
    TWeakReference& operator=(const TWeakReference& other) {
        Retarget(other.mTarget);
        return *this;
    }
    TWeakReference& operator=(TWeakReference&& other) noexcept;
    virtual ~TWeakReference() { Unlink(); }

    // Called when the target forgets; the links are already cleared.
    virtual void Clear() { mTarget = nullptr; }

    TForgetable* Target() const { return mTarget; }

protected:
    // Re-linking to the current target changes nothing.
    void Retarget(TForgetable* target);

private:
    friend class TForgetable;

    void Link(TForgetable* target);
    void Unlink();
    void TakePlaceOf(TWeakReference& other);

    TWeakReference* mNext = nullptr;
    TWeakReference* mPrevious = nullptr;
    TForgetable* mTarget = nullptr;
};
