#pragma once
// Operations that turn a path into another path: the current folder, absolute forms, the
// library's normal form, relative paths, ancestry, and the folders the system names. All but
// current_path, absolute and the folder look-ups are lexical. None goes through the
// virtual-filesystem dispatcher.

#include <kestrun/filesystem/Path.h>

#include <platform/KnownFolders.h>

#include <system_error>

namespace kestrun::filesystem {

path current_path(std::error_code& code);

// The path itself when it has a root directory; otherwise joined to the current folder.
path absolute(const path& p, std::error_code& code);
// Joined to `base` made absolute; an empty base means the current folder. On an error, the
// empty path.
path absolute(const path& p, const path& base, std::error_code& code);

// Boost's lexically normal form without a final "." element: /a/./b/../c/ gives /a/c.
path normalize(const path& p);
// The last element that is not the "." of a trailing separator: /a/b/ gives b.
path filename(const path& p);
// The parent, ignoring trailing separators: /a/b/ gives /a.
path parent_path(const path& p);
// The normal form of `p` relative to the normal form of `base`.
path relative(const path& p, const path& base);

bool is_strict_descendant(const path& p, const path& ancestor);
bool is_descendant_or_same(const path& p, const path& ancestor);

// The folder (not checked on disk) with a cleared code, or the empty path with the code set.
path known_folder_path(platform::KnownFolder folder, std::error_code& code);
path documents_path(std::error_code& code);
path roaming_app_data_path(std::error_code& code);

} // namespace kestrun::filesystem
