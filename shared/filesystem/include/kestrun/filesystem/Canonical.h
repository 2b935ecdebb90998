#pragma once
// The canonical form of a path: absolute, without "." or ".." elements, with every symbolic
// link and every shortcut met on the way replaced by its target.

#include <kestrun/filesystem/Path.h>

#include <system_error>

namespace kestrun::filesystem {

// Relative paths are taken against the current folder. Link tests and link reads go through the
// virtual-filesystem dispatcher; every existing element that is not a link is offered to the
// shortcut resolver. Errors: a missing element gives no_such_file_or_directory, an element
// whose status cannot be read gives that error, and a failing current-folder query or link read
// its own error, each with the empty path; more than 30 link or shortcut resolutions give
// too_many_symbolic_link_levels with the part resolved so far.
path canonical(const path& p, std::error_code& code);

} // namespace kestrun::filesystem
