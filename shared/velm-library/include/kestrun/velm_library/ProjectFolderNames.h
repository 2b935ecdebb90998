#pragma once
// Names for new project folders. A generator gives the n-th candidate; the caller tries n = 0,
// 1, 2 ... until a name is free. Every candidate ends in " Project".

#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <functional>

using NumberedNameGenerator = std::function<kestrun::filesystem::path(std::int32_t)>;

// The base for n below 1, else the base, "-" and n.
NumberedNameGenerator SNumberedNameGenerator(const kestrun::filesystem::path& base);
// Numbered as above from "<local date> <local time> Temp" ("2024-03-02 103015 Temp"), the time
// read when the generator is made.
NumberedNameGenerator STemporaryProjectNameGenerator();

// The normal form of the path, with " Project" appended unless it already ends so.
kestrun::filesystem::path SWithProjectSuffix(const kestrun::filesystem::path& path);
