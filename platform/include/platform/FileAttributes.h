#pragma once
// Attribute queries and changes of one file-system entry by path (UTF-8 bytes).

#include <cstdint>
#include <system_error>

namespace platform {

// Adds permission bits (the low 12 bits of `bits`) to the entry itself; a folder that gains
// owner-write also gains owner-read and owner-execute, so its contents stay reachable. A
// symbolic link is never followed and has no mode of its own on Linux: it is left as it is.
void AddPermissionBits(const char* path, std::uint32_t bits, std::error_code& error);

} // namespace platform
