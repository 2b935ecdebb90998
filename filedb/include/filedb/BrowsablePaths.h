#pragma once
// Whether a file-system path belongs in the library browser at all: hidden files and folders,
// recycle bins, file types outside the browsable set, names that cannot be stored exactly and
// symbolic links never enter the database.

#include <quarnix/FileTypeMask.h>

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <vector>

// The file-type ids that are browsable as files: 1 to 8, 10 to 17, 22, 24 to 27, 31 to 36, 39 to
// 51, 54, 56, 59, 60, 63, 67, 68 and 70. Neither 0 nor the folder kinds.
inline constexpr TFileTypeMask KBrowsableFileTypes{0x994fff9f8f43fdfeULL, 0x58ULL};

// Not empty and starting with '.', or one of the product's own hidden folder names.
bool IsHiddenPathElement(const TString& element);
// The folder in which folder properties are stored.
bool IsFolderInfoElement(const TString& element);
// A drive such as "C:" followed by one of the recycle-bin folder names, in any letter case.
bool IsRecycleBinPath(const std::vector<TString>& components);

// Never throws: a missing path is judged by its name alone, and every other error answers
// false. An existing path goes to IsBrowsableComponents.
bool IsBrowsablePath(const kestrun::filesystem::path& path);
// The components as PathComponents gives them (the root first). A directory is browsable unless
// it is or lies in a hidden folder or a recycle bin, or is a symbolic link; a file must also be of
// a browsable type, and inside a folder-info folder only of the types kept there. A component
// holding the replacement character stands for a name that was not valid UTF-8 and cannot be
// stored and rebuilt exactly: false.
bool IsBrowsableComponents(const std::vector<TString>& components, bool isDirectory);
