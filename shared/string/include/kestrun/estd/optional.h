/*
 * Stores T in a union beside an engaged flag, building it with placement new and destroying it by
 * hand, so the flag alone says whether the storage holds a live object. Copy, move and swap each
 * handle the combinations of engaged and empty on the two sides. value() checks the flag, while *
 * and -> do not. Comparisons treat two empty optionals as equal, and an empty optional as unequal
 * to any value.
 */
#pragma once
// An optional value: the value first, then the engaged flag. Reading an empty optional throws
// kestrun::estd::bad_optional_access.

#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kestrun::estd {

class bad_optional_access : public std::exception {
public:
    bad_optional_access() noexcept = default;
    ~bad_optional_access() override = default;
    const char* what() const noexcept override { return "bad_optional_access"; }
};

struct nullopt_t {
    struct tag {};
    // The explicit constructor that takes a tag keeps {} from forming a nullopt_t, so opt = {} is
    // not read as opt = nullopt.
    explicit constexpr nullopt_t(tag) {}
};
inline constexpr nullopt_t nullopt{nullopt_t::tag{}};

using std::in_place;
using std::in_place_t;

template <typename T>
class optional {
    static_assert(!std::is_reference_v<T> && !std::is_array_v<T>,
                  "optional holds objects, not references or arrays");

public:
    using value_type = T;

    // The union member is left unconstructed here; mEngaged starts false from its initializer.
    optional() noexcept {}
    optional(nullopt_t) noexcept {}

    optional(const optional& other) requires std::is_copy_constructible_v<T> {
        if (other.mEngaged) {
            construct(other.mValue);
        }
    }

    optional(optional&& other) noexcept(
        std::is_nothrow_move_constructible_v<T>) requires std::is_move_constructible_v<T> {
        if (other.mEngaged) {
            construct(std::move(other.mValue));
        }
    }

    template <typename... Args>
    requires std::is_constructible_v<T, Args...>
    explicit optional(in_place_t, Args&&... args) { construct(std::forward<Args>(args)...); }

    // Excluding optional, in_place_t and nullopt_t leaves those arguments to their own
    // constructors. The constructor is explicit exactly when U does not convert implicitly to T.
    template <typename U = T>
    requires(
        std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, optional> &&
        !std::is_same_v<std::remove_cvref_t<U>, in_place_t> &&
        !std::is_same_v<std::remove_cvref_t<U>, nullopt_t>) explicit(!std::is_convertible_v<U&&, T>)
        optional(U&& value) {
        construct(std::forward<U>(value));
    }

    ~optional() { reset(); }

    optional& operator=(nullopt_t) noexcept {
        reset();
        return *this;
    }

    optional& operator=(const optional& other) requires(
        std::is_copy_constructible_v<T>&& std::is_copy_assignable_v<T>) {
        // Self-assignment is skipped, so the value is never assigned onto itself.
        if (this != &other) {
            assign_from(other);
        }
        return *this;
    }

    optional& operator=(optional&& other) noexcept(
        std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_assignable_v<
            T>) requires(std::is_move_constructible_v<T>&& std::is_move_assignable_v<T>) {
        if (this != &other) {
            assign_from(std::move(other));
        }
        return *this;
    }

    template <typename U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, optional> &&
             !std::is_same_v<std::remove_cvref_t<U>, nullopt_t> && std::is_constructible_v<T, U> &&
             std::is_assignable_v<T&, U>) optional&
    operator=(U&& value) {
        // When engaged, the existing object is assigned into rather than destroyed and rebuilt.
        if (mEngaged) {
            mValue = std::forward<U>(value);
        } else {
            construct(std::forward<U>(value));
        }
        return *this;
    }

    template <typename... Args>
    T& emplace(Args&&... args) {
        // The old value is destroyed first. If the new construction then throws, the optional is
        // left empty, because construct sets the flag only afterwards.
        reset();
        construct(std::forward<Args>(args)...);
        return mValue;
    }

    void reset() noexcept {
        if (mEngaged) {
            // The destructor is called explicitly because the union never destroys its member on
            // its own.
            mValue.~T();
            mEngaged = false;
        }
    }

    void swap(optional& other) noexcept(
        std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_swappable_v<T>) {
        // Only when both sides are engaged are the values swapped. Otherwise, the engaged side's
        // value is moved across and its old storage is destroyed.
        if (mEngaged && other.mEngaged) {
            using std::swap;
            swap(mValue, other.mValue);
        } else if (mEngaged) {
            other.construct(std::move(mValue));
            reset();
        } else if (other.mEngaged) {
            construct(std::move(other.mValue));
            other.reset();
        }
    }

    bool has_value() const noexcept { return mEngaged; }
    explicit operator bool() const noexcept { return mEngaged; }

    T& value() & {
        check();
        return mValue;
    }
    const T& value() const& {
        check();
        return mValue;
    }
    T&& value() && {
        check();
        return std::move(mValue);
    }
    const T&& value() const&& {
        check();
        return std::move(mValue);
    }

    // Unchecked access, as with a pointer.
    T& operator*() & noexcept { return mValue; }
    const T& operator*() const& noexcept { return mValue; }
    T&& operator*() && noexcept { return std::move(mValue); }
    T* operator->() noexcept { return std::addressof(mValue); }
    const T* operator->() const noexcept { return std::addressof(mValue); }

    template <typename U>
    T value_or(U&& fallback) const& {
        // Only one branch of the conditional runs, so the fallback is converted to T only when the
        // optional is empty.
        return mEngaged ? mValue : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    T value_or(U&& fallback) && {
        return mEngaged ? std::move(mValue) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    // The flag is set only after T's constructor returns, so a throwing constructor leaves the
    // optional empty.
    template <typename... Args>
    void construct(Args&&... args) {
        ::new (static_cast<void*>(std::addressof(mValue))) T(std::forward<Args>(args)...);
        mEngaged = true;
    }

    template <typename Other>
    void assign_from(Other&& other) {
        if (mEngaged && other.mEngaged) {
            // std::forward<Other>(other).mValue is an rvalue when other was passed by move. The
            // move assignment therefore moves the value, and the copy assignment copies it.
            mValue = std::forward<Other>(other).mValue;
        } else if (other.mEngaged) {
            construct(std::forward<Other>(other).mValue);
        } else {
            reset();
        }
    }

    void check() const {
        if (!mEngaged) {
            throw bad_optional_access();
        }
    }

    // An anonymous union keeps T's constructor and destructor from running automatically;
    // construct and reset run them instead.
    union {
        T mValue;
    };
    bool mEngaged = false;
};

// This deduction guide makes optional x{5} an optional<int>.
template <typename T>
optional(T) -> optional<T>;

template <typename T>
optional<std::decay_t<T>> make_optional(T&& value) {
    return optional<std::decay_t<T>>(std::forward<T>(value));
}

template <typename T, typename... Args>
optional<T> make_optional(Args&&... args) {
    return optional<T>(in_place, std::forward<Args>(args)...);
}

template <typename T, typename U>
bool operator==(const optional<T>& a, const optional<U>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // When both are empty, the values are never touched. When both are engaged, *a == *b decides
    // the result.
    return !a.has_value() || *a == *b;
}

template <typename T>
bool operator==(const optional<T>& a, nullopt_t) noexcept {
    return !a.has_value();
}

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<optional<T>> = true;

// Excluding nullopt_t and optionals keeps this overload from competing with the two overloads
// above.
template <typename T, typename U>
requires(!std::is_same_v<U, nullopt_t> && !is_optional_v<U>) bool operator==(const optional<T>& a,
                                                                             const U& b) {
    return a.has_value() && *a == b;
}

template <typename T>
void swap(optional<T>& a, optional<T>& b) noexcept(noexcept(a.swap(b))) {
    a.swap(b);
}

} // namespace kestrun::estd
