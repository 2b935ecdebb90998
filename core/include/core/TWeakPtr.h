/*
 * TWeakPtrBase adds a null test and a protected retarget to TForgetable::TWeakReference, and
 * TWeakPtr<T> turns T pointers into TForgetable pointers and back. When T derives from TForgetable
 * the conversions are static; otherwise T is an interface and both directions go through
 * dynamic_cast.
 */
#pragma once
// Weak pointers: read null once their object has forgotten.

#include <core/TForgetable.h>
#include <core/TPtr.h>

#include <type_traits>

class TWeakPtrBase : public TForgetable::TWeakReference {
public:
    TWeakPtrBase() = default;
    explicit TWeakPtrBase(TForgetable* target) : TWeakReference(target) {}

    explicit operator bool() const { return Target() != nullptr; }

protected:
    void Reset(TForgetable* target) { Retarget(target); }
};

// T is a counted class or an interface that a counted class implements.
template <class T>
class TWeakPtr : public TWeakPtrBase {
public:
    TWeakPtr() = default;
    TWeakPtr(T* object) : TWeakPtrBase(ToForgetable(object)) {}
    TWeakPtr(const TPtr<T>& object) : TWeakPtr(object.Get()) {}

    TWeakPtr& operator=(T* object) {
        Reset(ToForgetable(object));
        return *this;
    }
    TWeakPtr& operator=(const TPtr<T>& object) { return *this = object.Get(); }

    T* Get() const { return FromForgetable(Target()); }
    T* operator->() const { return Get(); }

private:
    static TForgetable* ToForgetable(T* object) {
        if constexpr (std::is_base_of_v<TForgetable, T>) {
            return object;
        } else {
            // For an object whose class does not derive from TForgetable, dynamic_cast yields
            // null, so the weak pointer starts out null.
            return dynamic_cast<TForgetable*>(object);
        }
    }
    static T* FromForgetable(TForgetable* object) {
        if constexpr (std::is_base_of_v<TForgetable, T>) {
            return static_cast<T*>(object);
        } else {
            // Casts across from the TForgetable base to the interface T of the same object.
            return dynamic_cast<T*>(object);
        }
    }
};
