/*
 * Maps between file types, four-character codes, extensions and short names by looking them up in
 * the shared file-type registry. Each accessor asks SFileTypeRegistry() for the matching info
 * record and returns one field of it. A path is typed by taking the extension of its last
 * component, dot included, and looking that up. The result is then filtered by a type mask, and 0
 * is returned when the name has no extension, the registry knows none, or the mask excludes it.
 */
#include <quarnix/FileTypeRegistry.h>
#include <quarnix/FileTypes.h>

#include <string>
#include <string_view>

namespace {

// From the last '.' of the file name to its end. "." and ".." have none; ".aif" is all
// extension; a name ending in '.' has the extension ".".
std::string_view ExtensionOfFileName(std::string_view name) {
    // Without this, rfind would find the dot in "." and ".." and treat them as extensions.
    if (name == "." || name == "..") {
        return {};
    }
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

} // namespace

AFileTypes::TFileType AFileTypes::FileTypeFromFourCC(std::int32_t fourCC) {
    return SFileTypeRegistry().InfoForFourCC(fourCC).mFileType;
}

std::int32_t AFileTypes::FourCCOfFileType(TFileType fileType) {
    return SFileTypeRegistry().InfoForFileType(fileType).mFourCC;
}

const std::vector<const char*>& AFileTypes::ExtensionsOfFileType(TFileType fileType) {
    return SFileTypeRegistry().InfoForFileType(fileType).mExtensions;
}

const char* AFileTypes::ShortNameOfFileType(TFileType fileType) {
    return SFileTypeRegistry().InfoForFileType(fileType).mShortName;
}

AFileTypes::TFileType AFileTypes::FileTypeOfPathInMask(const kestrun::filesystem::path& path,
                                                       TFileTypeMask mask) {
    const TFileTypeRegistry& registry = SFileTypeRegistry();
    // The native text is already UTF-8 here.
    const std::string fileName = path.filename().native();
    // The native text of the file name is read, so the extension always comes from the last
    // component, whatever folders hold it.
    const std::string_view extension = ExtensionOfFileName(fileName);
    if (extension.empty()) {
        return 0;
    }
    // The key keeps the leading dot and its case as written: "take.AIF" is looked up as ".AIF".
    const TFileTypeInfo& info = registry.InfoForExtension(std::string(extension));
    if (!info.IsValid()) {
        return 0;
    }
    // A known type outside the mask is reported as 0, the same as an unknown one.
    return mask.Contains(info.mFileType) ? info.mFileType : 0;
}

AFileTypes::TFileType AFileTypes::FileTypeOfPath(const kestrun::filesystem::path& path) {
    // Every type passes the All mask, so only the extension decides the result.
    return FileTypeOfPathInMask(path.filename(), TFileTypeMask::All());
}
