/*
 * Translates Boost.Filesystem's error codes, file types and statuses into the library's own, and
 * back. Error codes are mapped by category, so a value keeps its meaning under the standard
 * categories. Types are mapped case by case in both directions. Statuses combine that type mapping
 * with the permission bits, which pass through a 32-bit integer unchanged.
 */
#include <kestrun/filesystem/detail/BoostConversions.h>

namespace kestrun::filesystem::detail {

// A cleared Boost code gives a default std::error_code, which is the "no error" value the header
// promises.
std::error_code BoostErrorCodeAdapter::to_std_error_code(const boost::system::error_code& code) {
    if (!code) {
        return {};
    }
    // Categories are compared rather than values, so that an errno such as ENOENT stays in
    // std::generic_category and still compares equal to the matching std::errc.
    if (code.category() == boost::system::generic_category()) {
        return {code.value(), std::generic_category()};
    }
    if (code.category() == boost::system::system_category()) {
        return {code.value(), std::system_category()};
    }
    return code;
}

file_type from_boost_type(boost::filesystem::file_type type) {
    switch (type) {
    // status_error becomes none, the type that callers here read as "no type known": canonical
    // treats none with a set code as an unreadable entry.
    case boost::filesystem::status_error:
        return file_type::none;
    case boost::filesystem::file_not_found:
        return file_type::not_found;
    case boost::filesystem::regular_file:
        return file_type::regular;
    case boost::filesystem::directory_file:
        return file_type::directory;
    case boost::filesystem::symlink_file:
        return file_type::symlink;
    case boost::filesystem::block_file:
        return file_type::block;
    case boost::filesystem::character_file:
        return file_type::character;
    case boost::filesystem::fifo_file:
        return file_type::fifo;
    case boost::filesystem::socket_file:
        return file_type::socket;
    // type_unknown and any value without a case land here, so unknown round-trips to type_unknown
    // and back.
    default:
        return file_type::unknown;
    }
}

boost::filesystem::file_type to_boost_type(file_type type) {
    switch (type) {
    case file_type::none:
        return boost::filesystem::status_error;
    case file_type::not_found:
        return boost::filesystem::file_not_found;
    case file_type::regular:
        return boost::filesystem::regular_file;
    case file_type::directory:
        return boost::filesystem::directory_file;
    case file_type::symlink:
        return boost::filesystem::symlink_file;
    case file_type::block:
        return boost::filesystem::block_file;
    case file_type::character:
        return boost::filesystem::character_file;
    case file_type::fifo:
        return boost::filesystem::fifo_file;
    case file_type::socket:
        return boost::filesystem::socket_file;
    default:
        return boost::filesystem::type_unknown;
    }
}

file_status from_boost_status(const boost::filesystem::file_status& status) {
    // The bit values pass through a cast with no per-flag translation, so both perms enumerations
    // are read with the same numbers.
    return file_status(from_boost_type(status.type()),
                       static_cast<perms>(static_cast<std::int32_t>(status.permissions())));
}

boost::filesystem::file_status to_boost_status(const file_status& status) {
    return boost::filesystem::file_status(
        to_boost_type(status.type()),
        static_cast<boost::filesystem::perms>(static_cast<std::int32_t>(status.permissions())));
}

} // namespace kestrun::filesystem::detail
