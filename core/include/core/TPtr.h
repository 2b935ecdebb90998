/*
 * TPtr keeps one strong reference to a TForgetable-derived object. Construction from a raw or
 * copied pointer calls AddReference, and every way of letting go of the held object goes through
 * ReleaseObject, whose Release deletes the object when its last reference drops. Moves hand the
 * pointer over without touching the count. For a class that opts in through KPtrCallsOnRelease,
 * OnRelease runs before each such Release.
 */
#pragma once
// Strong pointer to a counted object.

#include <core/TForgetable.h>

#include <cstddef>
#include <type_traits>

// A class whose strong pointers call OnRelease before dropping their reference (the file device)
// declares `static constexpr bool KPtrCallsOnRelease = true;`.
template <class T>
inline constexpr bool KPtrCallsOnRelease = requires {
    requires T::KPtrCallsOnRelease;
};

template <class T>
class TPtr {
public:
    TPtr() noexcept = default;
    TPtr(std::nullptr_t) noexcept {}
    TPtr(T* object) : mObject(object) {
        if (object) {
            object->AddReference();
        }
    }
    // Delegates to the raw-pointer constructor, so a copy adds one reference and a null source
    // stays null.
    TPtr(const TPtr& other) : TPtr(other.mObject) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> TPtr(const TPtr<U>& other) : TPtr(other.Get()) {}
    // The count stays as it is: the one reference moves here and the source is left null.
    TPtr(TPtr&& other) noexcept : mObject(other.mObject) { other.mObject = nullptr; }
    template <class U>
    requires std::is_convertible_v<U*, T*> TPtr(TPtr<U>&& other)
    noexcept : mObject(other.mObject) { other.mObject = nullptr; }
    ~TPtr() { ReleaseObject(mObject); }

    // The new object is counted before the old one is released, so assigning an object to a
    // pointer that already holds it keeps the object alive.
    TPtr& operator=(T* object) {
        if (object) {
            object->AddReference();
        }
        T* old = mObject;
        mObject = object;
        ReleaseObject(old);
        return *this;
    }
    TPtr& operator=(const TPtr& other) { return *this = other.mObject; }
    template <class U>
    requires std::is_convertible_v<U*, T*> TPtr& operator=(const TPtr<U>& other) {
        return *this = other.Get();
    }
    TPtr& operator=(TPtr&& other) noexcept {
        // On self-move the steps below would empty this pointer and release its object, so they
        // are skipped.
        if (this != &other) {
            T* old = mObject;
            mObject = other.mObject;
            other.mObject = nullptr;
            ReleaseObject(old);
        }
        return *this;
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> TPtr& operator=(TPtr<U>&& other) noexcept {
        T* old = mObject;
        mObject = other.mObject;
        other.mObject = nullptr;
        ReleaseObject(old);
        return *this;
    }
    TPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    void Reset() {
        // The member is cleared before the release, so this pointer is already empty while
        // OnRelease and Release run.
        T* old = mObject;
        mObject = nullptr;
        ReleaseObject(old);
    }

    T* Get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    template <class U>
    bool operator==(const TPtr<U>& other) const {
        return mObject == other.Get();
    }
    bool operator==(const T* object) const { return mObject == object; }
    bool operator==(std::nullptr_t) const { return mObject == nullptr; }

private:
    template <class U>
    friend class TPtr;

    static void ReleaseObject(T* object) {
        if (!object) {
            return;
        }
        // OnRelease precedes every drop of a strong pointer, whatever the count, not only the last
        // one.
        if constexpr (KPtrCallsOnRelease<T>) {
            object->OnRelease();
        }
        object->Release();
    }

    T* mObject = nullptr;
};
