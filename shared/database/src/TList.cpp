/*
 * Implements an intrusive, circular, doubly linked list in which UList is itself a TListable and
 * serves as the sentinel between the last and first elements. Linking an element takes a reference
 * on it, and Unlink gives that reference back. Detach only splices the element out and keeps
 * mCount in step. Iterators hold nullptr for the end position, which Node maps to the sentinel, so
 * inserting before the end appends.
 */
#include <kestrun/database/TList.h>

#include <core/TString.h>
#include <diagnostics/FatalError.h>
#include <kestrun/assert.h>

TListable::~TListable() {
    // Only an element deleted outright is still listed here; its list must not keep it.
    Detach();
}

// Returns false for an element that is in no list, so a second call changes nothing. The
// neighbours are joined before the element's own pointers are cleared.
bool TListable::Detach() {
    UList* list = mList;
    if (list == nullptr) {
        return false;
    }
    --list->mCount;
    mPrevious->mNext = mNext;
    mNext->mPrevious = mPrevious;
    mNext = nullptr;
    mPrevious = nullptr;
    mList = nullptr;
    return true;
}

// The element is released only when Detach really removed it, so unlinking an element that is not
// listed drops no reference that linking never took.
void TListable::Unlink() {
    if (Detach()) {
        Release();
    }
}

UList::UList() {
    // An empty list's sentinel points at itself both ways, so the first element's previous and the
    // last element's next are the list.
    LinkBetween(this, this, nullptr);
}

UList::~UList() {
    Clear();
}

// For example, inserting into an empty list passes the list as both previous and next; the element
// then becomes first and last, and mCount goes from 0 to 1.
void UList::LinkBetween(TListable* previous, TListable* next, TListable* element) {
    if (element == nullptr) {
        // The sentinel of an empty list.
        TListable::mNext = this;
        TListable::mPrevious = this;
        return;
    }
    element->AddReference();
    element->mPrevious = previous;
    element->mNext = next;
    element->mList = this;
    previous->mNext = element;
    next->mPrevious = element;
    ++mCount;
}

void UList::InsertBefore(const UConstIterator& position, TListable* element) {
    KESTRUN_ASSERT(position.GetList() == this && element->GetList() == nullptr);
    // At the end position Node gives the list itself, whose mPrevious is the last element, so the
    // new element is appended.
    TListable* next = position.Node();
    LinkBetween(next->mPrevious, next, element);
}

void UList::InsertAfter(const UConstIterator& position, TListable* element) {
    KESTRUN_ASSERT(position.GetList() == this && element->GetList() == nullptr);
    TListable* previous = position.Node();
    LinkBetween(previous, previous->mNext, element);
}

void UList::Clear() {
    while (mCount != 0) {
        // Each Unlink lowers mCount through Detach, so the loop stops once every element has been
        // taken off.
        TListable::mNext->Unlink();
    }
}

void UList::EraseAndAdvance(UConstIterator& position) {
    TListable* element = position.Get();
    // The iterator moves on before the unlink because Detach clears the element's mNext.
    position.Advance();
    if (element != nullptr) {
        element->Unlink();
    }
}

TListable* UList::UConstIterator::Node() const {
    // A null mCurrent means the end; the sentinel stands in as the node there.
    return mCurrent != nullptr ? mCurrent : const_cast<UList*>(mList);
}

void UList::UConstIterator::Advance() {
    if (mCurrent == nullptr) {
        return;
    }
    TListable* next = mCurrent->GetNext();
    // Reaching the sentinel turns the iterator into the end position instead of pointing at the
    // list.
    mCurrent = next == mList ? nullptr : next;
}

void UList::UConstIterator::SetToObject(const TListable* element) {
    if (element == nullptr) {
        mCurrent = nullptr;
        return;
    }
    if (element->GetList() != mList) {
        FatalErrorDialog(TString("UConstIterator::SetToObject"));
    }
    mCurrent = const_cast<TListable*>(element);
}
