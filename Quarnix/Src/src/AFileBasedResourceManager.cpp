/*
 * Maps resource paths onto files under the root folder given at construction and answers
 * existence, listing and opening requests on them. Each request turns the resource path into a
 * file-system path with ResourceFileSystemPath and treats an empty result as a path that cannot be
 * used. IsFile and IsFolder both rest on Stat. ListFiles and ListFolders both rest on ListEntries,
 * which resolves the folder first. A folder that is needed but missing goes through
 * ThrowMissingResource, which shows a message box and then throws.
 */
#include <quarnix/AFileBasedResourceManager.h>

#include <appenv/ResourcePaths.h>
#include <diagnostics/MessageBox.h>
#include <quarnix/AFile.h>
#include <quarnix/FileTypeMask.h>
#include <quarnix/FileTypes.h>

#include <core/TException.h>
#include <kestrun/filesystem/Canonical.h>
#include <kestrun/filesystem/DirectoryListing.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/logging/LogFunction.h>

#include <system_error>

namespace fs = kestrun::filesystem;

TLocalizedText AFileBasedResourceManager::sErrorCannotOpenResourceDirectoryForReading(
    "AFileBasedResourceManager", "sErrorCannotOpenResourceDirectoryForReading");

namespace {

// Links followed and shortcuts resolved, as every listing of the resources does.
constexpr std::int32_t KListingOptions = 5;

} // namespace

AFileBasedResourceManager::AFileBasedResourceManager(const fs::path& root) : mRoot(root) {}

// False for a folder as well as for a missing path, since Stat reports both through its result and
// isFolder.
bool AFileBasedResourceManager::IsFile(const TString& path) {
    bool isFolder = false;
    return Stat(path, isFolder) && !isFolder;
}

bool AFileBasedResourceManager::IsFolder(const TString& path) {
    bool isFolder = false;
    return Stat(path, isFolder) && isFolder;
}

// A status error counts as absent. isFolder is written only once the status has been read, so
// callers start it at false.
bool AFileBasedResourceManager::Stat(const TString& path, bool& isFolder) {
    CheckResourcePath(path);
    const fs::path p = ResourceFileSystemPath(mRoot, path);
    if (p.empty()) {
        return false;
    }
    std::error_code code;
    const fs::file_status status = fs::status(p, code);
    if (code) {
        return false;
    }
    isFolder = fs::is_directory(status);
    return fs::exists(status);
}

// Throws when the path does not map, is not a directory, or its status cannot be read; otherwise
// returns the mapped folder.
fs::path AFileBasedResourceManager::ResolveFolder(const TString& path) {
    const fs::path folder = ResourceFileSystemPath(mRoot, path);
    std::error_code code;
    if (folder.empty() || !fs::is_directory(fs::status(folder, code)) || code) {
        ThrowMissingResource(path);
    }
    return folder;
}

// The message box comes first; the TException carries no text of its own.
void AFileBasedResourceManager::ThrowMissingResource(const TString& path) {
    ShowMessageBox(sErrorMissingResource, path);
    throw TException();
}

// With files true, directories are skipped by the listing itself. With files false, only entries
// whose status says directory are kept. A scan error is logged and gives an empty list rather than
// an exception.
std::vector<fs::path> AFileBasedResourceManager::ListEntries(const TString& folderPath, bool files,
                                                             const TFileTypeMask* mask) {
    const fs::path folder = ResolveFolder(folderPath);

    // The filter sees each entry resolved: an entry (a link) that leads out of the resources is
    // left out, as its resource path would be refused.
    std::error_code code;
    // When canonical fails, realRoot stays empty and the filter rejects every entry, so the
    // listing comes out empty.
    const fs::path realRoot = fs::canonical(mRoot, code);
    const fs::directory_entry_filter filter = [&](const fs::path& resolved) {
        if (realRoot.empty() || !fs::is_descendant_or_same(resolved, realRoot)) {
            return false;
        }
        return mask == nullptr || mask->Contains(AFileTypes::FileTypeOfPath(resolved));
    };
    // The error from canonical must not be read as a failure of the scan.
    code.clear();
    const std::vector<fs::directory_entry> entries = fs::directory_entries(
        folder, files ? fs::skip_directories : 0, KListingOptions, filter, code);
    if (code) {
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        line << "Failed to scan folder " << folder << " (" << code.message() << ")";
        return {};
    }

    std::vector<fs::path> kept;
    for (const fs::directory_entry& entry : entries) {
        if (!files) {
            std::error_code statusCode;
            const fs::file_status status = entry.status(statusCode);
            // An entry whose status cannot be read is dropped silently.
            if (statusCode || !fs::is_directory(status)) {
                continue;
            }
        }
        kept.push_back(entry.path());
    }
    return kept;
}

// Only the last path element of each kept entry is returned, in the order the listing gives.
std::vector<TString> AFileBasedResourceManager::ListFiles(const TString& folder,
                                                          const TFileTypeMask& mask) {
    std::vector<TString> names;
    for (const fs::path& p : ListEntries(folder, true, &mask)) {
        names.push_back(fs::StringFromPath(p.filename()));
    }
    return names;
}

std::vector<TString> AFileBasedResourceManager::ListFolders(const TString& folder) {
    std::vector<TString> names;
    for (const fs::path& p : ListEntries(folder, false, nullptr)) {
        names.push_back(fs::StringFromPath(p.filename()));
    }
    return names;
}

// The empty resource path and folders are refused with the directory error. The parent must
// resolve to a folder, otherwise ThrowMissingResource throws, before the file itself is mapped and
// opened for reading.
TPtr<AFile> AFileBasedResourceManager::OpenResource(const TString& path) {
    if (IsEmptyResourcePath(path) || IsFolder(path)) {
        throw TException(sErrorCannotOpenResourceDirectoryForReading);
    }
    ResolveFolder(ParentResourcePath(path));
    // The whole path once more: its last element must not lead out of the folder either.
    const fs::path filePath = ResourceFileSystemPath(mRoot, path);
    if (filePath.empty()) {
        ThrowMissingResource(path);
    }
    TPtr<AFile> file = AFile::Create();
    file->SetPath(filePath);
    file->Open(AStreamDevice::KOpenRead);
    return file;
}

// Gives an empty string when the path does not map, else the normalised file-system path.
TString AFileBasedResourceManager::FilePathOf(const TString& path) {
    const fs::path p = ResourceFileSystemPath(mRoot, path);
    if (p.empty()) {
        return KEmptyString;
    }
    return fs::StringFromPath(fs::normalize(p));
}

// Both sides are normalised before the containment test. For root /r and /r/a/b the result is
// "a/b", with generic separators; a path outside the root gives kEmptyResourcePath.
TString AFileBasedResourceManager::ResourcePathOf(const TString& fileSystemPath) {
    const fs::path p = fs::PathFromString(fileSystemPath);
    const fs::path normalPath = fs::normalize(p);
    const fs::path normalRoot = fs::normalize(mRoot);
    if (normalPath.compare(normalRoot) != 0 && !fs::is_strict_descendant(normalPath, normalRoot)) {
        return kEmptyResourcePath;
    }
    const fs::path relative = fs::relative(p, mRoot);
    // The root itself comes out as "."; its resource path is the root's.
    if (relative.empty() || relative.native() == ".") {
        return kResourceRoot;
    }
    return TString::FromUtf8(relative.generic_string());
}
