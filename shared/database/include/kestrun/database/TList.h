#pragma once
// The intrusive list of the older database layer: a circular double-linked list whose sentinel is
// the list object itself. The list holds one counted reference to each element, so a listed
// element cannot vanish; an element is in at most one list at a time. No locks: a list and its
// elements belong to one thread at a time.

#include <core/TForgetable.h>

#include <cstdint>

class UList;

class TListable : public TForgetable {
public:
    TListable() = default;
    TListable(const TListable&) = delete;
    TListable& operator=(const TListable&) = delete;
    ~TListable() override;

    // Leaving whatever holds it means leaving its list.
    void OnRelease() override { Unlink(); }

    // Takes the element out of its list (dropping the list's reference, which may destroy it);
    // nothing when it is not listed.
    void Unlink();

    UList* GetList() const { return mList; }
    TListable* GetNext() const { return mNext; }
    TListable* GetPrevious() const { return mPrevious; }

private:
    friend class UList;

    // Out of the list without touching the count of references; false when not listed.
    bool Detach();

    TListable* mNext = nullptr;
    TListable* mPrevious = nullptr;
    UList* mList = nullptr;
};

class UList : public TListable {
public:
    class UConstIterator;

    // Empty: both links point to the list itself.
    UList();
    // Unlinks the elements one by one; each loses the list's reference.
    ~UList() override;

    int32_t Count() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    // Null when empty.
    TListable* First() const { return mCount != 0 ? GetNext() : nullptr; }
    TListable* Last() const { return mCount != 0 ? GetPrevious() : nullptr; }

    // Link the element before or after the iterator's current element (the list itself stands
    // for the end) and take one reference to it. The element must not be listed.
    void InsertBefore(const UConstIterator& position, TListable* element);
    void InsertAfter(const UConstIterator& position, TListable* element);
    void Clear();
    // Moves the iterator to the next element, then unlinks the one it was on.
    void EraseAndAdvance(UConstIterator& position);

private:
    friend class TListable;

    void LinkBetween(TListable* previous, TListable* next, TListable* element);

    int32_t mCount = 0;
};

// A read-only position in a list; at the end its current element is the list itself.
class UList::UConstIterator {
public:
    // At the first element (or the end of an empty list).
    explicit UConstIterator(const UList& list)
        : mList(&list), mCurrent(list.IsEmpty() ? nullptr : list.GetNext()) {}

    bool AtEnd() const { return mCurrent == nullptr; }
    // Null at the end.
    TListable* Get() const { return mCurrent; }
    const UList* GetList() const { return mList; }
    void Advance();

    // Makes `element` the current one; an element of another list ends the program with a fatal
    // error.
    void SetToObject(const TListable* element);

private:
    friend class UList;

    // The list when at the end, as the list links see it.
    TListable* Node() const;

    const UList* mList;
    TListable* mCurrent;
};

// A list whose elements are of type T.
template <class T>
class TList : public UList {
public:
    T* First() const { return static_cast<T*>(UList::First()); }
    T* Last() const { return static_cast<T*>(UList::Last()); }

    // Newest first.
    void InsertFront(T* element) { InsertBefore(UConstIterator(*this), element); }
};
