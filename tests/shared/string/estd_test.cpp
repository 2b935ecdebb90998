/*
 * Exercises the estd optional and variant types: value_or, reads that throw on empty or valueless
 * objects, construction, copy, move, swap, emplace, reset, comparison and visit. Tracked keeps a
 * static count of live objects. The tests that use it set the count to zero first, check it after
 * each step and check it again once the scope closes, which shows every value or alternative is
 * destroyed exactly once. Alternatives is the bool-or-u16string variant shared by the variant
 * tests.
 */
#include <kestrun/estd/optional.h>
#include <kestrun/estd/variant.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace estd = kestrun::estd;

namespace {

// Counts live instances, so that tests see every construction matched by a destruction.
struct Tracked {
    // Static and shared by every test, so each test that counts resets it to zero before creating
    // any Tracked.
    static inline int live = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    Tracked(Tracked&& other) noexcept : value(other.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked&) const = default;
};

TEST(Optional, ValueOrCopiesTheValueOrMovesTheDefault) {
    estd::optional<std::u16string> empty;
    EXPECT_EQ(empty.value_or(std::u16string(u"default")), u"default");

    estd::optional<std::u16string> engaged(u"value");
    EXPECT_EQ(engaged.value_or(std::u16string(u"default")), u"value");
    ASSERT_TRUE(engaged.has_value());
    EXPECT_EQ(*engaged, u"value"); // the optional keeps its value

    // A 100-character string is well past the small-string limit of common standard libraries, so
    // its characters live on the heap. An unchanged data pointer after value_or then shows the
    // buffer was moved into the result.
    std::string fallback(100, 'd');
    const char* storage = fallback.data();
    const std::string taken = estd::optional<std::string>().value_or(std::move(fallback));
    EXPECT_EQ(taken.data(), storage); // moved, not copied
}

TEST(Optional, ReadingAnEmptyOptionalThrows) {
    estd::optional<int> empty;
    EXPECT_FALSE(empty);
    try {
        (void)empty.value();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // The exception is caught as std::exception, so reaching here proves it derives from it;
        // the dynamic_cast then checks that it is a bad_optional_access.
        EXPECT_NE(dynamic_cast<const estd::bad_optional_access*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "bad_optional_access");
    }
    const estd::optional<int> const_empty = estd::nullopt;
    EXPECT_THROW((void)const_empty.value(), estd::bad_optional_access);
    // The const and rvalue overloads of value() must throw as well, not only the lvalue one.
    EXPECT_THROW((void)std::move(empty).value(), estd::bad_optional_access);
}

TEST(Optional, EngagedValueIsDestroyedExactlyOnce) {
    Tracked::live = 0;
    {
        estd::optional<Tracked> a(estd::in_place, 1);
        estd::optional<Tracked> b = a;
        estd::optional<Tracked> c = std::move(b);
        // Three, not two: moving b into c leaves b engaged with a moved-from Tracked, so a, b and
        // c each hold one.
        EXPECT_EQ(Tracked::live, 3);
        a.reset();
        EXPECT_FALSE(a.has_value());
        EXPECT_EQ(Tracked::live, 2);
        // Trace: copying c into the empty a makes 3 live, clearing c makes 2, and emplacing 5
        // makes 3 again. The swap exchanges the values without changing the count, leaving a with
        // 5 and c with 1.
        a = c;
        c = estd::nullopt;
        c.emplace(5);
        a.swap(c);
        EXPECT_EQ(a->value, 5);
        EXPECT_EQ(c.value().value, 1);
        EXPECT_EQ(Tracked::live, 3);
    }
    // Leaving the scope destroys a, b and c, so the count is back at zero only if no value was
    // leaked or destroyed twice.
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Optional, MoveOnlyValuesAndComparisons) {
    estd::optional<std::unique_ptr<int>> p(std::make_unique<int>(4));
    estd::optional<std::unique_ptr<int>> q = std::move(p);
    ASSERT_TRUE(q);
    EXPECT_EQ(**q, 4);

    EXPECT_EQ(estd::optional<int>(3), 3);
    EXPECT_NE(estd::optional<int>(3), 4);
    EXPECT_EQ(estd::optional<int>(), estd::nullopt);
    EXPECT_EQ(estd::optional<int>(), estd::optional<int>());
    // An engaged 0 differs from an empty optional, so engagement is compared and not just the
    // stored value.
    EXPECT_NE(estd::optional<int>(0), estd::optional<int>());
    EXPECT_EQ(estd::make_optional(std::string("x")), std::string("x"));
}

using Alternatives = estd::variant<bool, std::u16string>;

TEST(Variant, ResetVariantHoldsNothingAndEveryReadThrows) {
    Alternatives v(std::u16string(u"error text"));
    EXPECT_EQ(v.index(), 1u);
    v.reset();
    EXPECT_EQ(v.index(), estd::variant_npos);
    // After reset the variant reports variant_npos and counts as valueless, and every read below
    // must throw.
    EXPECT_TRUE(v.valueless_by_exception());

    // Checks the message and then that a copy of the exception keeps the same message.
    const auto expect_bad_access = [](auto&& read) {
        try {
            read();
            FAIL() << "no exception";
        } catch (const estd::bad_variant_access& e) {
            EXPECT_STREQ(e.what(), "Bad variant access");
            const estd::bad_variant_access copy(e);
            EXPECT_STREQ(copy.what(), "Bad variant access");
        }
    };
    expect_bad_access([&] { (void)estd::get<0>(v); });
    expect_bad_access([&] { (void)estd::get<std::u16string>(v); });
    // visit on a valueless variant throws without calling the visitor.
    expect_bad_access([&] { (void)estd::visit([](const auto&) {}, v); });
    EXPECT_EQ(estd::get_if<0>(&v), nullptr);
    EXPECT_FALSE(estd::holds_alternative<bool>(v));
    EXPECT_FALSE(estd::holds_alternative<std::u16string>(v));
}

TEST(Variant, WrongAlternativeThrows) {
    Alternatives v(true);
    EXPECT_EQ(v.index(), 0u);
    EXPECT_TRUE(estd::get<bool>(v));
    EXPECT_THROW((void)estd::get<1>(v), estd::bad_variant_access);
    EXPECT_EQ(estd::get_if<std::u16string>(&v), nullptr);
    ASSERT_NE(estd::get_if<bool>(&v), nullptr);
}

TEST(Variant, ConvertingConstructionPicksTheMatchingAlternative) {
    estd::variant<int, std::string> number = 7;
    EXPECT_EQ(number.index(), 0u);
    // A string literal cannot become an int, so std::string is the only viable alternative.
    estd::variant<int, std::string> text = "seven";
    EXPECT_EQ(text.index(), 1u);
    text = 8;
    EXPECT_EQ(estd::get<int>(text), 8);
    // Narrowing conversions do not count, so a double does not pick int.
    static_assert(!std::is_constructible_v<estd::variant<int, std::string>, double>);
    // Default construction makes the first alternative, here monostate.
    estd::variant<estd::monostate, int, double> fresh;
    EXPECT_EQ(fresh.index(), 0u);
}

TEST(Variant, AlternativesAreDestroyedAndCopied) {
    Tracked::live = 0;
    {
        estd::variant<int, Tracked> a(estd::in_place_index<1>, 3);
        estd::variant<int, Tracked> b = a;
        EXPECT_EQ(Tracked::live, 2);
        b = 4;
        EXPECT_EQ(Tracked::live, 1);
        b = a;
        EXPECT_EQ(estd::get<Tracked>(b).value, 3);
        estd::variant<int, Tracked> c = std::move(b);
        // Three: a, the moved-from Tracked left in b, and c.
        EXPECT_EQ(Tracked::live, 3);
        c.emplace<int>(1);
        // Emplacing int destroys c's Tracked before constructing the int.
        EXPECT_EQ(Tracked::live, 2);
        a.swap(c);
        EXPECT_EQ(estd::get<int>(a), 1);
        EXPECT_EQ(estd::get<1>(c).value, 3);
        // a now holds the int and c the Tracked, so they hold different alternatives and compare
        // unequal.
        EXPECT_TRUE(a != c);
        EXPECT_TRUE((a == estd::variant<int, Tracked>(1)));
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Variant, VisitCallsWithTheActiveAlternative) {
    Alternatives v(std::u16string(u"abc"));
    const auto size = estd::visit(
        [](const auto& value) -> std::size_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>) {
                return 0;
            } else {
                return value.size();
            }
        },
        v);
    EXPECT_EQ(size, 3u);
    // The visitor gets a non-const reference to the active alternative, so assigning a
    // value-initialised object empties the string in place.
    estd::visit([](auto& value) { value = std::remove_reference_t<decltype(value)>(); }, v);
    EXPECT_EQ(estd::get<1>(v), u"");
}

} // namespace
