#pragma once
// A counted reference to one interface of a counted object: the object pointer carries the count,
// the interface pointer the calls. Both move together.

#include <core/TForgetable.h>
#include <core/TPtr.h>

#include <cstddef>
#include <type_traits>
#include <utility>

template <class I>
class TInterfacePtr {
public:
    TInterfacePtr() noexcept = default;
    TInterfacePtr(std::nullptr_t) noexcept {}
    template <class T>
    requires(std::is_base_of_v<TForgetable, T>&& std::is_convertible_v<T*, I*>)
        TInterfacePtr(T* object)
        : mObject(object), mInterface(object) {}
    template <class T>
    requires(std::is_base_of_v<TForgetable, T>&& std::is_convertible_v<T*, I*>)
        TInterfacePtr(const TPtr<T>& object)
        : TInterfacePtr(object.Get()) {}

    TInterfacePtr(const TInterfacePtr&) = default;
    TInterfacePtr(TInterfacePtr&& other) noexcept
        : mObject(std::move(other.mObject)), mInterface(std::exchange(other.mInterface, nullptr)) {}
    TInterfacePtr& operator=(const TInterfacePtr& other) {
        // Count the new object before the old one goes.
        TPtr<TForgetable> object = other.mObject;
        I* face = other.mInterface;
        mObject = std::move(object);
        mInterface = face;
        return *this;
    }
    TInterfacePtr& operator=(TInterfacePtr&& other) noexcept {
        if (this != &other) {
            mInterface = std::exchange(other.mInterface, nullptr);
            mObject = std::move(other.mObject);
        }
        return *this;
    }

    I* Get() const { return mInterface; }
    I* operator->() const { return mInterface; }
    TForgetable* Object() const { return mObject.Get(); }
    explicit operator bool() const { return mInterface != nullptr; }

private:
    TPtr<TForgetable> mObject;
    I* mInterface = nullptr;
};
