#pragma once
// The folder for temporary files.

#include <string>

namespace platform {

// $TMPDIR as written when it is an absolute path, else "/tmp". Nothing is created or checked on
// disk.
std::string TempFolderPath();

} // namespace platform
