/*
 * Maps the platform layer's entry kinds one to one onto the library's file_type values, so status
 * queries can report platform results in the library's own terms.
 */
#pragma once
// The platform layer's entry kinds as the library's file types.

#include <kestrun/filesystem/FileStatus.h>

#include <platform/FileStatus.h>

namespace kestrun::filesystem::detail {

inline file_type TypeOfKind(platform::EntryKind kind) {
    switch (kind) {
    case platform::EntryKind::regular:
        return file_type::regular;
    case platform::EntryKind::directory:
        return file_type::directory;
    case platform::EntryKind::symlink:
        return file_type::symlink;
    case platform::EntryKind::block:
        return file_type::block;
    case platform::EntryKind::character:
        return file_type::character;
    case platform::EntryKind::fifo:
        return file_type::fifo;
    case platform::EntryKind::socket:
        return file_type::socket;
    case platform::EntryKind::unknown:
        break;
    }
    // An unknown kind, or any value outside the listed enumerators, falls out of the switch and
    // becomes file_type::unknown.
    return file_type::unknown;
}

} // namespace kestrun::filesystem::detail
