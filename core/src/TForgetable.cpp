/*
 * Manages TForgetable objects through a reference count and a circular doubly linked ring of
 * TWeakReference nodes that point at them. The object's mWeakHead marks one node of the ring, and
 * Link, Unlink and TakePlaceOf keep it on a ring member as nodes join, leave or move. Forget,
 * Release and the destructor all empty the ring and call Clear on each node, so no node is left
 * linked to a freed object.
 */
#include <core/TForgetable.h>

TForgetable::~TForgetable() {
    // Normally Forget has run already; an object destroyed without it (a member or a local) must
    // not leave weak references pointing at freed memory.
    ClearWeakReferences();
}

void TForgetable::ForgetAndDelete() {
    Forget();
    delete this;
}

void TForgetable::Forget() {
    ClearWeakReferences();
}

void TForgetable::Release() const {
    // Tested against the old value: the object goes when the last reference does.
    if (mReferenceCount-- == 1) {
        auto* self = const_cast<TForgetable*>(this);
        self->Forget();
        delete self;
    }
}

// Each pass detaches the node after the head, or the head itself once it is alone, and calls Clear
// on it. The loop runs while mWeakHead is set.
void TForgetable::ClearWeakReferences() {
    while (mWeakHead) {
        TWeakReference* head = mWeakHead;
        TWeakReference* node = head->mNext;
        if (node == head) {
            mWeakHead = nullptr;
        } else {
            node->mPrevious->mNext = node->mNext;
            node->mNext->mPrevious = node->mPrevious;
        }
        node->mNext = nullptr;
        node->mPrevious = nullptr;
        node->Clear();
    }
}

// Unlinks this from its current ring before taking over other's place in its ring.
TForgetable::TWeakReference&
TForgetable::TWeakReference::operator=(TWeakReference&& other) noexcept {
    if (this != &other) {
        Unlink();
        mTarget = nullptr;
        TakePlaceOf(other);
    }
    return *this;
}

void TForgetable::TWeakReference::Retarget(TForgetable* target) {
    if (target == mTarget) {
        return;
    }
    Unlink();
    mTarget = nullptr;
    Link(target);
}

// Inserts this after the current head and makes it the new head. A first node forms a ring of one
// that points to itself. A null target just leaves the reference empty.
void TForgetable::TWeakReference::Link(TForgetable* target) {
    mTarget = target;
    if (!target) {
        return;
    }
    TWeakReference* head = target->mWeakHead;
    if (!head) {
        mNext = this;
        mPrevious = this;
    } else {
        mNext = head->mNext;
        mPrevious = head;
        head->mNext->mPrevious = this;
        head->mNext = this;
    }
    target->mWeakHead = this;
}

// If this node was the head, the head moves to its predecessor so that it still marks a member of
// the ring.
void TForgetable::TWeakReference::Unlink() {
    if (mTarget && mNext) {
        if (mNext == this) {
            mTarget->mWeakHead = nullptr;
        } else {
            mPrevious->mNext = mNext;
            mNext->mPrevious = mPrevious;
            if (mTarget->mWeakHead == this) {
                mTarget->mWeakHead = mPrevious;
            }
        }
    }
    mNext = nullptr;
    mPrevious = nullptr;
}

// Moves other's place in the ring to this by rewiring both neighbours and, if needed, the head.
// other is left unlinked and empty.
void TForgetable::TWeakReference::TakePlaceOf(TWeakReference& other) {
    mTarget = other.mTarget;
    if (other.mTarget && other.mNext) {
        if (other.mNext == &other) {
            mNext = this;
            mPrevious = this;
        } else {
            mNext = other.mNext;
            mPrevious = other.mPrevious;
            mNext->mPrevious = this;
            mPrevious->mNext = this;
        }
        if (mTarget->mWeakHead == &other) {
            mTarget->mWeakHead = this;
        }
    }
    other.mNext = nullptr;
    other.mPrevious = nullptr;
    other.mTarget = nullptr;
}
