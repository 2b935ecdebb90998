#pragma once
// Conversions between paths and TString.

#include <kestrun/filesystem/Path.h>

#include <core/TString.h>

#include <vector>

namespace kestrun::filesystem {

// The string's units up to its length or its first NUL, whichever comes first.
path PathFromString(const TString& text);
// The string's units up to its first NUL.
path PathFromStringChars(const TString& text);
// The path's text up to its first NUL.
TString StringFromPath(const path& p);
// Only a list whose first component is the root "/" gives a path: the root, then every further
// component joined with operator/. Any other list gives the empty path.
path PathFromComponents(const std::vector<TString>& components);

} // namespace kestrun::filesystem
