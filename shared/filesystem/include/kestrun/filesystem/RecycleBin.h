#pragma once
// Moving an entry to the user's trash instead of deleting it.

#include <kestrun/filesystem/Path.h>

#include <system_error>

namespace kestrun::filesystem {

// A path of a mounted virtual filesystem goes to that filesystem. Any other path is made
// absolute and normal, and the entry (a link itself, never its target) is moved to the trash of
// its file system: the user's home trash, or the user's trash folder at the top of the entry's
// mount. True with a clear code when moved; every failure gives false and io_error.
bool move_to_trash(const path& p, std::error_code& code);

} // namespace kestrun::filesystem
