#include <kestrun/database/TextFiles.h>

#include <core/TException.h>
#include <core/TNarrowString.h>
#include <core/TStringConversions.h>
#include <quarnix/AFile.h>

#include <cstdint>
#include <vector>

namespace {

// The file type "text"; its extensions are those of a text file.
constexpr int32_t KTextFileType = 22;

// The bytes of the file from its start, the byte-order mark skipped, as text.
TString ReadWholeDevice(AFile& file) {
    const int64_t size = file.Size();
    if (size <= 0) {
        return TString();
    }
    if (size > INT32_MAX) {
        // The device reads at most that much in one call; the file cannot be a text we wrote.
        throw TException(AFile::sErrorFileTooLarge, file.PathText());
    }
    std::vector<char> bytes(static_cast<size_t>(size));
    file.Read(bytes.data(), static_cast<int32_t>(size), nullptr);
    int32_t skip = 0;
    if (size > 2 && HasUtf8Bom(bytes.data())) {
        skip = 3;
    }
    return TString::FromUtf8(bytes.data() + skip, static_cast<int32_t>(size) - skip);
}

bool IsLineBreak(char16_t unit) {
    return unit == u'\r' || unit == u'\n' || unit == u'\u2028' || unit == u'\u2029';
}

} // namespace

void SWriteUtf8(AStreamDevice& device, const TString& text) {
    const TNarrowString bytes = text.ToUtf8();
    if (bytes.Length() > 0) {
        device.Write(bytes.Data(), bytes.Length());
    }
}

void SWriteUtf8(const TString& text, AStreamDevice& device) {
    SWriteUtf8(device, text);
}

void SWriteTextFile(const kestrun::filesystem::path& file, const TString& text, bool asTextFile) {
    TPtr<AFile> device;
    CreateFile(device);
    device->SetPath(file);
    device->SetFileType(asTextFile ? KTextFileType : 0, true);
    device->Open(AStreamDevice::KOpenWrite);
    SWriteUtf8(*device, text);
    // Puts the finished file in place; a device released before this leaves the target alone.
    device->Close();
}

void SWriteTextFile(const TString& text, const kestrun::filesystem::path& file) {
    SWriteTextFile(file, text, true);
}

TString SReadTextFile(const kestrun::filesystem::path& file) {
    TPtr<AFile> device;
    CreateFile(device);
    device->SetPath(file);
    device->Open(AStreamDevice::KOpenRead);
    TString text = ReadWholeDevice(*device);
    device->Close();
    return text;
}

std::vector<TString> SReadTextFileLines(const kestrun::filesystem::path& file, bool /*unused*/) {
    TPtr<AFile> device;
    CreateFile(device);
    device->SetPath(file);
    device->SetFileType(KTextFileType, true);
    device->Open(AStreamDevice::KOpenRead);
    const TString text = ReadWholeDevice(*device);
    device->Close();

    std::vector<TString> lines;
    const std::u16string_view units = text.View();
    size_t start = 0;
    while (start < units.size()) {
        size_t end = start;
        while (end < units.size() && !IsLineBreak(units[end])) {
            ++end;
        }
        lines.emplace_back(units.substr(start, end - start));
        if (end < units.size() && units[end] == u'\r' && end + 1 < units.size() &&
            units[end + 1] == u'\n') {
            ++end;
        }
        start = end + 1;
    }
    return lines;
}
