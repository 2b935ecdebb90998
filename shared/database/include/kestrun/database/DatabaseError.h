#pragma once
// The error category of the database library: SQLite's primary result codes and three codes of
// the library's own. Success is the default-constructed std::error_code, never a value 0 of
// this category.

#include <string>
#include <system_error>

namespace kestrun::database {

// The library's own codes, after SQLite's.
inline constexpr int kErrorNotOpen = 29;
inline constexpr int kErrorNotInitialized = 30;
inline constexpr int kErrorCorruptedMarkerRemoval = 31;

class DatabaseErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override;
    // A value outside 1..31 gives "Unknown error code: " and the value.
    std::string message(int value) const override;
};

// The one instance; codes compare their category by identity.
const DatabaseErrorCategory& databaseErrorCategory();

std::error_code make_error_code(int value);

} // namespace kestrun::database
