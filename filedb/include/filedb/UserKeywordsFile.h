#pragma once
// The user keywords file: UTF-8 text, one keyword path per line ("Drums|Kick"). The keyword
// clean-up keeps every keyword it names, even without assignments.

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <vector>

// The valid keyword paths of the file in file order, duplicates kept; a line that begins with a
// blank is skipped. A path that is not a regular file gives an empty list silently; a file that
// cannot be read gives an empty list and an error line. Never throws.
std::vector<TString> LoadUserKeywordsFile(const kestrun::filesystem::path& file);
