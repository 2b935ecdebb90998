#pragma once
// The file operations of the older code. They take paths, do their work through the filesystem
// library or the file devices, and report failure by logging an error line and throwing
// TException with a text of the group "NFileSystem" (the file devices' own failures keep their
// "AFile" texts).

#include <core/TLocalizedText.h>
#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

#include <cstdint>
#include <string>
#include <vector>

namespace NFileSystem {

extern TLocalizedText sErrorCantCreateDirectory;
extern TLocalizedText sErrorCantRenameDirectory;
extern TLocalizedText sErrorCantMoveDirectory;
extern TLocalizedText sErrorDirectoryNotFound;
extern TLocalizedText sErrorCantDeleteFile;
extern TLocalizedText sErrorFileNotFound;
extern TLocalizedText sErrorCantReadFolderFlags;
extern TLocalizedText sErrorDiskFull;
extern TLocalizedText sErrorCantCopyFile;
extern TLocalizedText sErrorCantMoveFile;
extern TLocalizedText sErrorCantRemoveReadOnlyAtrribute;
extern TLocalizedText sErrorPossiblePermissonProblem;

// "Desktop.ini".
extern const kestrun::filesystem::path KDesktopIniName;

// The folder with its missing parents; an existing folder is no error. Returns the path.
kestrun::filesystem::path CreateDirectories(const kestrun::filesystem::path& p);
// The file, or the folder with everything below it; links are removed, never followed.
void DeleteFileOrFolder(const kestrun::filesystem::path& p);
void MoveToTrash(const kestrun::filesystem::path& p);
// A full disk throws sErrorDiskFull, any other failure sErrorCantCopyFile.
void CopyFileOrFolder(const kestrun::filesystem::path& from, const kestrun::filesystem::path& to);
// Gives the owner write permission back (and, for a folder, read and search).
void ClearReadOnly(const kestrun::filesystem::path& p);
// A missing file is created with `size` zero bytes; an existing one keeps its contents and gets
// the current time as its modification time.
void TouchFile(const kestrun::filesystem::path& p, int64_t size);

TString LeafName(const kestrun::filesystem::path& p);
// The normal form's text; '/' is already the only separator here.
TString GenericPathString(const kestrun::filesystem::path& p);
// The elements without "." elements and separators; the root stays as the first component
// ("/", or a virtual root name with "/" appended), as PathFromComponents expects.
std::vector<TString> PathComponents(const kestrun::filesystem::path& p);
// The path with the file type's first extension appended, unless the type is 0, has no
// extensions, or the path already ends in one of them (in any letter case).
kestrun::filesystem::path WithFileTypeExtension(const kestrun::filesystem::path& p,
                                                int32_t fileType);
// A leading '.', control characters and \ / : * ? " < > | become '_'.
kestrun::filesystem::path SanitizedFileName(const std::u16string& name);
TString SanitizedFileName(const TString& name);
// The path's text followed by "-n"; n below 1 gives the path itself.
kestrun::filesystem::path NumberedPath(const kestrun::filesystem::path& p, int32_t n);
bool IsRegularFile(const kestrun::filesystem::path& p);

} // namespace NFileSystem
