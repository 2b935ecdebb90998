#pragma once
// Where the environment believes the running executable lies: GetExecutablePath, unless a test
// has put the executable somewhere else. Installation and development-tree searches start here.

#include <kestrun/filesystem/Path.h>

namespace NAppEnv {

using ExecutablePathSource = kestrun::filesystem::path (*)();

kestrun::filesystem::path EnvironmentExecutablePath();
// The parent of EnvironmentExecutablePath.
kestrun::filesystem::path EnvironmentExecutableFolder();

// Replaces the source; null restores GetExecutablePath. Returns the previous source.
ExecutablePathSource SetExecutablePathSource(ExecutablePathSource source);

} // namespace NAppEnv
