#pragma once
// Owns one reference to an interface (see ComInterface.h) and releases it.

#include <kestrun/system/win/ComInterface.h>

#include <kestrun/assert.h>

#include <utility>

namespace kestrun::system::win {

template <typename T>
class COMPtr {
public:
    COMPtr() = default;
    // Adopts a reference that the caller owned.
    explicit COMPtr(T* adopted) noexcept : mpObject(adopted) {}
    COMPtr(COMPtr&& other) noexcept : mpObject(std::exchange(other.mpObject, nullptr)) {}
    COMPtr& operator=(COMPtr&& other) noexcept {
        if (this != &other) {
            Release();
            mpObject = std::exchange(other.mpObject, nullptr);
        }
        return *this;
    }
    COMPtr(const COMPtr&) = delete;
    COMPtr& operator=(const COMPtr&) = delete;
    ~COMPtr() { Release(); }

    void Release() noexcept {
        if (mpObject != nullptr) {
            T* object = std::exchange(mpObject, nullptr);
            object->Release();
        }
    }

    T* Get() const noexcept { return mpObject; }
    T* operator->() const noexcept { return mpObject; }
    explicit operator bool() const noexcept { return mpObject != nullptr; }

    // Out-parameter that replaces whatever is held.
    T** ReleaseAndGetAddressOf() noexcept {
        Release();
        return &mpObject;
    }
    // Out-parameter of an empty holder; a held pointer would leak, so that is a programming
    // error.
    T** GetAddressOf() {
        KESTRUN_ASSERT(!mpObject);
        return &mpObject;
    }

    // Asks the held object for U into the empty holder `other`; an empty holder answers
    // kPointerError. Should the call throw, `other` is released.
    template <typename U>
    HResult QueryInterface(COMPtr<U>& other) const {
        if (mpObject == nullptr) {
            return kPointerError;
        }
        try {
            return mpObject->QueryInterface(U::kIid,
                                            reinterpret_cast<void**>(other.GetAddressOf()));
        } catch (...) {
            other.Release();
            throw;
        }
    }

private:
    T* mpObject = nullptr;
};

} // namespace kestrun::system::win
