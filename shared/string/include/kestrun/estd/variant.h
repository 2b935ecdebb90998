/*
 * Implements a variant type modeled on std::variant, with its traits, accessors and visitation,
 * over raw aligned storage plus a signed index. Every state change goes through construct, which
 * placement-news an alternative and then records its index, and reset, which destroys the active
 * alternative through visit_index and sets the index to -1. Copy, move and converting assignment
 * either assign in place when both sides hold the same alternative, or destroy and construct
 * otherwise. The free functions get, get_if, visit and operator== reach the storage only through
 * checked, if_holds and detail::dispatch, which turns the run-time index into a compile-time one.
 */
#pragma once
// A tagged union of several alternatives: the storage of the largest alternative, then the int32
// index of the active one (-1 while it holds nothing). Reading the wrong alternative, or a
// variant that holds nothing, throws kestrun::estd::bad_variant_access.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrun::estd {

// Thrown by checked and visit, and so by every get overload, on a mismatched or empty variant; its
// message is fixed.
class bad_variant_access : public std::exception {
public:
    bad_variant_access() noexcept = default;
    bad_variant_access(const bad_variant_access&) noexcept = default;
    bad_variant_access& operator=(const bad_variant_access&) noexcept = default;
    ~bad_variant_access() override = default;
    const char* what() const noexcept override { return "Bad variant access"; }
};

using std::in_place_index;
using std::in_place_index_t;
using std::in_place_type;
using std::in_place_type_t;
using std::monostate;

// Returned by index() for an empty variant and by detail::index_of when no alternative matches; it
// is the largest size_t value.
inline constexpr std::size_t variant_npos = static_cast<std::size_t>(-1);

template <typename... Ts>
class variant;

template <typename V>
struct variant_size;
// Counts the alternatives; the const specialization strips one const, so variant_size<const
// variant<A, B>> is also 2.
template <typename... Ts>
struct variant_size<variant<Ts...>> : std::integral_constant<std::size_t, sizeof...(Ts)> {};
template <typename V>
struct variant_size<const V> : variant_size<V> {};
template <typename V>
inline constexpr std::size_t variant_size_v = variant_size<V>::value;

template <std::size_t I, typename V>
struct variant_alternative;
template <std::size_t I, typename... Ts>
struct variant_alternative<I, variant<Ts...>> {
    // Rejects an out-of-range index here, with a readable message, rather than deep inside
    // tuple_element.
    static_assert(I < sizeof...(Ts), "alternative index out of range");
    using type = std::tuple_element_t<I, std::tuple<Ts...>>;
};
// Adds const to the alternative, so get on a const variant yields a const reference.
template <std::size_t I, typename V>
struct variant_alternative<I, const V> {
    using type = const typename variant_alternative<I, V>::type;
};
template <std::size_t I, typename V>
using variant_alternative_t = typename variant_alternative<I, V>::type;

namespace detail {

// A fold over is_same; for example count_of<int, int, char, int> is 2, and the trailing 0 makes an
// empty pack give 0.
template <typename T, typename... Ts>
constexpr std::size_t count_of = (std::size_t(std::is_same_v<T, Ts>) + ... + 0);

// Position of the first T among Ts, or variant_npos; callers that need a unique match check
// count_of first.
template <typename T, typename... Ts>
constexpr std::size_t index_of() {
    constexpr bool matches[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
        if (matches[i]) {
            return i;
        }
    }
    return variant_npos;
}

// Calls f(integral_constant<index>) for a run-time index below N.
template <std::size_t N, typename F>
decltype(auto) dispatch(std::size_t index, F&& f) {
    using Result = decltype(f(std::integral_constant<std::size_t, 0>{}));
    using Entry = Result (*)(F&);
    // One function pointer per index, built once per instantiation; entry Is calls f with Is as a
    // type, so table[index] picks the right template instance in constant time. For variant<int,
    // double> holding a double, index 1 calls f(integral_constant<size_t, 1>). The index must be
    // below N, since nothing here checks it.
    static constexpr auto table = []<std::size_t... Is>(std::index_sequence<Is...>) {
        return std::array<Entry, N>{
            [](F& g) -> Result { return g(std::integral_constant<std::size_t, Is>{}); }...};
    }
    (std::make_index_sequence<N>{});
    return table[index](f);
}

// Alternative selection for converting construction: overload resolution among the
// alternatives that the argument converts to without narrowing.
template <typename Ti, typename U>
concept non_narrowing = requires(U&& u) {
    // Braced initialization of a one-element array rejects narrowing, so for a double argument an
    // int alternative drops out while a double one stays.
    std::type_identity_t<Ti[]>{std::forward<U>(u)};
};

template <typename U, std::size_t I, typename Ti>
struct candidate {
    // Declared only, for use in decltype: overload resolution over all the test overloads picks
    // the best alternative, and its return type carries that alternative's index.
    static std::integral_constant<std::size_t, I> test(Ti) requires non_narrowing<Ti, U>;
};

template <typename U, typename Seq, typename... Ts>
struct candidates;
template <typename U, std::size_t... Is, typename... Ts>
struct candidates<U, std::index_sequence<Is...>, Ts...> : candidate<U, Is, Ts>... {
    using candidate<U, Is, Ts>::test...;
};

// For variant<long, float> and an int argument, int to float narrows, so only long's test is
// viable and the index is 0; with no viable or an ambiguous overload the alias is ill-formed.
template <typename U, typename... Ts>
using selected_index =
    decltype(candidates<U, std::index_sequence_for<Ts...>, Ts...>::test(std::declval<U>()));

// Used to keep in_place tags away from the converting constructor and assignment.
template <typename T>
struct is_in_place_tag : std::false_type {};
template <std::size_t I>
struct is_in_place_tag<in_place_index_t<I>> : std::true_type {};
template <typename T>
struct is_in_place_tag<in_place_type_t<T>> : std::true_type {};

} // namespace detail

template <typename... Ts>
class variant {
    // Alternatives must be placement-constructible objects in mStorage, so empty packs,
    // references, arrays and void are rejected.
    static_assert(sizeof...(Ts) > 0, "a variant needs at least one alternative");
    static_assert((... &&
                   (!std::is_reference_v<Ts> && !std::is_array_v<Ts> && !std::is_void_v<Ts>)),
                  "alternatives are object types");

    template <std::size_t I>
    using alternative = std::tuple_element_t<I, std::tuple<Ts...>>;

    // True only when U is neither this variant nor an in_place tag and selects exactly one
    // alternative; otherwise the converting overloads drop out and copy, move or tagged
    // construction is chosen instead.
    template <typename U>
    static constexpr bool converting =
        !std::is_same_v<std::remove_cvref_t<U>, variant> &&
        !detail::is_in_place_tag<std::remove_cvref_t<U>>::value && requires {
        typename detail::selected_index<U, Ts...>;
    };

public:
    // Value-initializes the first alternative, as std::variant does.
    variant() noexcept(std::is_nothrow_default_constructible_v<alternative<0>>) requires
        std::is_default_constructible_v<alternative<0>> {
        construct<0>();
    }

    // Constructs the same alternative as other; if other is empty, visit_index does nothing and
    // this variant stays empty with index -1.
    variant(const variant& other) requires(...&& std::is_copy_constructible_v<Ts>) {
        other.visit_index([&](auto i) { construct<i>(other.template raw<i>()); });
    }

    // Leaves other's index unchanged, so other still holds its moved-from alternative.
    variant(variant&& other) noexcept((... && std::is_nothrow_move_constructible_v<Ts>)) requires(
        ...&& std::is_move_constructible_v<Ts>) {
        other.visit_index([&](auto i) { construct<i>(std::move(other.template raw<i>())); });
    }

    template <typename U>
    requires converting<U> variant(U&& value) {
        construct<detail::selected_index<U, Ts...>::value>(std::forward<U>(value));
    }

    template <std::size_t I, typename... Args>
    explicit variant(in_place_index_t<I>, Args&&... args) {
        construct<I>(std::forward<Args>(args)...);
    }

    template <typename T, typename... Args>
    requires(detail::count_of<T, Ts...> == 1) explicit variant(in_place_type_t<T>, Args&&... args) {
        construct<detail::index_of<T, Ts...>()>(std::forward<Args>(args)...);
    }

    ~variant() { reset(); }

    variant& operator=(const variant& other) requires(... && (std::is_copy_constructible_v<Ts> &&
                                                              std::is_copy_assignable_v<Ts>)) {
        // Returns early so the same-index branch never assigns an object to itself.
        if (this == &other) {
            return *this;
        }
        if (other.mIndex < 0) {
            reset();
        } else if (mIndex == other.mIndex) {
            // Same alternative on both sides: assign in place, reusing this variant's live object.
            visit_index([&](auto i) { raw<i>() = other.template raw<i>(); });
        } else {
            // Copy first, so that a throwing copy leaves this variant unchanged.
            variant copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    // On differing indices the old value is destroyed before the move construction, so a throwing
    // move constructor leaves this variant empty rather than holding its old value.
    variant& operator=(variant&& other) noexcept(
        (... &&
         (std::is_nothrow_move_constructible_v<Ts> &&
          std::is_nothrow_move_assignable_v<Ts>))) requires(... &&
                                                            (std::is_move_constructible_v<Ts> &&
                                                             std::is_move_assignable_v<Ts>)) {
        if (this == &other) {
            return *this;
        }
        if (other.mIndex < 0) {
            reset();
        } else if (mIndex == other.mIndex) {
            visit_index([&](auto i) { raw<i>() = std::move(other.template raw<i>()); });
        } else {
            reset();
            other.visit_index([&](auto i) { construct<i>(std::move(other.template raw<i>())); });
        }
        return *this;
    }

    template <typename U>
    requires converting<U> variant& operator=(U&& value) {
        // The alternative is chosen at compile time from U alone, not from the current index.
        constexpr std::size_t I = detail::selected_index<U, Ts...>::value;
        if (mIndex == static_cast<std::int32_t>(I)) {
            raw<I>() = std::forward<U>(value);
        } else {
            // A different alternative is active (or none): emplace destroys it and constructs the
            // new one.
            emplace<I>(std::forward<U>(value));
        }
        return *this;
    }

    // Destroys the current value first, so if the constructor throws the variant ends up empty.
    template <std::size_t I, typename... Args>
    alternative<I>& emplace(Args&&... args) {
        reset();
        construct<I>(std::forward<Args>(args)...);
        return raw<I>();
    }

    template <typename T, typename... Args>
    requires(detail::count_of<T, Ts...> == 1) T& emplace(Args&&... args) {
        return emplace<detail::index_of<T, Ts...>()>(std::forward<Args>(args)...);
    }

    // Destroys the active alternative; afterwards the variant holds nothing.
    void reset() noexcept {
        if (mIndex >= 0) {
            visit_index(
                [this](auto i) { std::destroy_at(std::addressof(this->template raw<i>())); });
            mIndex = -1;
        }
    }

    // Converts the -1 sentinel to variant_npos.
    std::size_t index() const noexcept {
        return mIndex < 0 ? variant_npos : static_cast<std::size_t>(mIndex);
    }
    bool valueless_by_exception() const noexcept { return mIndex < 0; }

    // One move construction and two move assignments through a temporary, so every alternative
    // must be move constructible and move assignable.
    void swap(variant& other) {
        variant temporary(std::move(other));
        other = std::move(*this);
        *this = std::move(temporary);
    }

    // Checked access by index, used by the free functions below.
    template <std::size_t I>
    alternative<I>& checked() {
        // An empty variant's -1 never equals a valid index, so it throws as well.
        if (mIndex != static_cast<std::int32_t>(I)) {
            throw bad_variant_access();
        }
        return raw<I>();
    }
    template <std::size_t I>
    const alternative<I>& checked() const {
        if (mIndex != static_cast<std::int32_t>(I)) {
            throw bad_variant_access();
        }
        return raw<I>();
    }

    template <std::size_t I>
    alternative<I>* if_holds() noexcept {
        // nullptr for any other alternative and for an empty variant.
        return mIndex == static_cast<std::int32_t>(I) ? std::addressof(raw<I>()) : nullptr;
    }
    template <std::size_t I>
    const alternative<I>* if_holds() const noexcept {
        return mIndex == static_cast<std::int32_t>(I) ? std::addressof(raw<I>()) : nullptr;
    }

private:
    // Every caller first leaves the variant empty, and the index is set only after the constructor
    // returns, so a throwing constructor leaves mIndex at -1.
    template <std::size_t I, typename... Args>
    void construct(Args&&... args) {
        ::new (static_cast<void*>(mStorage)) alternative<I>(std::forward<Args>(args)...);
        mIndex = static_cast<std::int32_t>(I);
    }

    template <std::size_t I>
    alternative<I>& raw() noexcept {
        // std::launder is needed because mStorage is reused for objects of different types;
        // callers must pass the active index.
        return *std::launder(reinterpret_cast<alternative<I>*>(mStorage));
    }
    template <std::size_t I>
    const alternative<I>& raw() const noexcept {
        return *std::launder(reinterpret_cast<const alternative<I>*>(mStorage));
    }

    // Calls f(integral_constant<active index>); does nothing while the variant is empty.
    template <typename F>
    void visit_index(F&& f) const {
        if (mIndex >= 0) {
            detail::dispatch<sizeof...(Ts)>(static_cast<std::size_t>(mIndex), f);
        }
    }

    // Sized for the largest alternative and aligned for the most strictly aligned one.
    alignas(Ts...) unsigned char mStorage[std::max({sizeof(Ts)...})];
    // -1 while empty; otherwise the 0-based index of the live object in mStorage.
    std::int32_t mIndex = -1;
};

template <typename T, typename... Ts>
bool holds_alternative(const variant<Ts...>& v) noexcept {
    static_assert(detail::count_of<T, Ts...> == 1, "T must occur exactly once");
    // An empty variant reports variant_npos, which never equals an alternative's index, so the
    // result is false.
    return v.index() == detail::index_of<T, Ts...>();
}

template <std::size_t I, typename... Ts>
variant_alternative_t<I, variant<Ts...>>& get(variant<Ts...>& v) {
    return v.template checked<I>();
}
template <std::size_t I, typename... Ts>
const variant_alternative_t<I, variant<Ts...>>& get(const variant<Ts...>& v) {
    return v.template checked<I>();
}
// Moves the alternative out, which lets visit hand an rvalue to f when given a temporary variant.
template <std::size_t I, typename... Ts>
variant_alternative_t<I, variant<Ts...>>&& get(variant<Ts...>&& v) {
    return std::move(v.template checked<I>());
}

template <typename T, typename... Ts>
T& get(variant<Ts...>& v) {
    static_assert(detail::count_of<T, Ts...> == 1, "T must occur exactly once");
    return v.template checked<detail::index_of<T, Ts...>()>();
}
template <typename T, typename... Ts>
const T& get(const variant<Ts...>& v) {
    static_assert(detail::count_of<T, Ts...> == 1, "T must occur exactly once");
    return v.template checked<detail::index_of<T, Ts...>()>();
}
template <typename T, typename... Ts>
T&& get(variant<Ts...>&& v) {
    static_assert(detail::count_of<T, Ts...> == 1, "T must occur exactly once");
    return std::move(v.template checked<detail::index_of<T, Ts...>()>());
}

template <std::size_t I, typename... Ts>
auto* get_if(variant<Ts...>* v) noexcept {
    // A null variant pointer gives nullptr, just like a mismatched index.
    return v ? v->template if_holds<I>() : nullptr;
}
template <std::size_t I, typename... Ts>
auto* get_if(const variant<Ts...>* v) noexcept {
    return v ? v->template if_holds<I>() : nullptr;
}
template <typename T, typename... Ts>
T* get_if(variant<Ts...>* v) noexcept {
    static_assert(detail::count_of<T, Ts...> == 1, "T must occur exactly once");
    return get_if<detail::index_of<T, Ts...>()>(v);
}
template <typename T, typename... Ts>
const T* get_if(const variant<Ts...>* v) noexcept {
    static_assert(detail::count_of<T, Ts...> == 1, "T must occur exactly once");
    return get_if<detail::index_of<T, Ts...>()>(v);
}

// Calls f with the active alternative; an empty variant throws bad_variant_access.
template <typename F, typename V>
requires requires {
    variant_size<std::remove_cvref_t<V>>::value;
}
// Every call of f must return the same type, because dispatch builds its table from index 0's
// result type; forwarding v into get keeps lvalue, const or rvalue access.
decltype(auto) visit(F&& f, V&& v) {
    if (v.valueless_by_exception()) {
        throw bad_variant_access();
    }
    constexpr std::size_t n = variant_size_v<std::remove_cvref_t<V>>;
    return detail::dispatch<n>(v.index(), [&](auto i) -> decltype(auto) {
        return std::forward<F>(f)(get<decltype(i)::value>(std::forward<V>(v)));
    });
}

// Different indices are unequal, two empty variants are equal, and otherwise the shared
// alternative's operator== decides.
template <typename... Ts>
bool operator==(const variant<Ts...>& a, const variant<Ts...>& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (a.valueless_by_exception()) {
        return true;
    }
    return detail::dispatch<sizeof...(Ts)>(a.index(), [&](auto i) -> bool {
        return get<decltype(i)::value>(a) == get<decltype(i)::value>(b);
    });
}

template <typename... Ts>
void swap(variant<Ts...>& a, variant<Ts...>& b) {
    a.swap(b);
}

} // namespace kestrun::estd
