/*
 * Decides whether a path is browsable. Its bytes must survive a UTF-8 round trip, it must lie
 * outside a drive's recycle bin, and no element may be hidden or hold a replacement character. A
 * file must also be of a browsable type, and a link never passes. When a path of two or more
 * components has a folder-info element, a file in it passes only with a folder-info type. An
 * existing path is judged by its components and whether it is a folder; a missing one by its
 * elements and its name alone.
 */
#include <filedb/BrowsablePaths.h>

#include <kestrun/velm_library/FolderKinds.h>

#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/string/conversion.h>

#include <quarnix/FileTypes.h>
#include <quarnix/NFileSystem.h>

#include <algorithm>
#include <string_view>
#include <system_error>

namespace kfs = kestrun::filesystem;

namespace {

// Folds only A to Z, so "$RECYCLE.BIN" equals "$recycle.bin" while all other characters must match
// exactly; texts of different length are never equal.
bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    const auto fold = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// The types kept inside a folder-info folder: preferences, device files of the hosted device
// environment and XMP side files.
bool IsFolderInfoType(AFileTypes::TFileType fileType) {
    return fileType == 10 || fileType == 51 || fileType == 67;
}

AFileTypes::TFileType TypeOfName(const kfs::path& name) {
    return AFileTypes::FileTypeOfPathInMask(name, TFileTypeMask::All());
}

// A name that does not decode would come back from the database as another name.
bool IsValidUtf8(const std::string& bytes) {
    const std::u16string decoded = kestrun::string::utf8_to_utf16(bytes);
    return kestrun::string::utf16_to_utf8(decoded.data(), decoded.data() + decoded.size()) == bytes;
}

bool HoldsReplacementCharacter(const TString& component) {
    return component.View().find(u'\uFFFD') != std::u16string_view::npos;
}

// A missing path: only its name can be judged.
bool IsBrowsableMissingPath(const kfs::path& path) {
    bool folderInfo = false;
    for (const kfs::path& element : path) {
        const TString text = kfs::StringFromPath(element);
        // Root and "." elements carry no name to judge, so they neither hide the path nor count as
        // folder-info elements.
        if (element.native() == "." || element.native() == "/") {
            continue;
        }
        if (IsHiddenPathElement(text)) {
            return false;
        }
        folderInfo = folderInfo || IsFolderInfoElement(text);
    }
    // A name without a stem passes before any type check; hidden elements were already refused
    // above.
    if (path.stem().empty()) {
        return true;
    }
    const AFileTypes::TFileType fileType = TypeOfName(path);
    if (!KBrowsableFileTypes.Contains(fileType)) {
        return false;
    }
    // The folder-info rule needs at least two components, as in IsBrowsableComponents; otherwise
    // any browsable type passes.
    if (NFileSystem::PathComponents(path).size() < 2 || !folderInfo) {
        return true;
    }
    return IsFolderInfoType(fileType);
}

} // namespace

bool IsHiddenPathElement(const TString& element) {
    const std::u16string_view text = element.View();
    // An empty element is not hidden; one that starts with '.', such as ".git", or equals either
    // info folder name is.
    return !text.empty() && (text.front() == u'.' || text == KPresetInfoNameText.View() ||
                             text == KProjectInfoFolderNameText.View());
}

bool IsFolderInfoElement(const TString& element) {
    return element.View() == KFolderInfoFolderNameText.View();
}

bool IsRecycleBinPath(const std::vector<TString>& components) {
    static const TString KRecycleBin(u"$recycle.bin");
    static const TString KRecycled(u"recycled");
    static const TString KRecycler(u"recycler");
    // Needs a drive component with a colon second, then the folder: {"D:", "RECYCLER", "x"} is a
    // recycle bin path, {"RECYCLER"} is not.
    if (components.size() < 2) {
        return false;
    }
    const std::u16string_view drive = components[0].View();
    if (drive.size() < 2 || drive[1] != u':') {
        return false;
    }
    const std::u16string_view folder = components[1].View();
    return EqualsAsciiNoCase(folder, KRecycleBin.View()) ||
           EqualsAsciiNoCase(folder, KRecycled.View()) ||
           EqualsAsciiNoCase(folder, KRecycler.View());
}

bool IsBrowsablePath(const kfs::path& path) {
    if (!IsValidUtf8(path.string())) {
        return false;
    }
    std::error_code error;
    const kfs::file_status status = kfs::status(path, error);
    // status follows links; only a missing target is judged by its name, and any other error
    // refuses the path.
    if (error == std::errc::no_such_file_or_directory) {
        return IsBrowsableMissingPath(path);
    }
    if (error) {
        return false;
    }
    return IsBrowsableComponents(NFileSystem::PathComponents(path), kfs::is_directory(status));
}

bool IsBrowsableComponents(const std::vector<TString>& components, bool isDirectory) {
    if (components.empty() || IsRecycleBinPath(components)) {
        return false;
    }
    for (const TString& component : components) {
        if (IsHiddenPathElement(component) || HoldsReplacementCharacter(component)) {
            return false;
        }
    }
    if (!isDirectory) {
        // Only the last component's name decides the file's type; folders skip both type tests.
        const AFileTypes::TFileType fileType = TypeOfName(kfs::PathFromString(components.back()));
        if (!KBrowsableFileTypes.Contains(fileType)) {
            return false;
        }
        if (components.size() >= 2 &&
            std::any_of(components.begin(), components.end(), IsFolderInfoElement) &&
            !IsFolderInfoType(fileType)) {
            return false;
        }
    }
    // Links are never browsable: lstat, never stat.
    std::error_code error;
    // An error here leaves a status that is no link, so the path then counts as browsable.
    const kfs::file_status status = kfs::symlink_status(kfs::PathFromComponents(components), error);
    return !kfs::is_symlink(status);
}
