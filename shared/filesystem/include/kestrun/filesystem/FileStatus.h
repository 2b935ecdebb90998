/*
 * Value types that the query and operation functions pass back and forth: entry kinds, permission
 * and copy-option bit sets, status pairs, tick times and space figures. Only the bitwise operators
 * carry logic; the rest is plain data with defaults.
 */
#pragma once
// The value types of the filesystem library's queries.

#include <cstdint>

namespace kestrun::filesystem {

enum class file_type : std::int32_t {
    none = 0,
    // Distinct from none: the exists predicate treats both as absent, and status reports not_found
    // for a missing path.
    not_found = -1,
    regular = 1,
    directory = 2,
    symlink = 3,
    block = 4,
    character = 5,
    fifo = 6,
    socket = 7,
    unknown = 8,
};

// Permission bits with Boost.Filesystem's values.
enum class perms : std::int32_t {
    none = 0,
    owner_read = 0400,
    owner_write = 0200,
    owner_exec = 0100,
    owner_all = 0700,
    group_read = 040,
    group_write = 020,
    group_exec = 010,
    group_all = 070,
    others_read = 04,
    others_write = 02,
    others_exec = 01,
    others_all = 07,
    all = 0777,
    set_uid = 04000,
    set_gid = 02000,
    sticky_bit = 01000,
    mask = 07777,
    // Lies outside mask, and unknown & mask gives mask, so a bit test on an unknown permission set
    // finds every bit set.
    unknown = 0xFFFF,
};

constexpr perms operator|(perms a, perms b) {
    return static_cast<perms>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
// Returns perms, so a bit test compares the result with perms::none.
constexpr perms operator&(perms a, perms b) {
    return static_cast<perms>(static_cast<std::int32_t>(a) & static_cast<std::int32_t>(b));
}

class file_status {
public:
    constexpr file_status() = default;
    constexpr explicit file_status(file_type type, perms permissions = perms::unknown)
        : type_(type), permissions_(permissions) {}

    constexpr file_type type() const { return type_; }
    constexpr void type(file_type type) { type_ = type; }
    constexpr perms permissions() const { return permissions_; }
    constexpr void permissions(perms permissions) { permissions_ = permissions; }

    friend constexpr bool operator==(const file_status&, const file_status&) = default;

private:
    // A default status is none with unknown permissions; operator== compares both fields.
    file_type type_ = file_type::none;
    perms permissions_ = perms::unknown;
};

// Signed count of 100-nanosecond ticks since 1970-01-01 00:00 UTC.
using file_time_type = std::int64_t;
// One second is 10,000,000 ticks, so 2.5 seconds after the epoch is 25,000,000.
inline constexpr file_time_type kTicksPerSecond = 10'000'000;

// Copy options with Boost.Filesystem's values.
enum class copy_options : std::uint32_t {
    none = 0,
    skip_existing = 0x1,
    overwrite_existing = 0x2,
    update_existing = 0x4,
    recursive = 0x100,
    copy_symlinks = 0x200,
    skip_symlinks = 0x400,
    directories_only = 0x800,
    create_symlinks = 0x1000,
    create_hard_links = 0x2000,
};

constexpr copy_options operator|(copy_options a, copy_options b) {
    return static_cast<copy_options>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
// Returns the raw integer, unlike the perms form, so a test reads (options &
// copy_options::recursive) != 0.
constexpr std::uint32_t operator&(copy_options a, copy_options b) {
    return static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b);
}

struct space_info {
    std::uint64_t capacity = 0;
    std::uint64_t free = 0;
    std::uint64_t available = 0;
};

} // namespace kestrun::filesystem
