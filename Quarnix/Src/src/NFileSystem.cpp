/*
 * Wraps filesystem operations so that they throw localized TException errors carrying the path
 * text, usually after logging the failure. Several functions also work on path names only: typing
 * and extending them by file type, splitting them into components, making names fit for a file
 * system, and numbering them. TouchFile goes through AFile, so creating a file uses the same open
 * path as other file writes.
 */
#include <quarnix/NFileSystem.h>

#include <core/TException.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/filesystem/PathString.h>
#include <kestrun/filesystem/RecycleBin.h>
#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/string/case_mapping.h>
#include <quarnix/AFile.h>
#include <quarnix/FileAttributeQueries.h>
#include <quarnix/FileTypes.h>

#include <chrono>
#include <string>

namespace kfs = kestrun::filesystem;

namespace NFileSystem {

TLocalizedText sErrorCantCreateDirectory("NFileSystem", "sErrorCantCreateDirectory");
TLocalizedText sErrorCantRenameDirectory("NFileSystem", "sErrorCantRenameDirectory");
TLocalizedText sErrorCantMoveDirectory("NFileSystem", "sErrorCantMoveDirectory");
TLocalizedText sErrorDirectoryNotFound("NFileSystem", "sErrorDirectoryNotFound");
TLocalizedText sErrorCantDeleteFile("NFileSystem", "sErrorCantDeleteFile");
TLocalizedText sErrorFileNotFound("NFileSystem", "sErrorFileNotFound");
TLocalizedText sErrorCantReadFolderFlags("NFileSystem", "sErrorCantReadFolderFlags");
TLocalizedText sErrorDiskFull("NFileSystem", "sErrorDiskFull");
TLocalizedText sErrorCantCopyFile("NFileSystem", "sErrorCantCopyFile");
TLocalizedText sErrorCantMoveFile("NFileSystem", "sErrorCantMoveFile");
TLocalizedText sErrorCantRemoveReadOnlyAtrribute("NFileSystem",
                                                 "sErrorCantRemoveReadOnlyAtrribute");
TLocalizedText sErrorPossiblePermissonProblem(
    "NFileSystem", "sErrorPossiblePermissonProblem",
    u"Velm could not access the Application Support folder located in the Library folder of "
    u"your home folder. Most likely this is because of a permission problem. Please try to "
    u"allow write access to that folder for the current user. If you don't know how to do "
    u"this, you can get instructions in the FAQ section at www.kestrun.example.");

const kfs::path KDesktopIniName("Desktop.ini");

namespace {

// The log line joins the text, the path and the system's message for the error code.
void LogFailure(const char* what, const kfs::path& p, const std::error_code& code) {
    using namespace kestrun::logging;
    KESTRUN_LOG_DEFAULT(LogLevel::error) << what << p << ": " << code.message();
}

[[noreturn]] void Throw(const TLocalizedText& text, const kfs::path& p) {
    throw TException(text, kfs::StringFromPath(p));
}

bool IsMissing(kfs::file_type type) {
    return type == kfs::file_type::none || type == kfs::file_type::not_found;
}

} // namespace

kfs::path CreateDirectories(const kfs::path& p) {
    std::error_code code;
    kfs::create_directories(p, code);
    if (code) {
        LogFailure("failed to create directories ", p, code);
        Throw(sErrorCantCreateDirectory, p);
    }
    // The path is returned, so a caller can create a folder and use it in one expression.
    return p;
}

void DeleteFileOrFolder(const kfs::path& p) {
    std::error_code code;
    // Offers the path to a mounted virtual filesystem first, else removes the real tree.
    kfs::remove_all(p, code);
    if (code) {
        LogFailure("failed to delete file/folder ", p, code);
        Throw(sErrorCantDeleteFile, p);
    }
}

void MoveToTrash(const kfs::path& p) {
    std::error_code code;
    const bool moved = kfs::move_to_trash(p, code);
    // A false result with no error code still counts as a failure, so it is logged and thrown too.
    if (!moved || code) {
        LogFailure("failed to move to trash ", p, code);
        Throw(sErrorCantDeleteFile, p);
    }
}

void CopyFileOrFolder(const kfs::path& from, const kfs::path& to) {
    std::error_code code;
    kfs::copy(
        from, to, kfs::copy_options::none, [](const kfs::path&) { return true; },
        kfs::copy_notification(), code);
    // A full disk gets its own message with no path, and any other copy error names the source.
    if (code == std::errc::no_space_on_device) {
        throw TException(sErrorDiskFull);
    }
    if (code) {
        Throw(sErrorCantCopyFile, from);
    }
}

void ClearReadOnly(const kfs::path& p) {
    std::error_code code;
    // Only a failure that carries an error code throws. A missing file becomes file-not-found, and
    // anything else becomes a failure to clear the read-only attribute.
    if (!ClearReadOnlyAttribute(p, code) && code) {
        Throw(code == std::errc::no_such_file_or_directory ? sErrorFileNotFound
                                                           : sErrorCantRemoveReadOnlyAtrribute,
              p);
    }
}

void TouchFile(const kfs::path& p, int64_t size) {
    const int32_t fileType = AFileTypes::FileTypeOfPathInMask(p, TFileTypeMask::All());
    std::error_code code;
    // The status is read before Open, because opening creates a missing file and would hide that
    // it was new.
    const kfs::file_status s = kfs::status(p, code);
    TPtr<AFile> file = AFile::Create();
    file->SetPath(p);
    file->SetFileType(fileType, true);
    // Opening for reading and writing creates a missing file and never truncates.
    file->Open(AStreamDevice::KOpenReadWrite);
    if (IsMissing(s.type())) {
        if (size > 0) {
            // Writing one zero byte at size - 1 sets the length: a size of 100 writes at offset 99
            // and gives a 100-byte file.
            file->Seek(size - 1);
            const char zero = 0;
            file->Write(&zero, 1);
        }
        file->Close();
        return;
    }
    // An existing file keeps its contents and only gets a new modification time, in whole seconds
    // since the epoch.
    file->Close();
    const auto now = std::chrono::system_clock::now();
    file->SetModificationTime(
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

TString LeafName(const kfs::path& p) {
    return kfs::StringFromPath(kfs::filename(p));
}

TString GenericPathString(const kfs::path& p) {
    return kfs::StringFromPath(kfs::normalize(p));
}

// Components come out without "." entries and with a lone "/" for an absolute path, so "/a/./b"
// gives "/", "a" and "b".
std::vector<TString> PathComponents(const kfs::path& p) {
    std::vector<TString> components;
    const bool hasRootName = p.has_root_name();
    bool first = true;
    for (const kfs::path& element : p) {
        const std::string& text = element.native();
        if (first && hasRootName) {
            // A virtual root name and the root directory after it form one component, as a
            // drive and its separator do.
            components.push_back(kfs::StringFromPath(element));
        } else if (text == "/") {
            if (components.empty()) {
                components.emplace_back("/");
            } else if (components.size() == 1 && hasRootName) {
                components.front().AppendBackslash();
            }
        } else if (text != ".") {
            components.push_back(kfs::StringFromPath(element));
        }
        first = false;
    }
    return components;
}

// The file name is checked and extended the same way as LFile::SetFileType, but the path is
// returned as a new value.
kfs::path WithFileTypeExtension(const kfs::path& p, int32_t fileType) {
    if (fileType == 0) {
        return p;
    }
    const std::vector<const char*>& extensions = AFileTypes::ExtensionsOfFileType(fileType);
    const std::string extension = p.extension().native();
    if (!extension.empty()) {
        const std::string lower = kestrun::string::to_lower(extension);
        for (const char* known : extensions) {
            if (lower == known) {
                return p;
            }
        }
    }
    if (extensions.empty()) {
        return p;
    }
    // An existing extension stays in front of the new one.
    return kfs::path(p.native() + extensions.front());
}

kfs::path SanitizedFileName(const std::u16string& name) {
    std::u16string text = name;
    for (char16_t& unit : text) {
        switch (unit) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            unit = u'_';
            break;
        default:
            // All control characters below 0x20 are replaced as well, together with the reserved
            // characters listed above.
            if (unit < 0x20) {
                unit = u'_';
            }
            break;
        }
    }
    // The name cannot start with a dot: ".a:b" becomes "_a_b".
    if (!text.empty() && text.front() == u'.') {
        text.front() = u'_';
    }
    return kfs::path(text);
}

TString SanitizedFileName(const TString& name) {
    return kfs::StringFromPath(SanitizedFileName(name.wstring()));
}

kfs::path NumberedPath(const kfs::path& p, int32_t n) {
    if (n < 1) {
        return p;
    }
    // The number goes after the whole name, extension included, so "song.aif" with 2 gives
    // "song.aif-2". A value below 1 leaves the path unchanged.
    return kfs::path(p.native() + "-" + std::to_string(n));
}

bool IsRegularFile(const kfs::path& p) {
    std::error_code code;
    // A status error gives a status that is not a regular file, so any failure returns false.
    return kfs::is_regular_file(kfs::status(p, code));
}

} // namespace NFileSystem
