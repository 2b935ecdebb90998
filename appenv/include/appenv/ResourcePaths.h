#pragma once
// Resource paths: texts with "/" as separator, relative to a resource root, "/" standing for
// the root itself. The helpers only look at the texts, except ResourceFileSystemPath, which
// also asks the file system where links lead.

#include <core/TString.h>
#include <kestrun/filesystem/Path.h>

// "/".
extern const TString kResourceRoot;
// "/".
extern const TString kResourceSeparator;
// The empty text.
extern const TString kEmptyResourcePath;

// The root when the path is empty or "/"; otherwise root, then "/" unless the path starts with
// "/" or the root is "/", then the path.
TString MakeResourcePath(const TString& root, const TString& path);
// The path unchanged when the root is "/"; otherwise the path without its first (length of
// root) units; the prefix is not compared.
TString StripResourceRoot(const TString& path, const TString& root);
// True for the root "/"; otherwise whether the lower-cased path starts with the lower-cased root
// followed by "/".
bool IsInResourceRoot(const TString& path, const TString& root);
// Refuses a path that ends with "/" (other than "/" itself): shows
// AResourceManager::sErrorResourcePathCannotEndWithSlash and throws a default TException.
void CheckResourcePath(const TString& path);
// The part before the last "/" when that "/" is not the first unit; otherwise the empty path.
TString ParentResourcePath(const TString& path);
// The part after the last "/"; the whole path when it has none.
TString ResourceName(const TString& path);
// The generic text of the normal form of a file-system path.
TString ResourcePathText(const kestrun::filesystem::path& path);
bool IsRootResourcePath(const TString& path);
bool IsEmptyResourcePath(const TString& path);
bool StartsWithSlash(const TString& path);
// Equal apart from ASCII case.
bool EqualsIgnoringCase(const TString& a, const TString& b);

// The file-system path of a resource path below `root`: root / path, with the "/" of the text
// as separators. The empty path when the result would lie outside the root: a ".." element, or
// a link met on the way that leads out of it.
kestrun::filesystem::path ResourceFileSystemPath(const kestrun::filesystem::path& root,
                                                 const TString& path);
