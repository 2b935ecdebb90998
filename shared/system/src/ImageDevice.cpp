/*
 * Provides two image devices, one reading a memory block and one reading a file descriptor opened
 * for reading. Both read from their own position, return short counts at the end of the data, and
 * report the count through countRead. File errors throw a TException naming the action, the path
 * and the system's message.
 */
#include <system/ImageDevice.h>

#include <core/TException.h>
#include <core/TLocalizedText.h>
#include <core/TString.h>
#include <platform/FileDescriptor.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

[[noreturn]] void ThrowFileError(const char* what, const kestrun::filesystem::path& file,
                                 const std::error_code& error) {
    throw TException(TLocalizedText(
        TString::FromUtf8(std::string(what) + " '" + file.native() + "': " + error.message())));
}

} // namespace

bool TImageMemoryDevice::Read(void* buffer, int32_t count, int32_t* countRead) {
    int32_t available = 0;
    // Nothing is read for a count of 0 or less, or for a position outside the data. For example,
    // size 100, position 90 and count 20 copies 10 bytes.
    if (count > 0 && mPosition >= 0 && static_cast<uint64_t>(mPosition) < mSize) {
        const uint64_t left = mSize - static_cast<uint64_t>(mPosition);
        available = static_cast<int32_t>(std::min<uint64_t>(left, static_cast<uint64_t>(count)));
        std::memcpy(buffer, mData + mPosition, static_cast<size_t>(available));
        mPosition += available;
    }
    if (countRead != nullptr) {
        *countRead = available;
    }
    // Always true; a short read shows only in countRead.
    return true;
}

TImageFileDevice::TImageFileDevice(const kestrun::filesystem::path& file) : mPath(file) {
    std::error_code error;
    mDescriptor =
        platform::OpenFileDescriptor(file.c_str(), platform::FileOpenMode::read, 0, error);
    // A failed open throws, so a constructed device always holds an open descriptor.
    if (mDescriptor < 0) {
        ThrowFileError("Cannot open", file, error);
    }
}

TImageFileDevice::~TImageFileDevice() {
    // Only read from: a failed close loses nothing.
    (void)platform::CloseFileDescriptor(mDescriptor);
}

bool TImageFileDevice::Read(void* buffer, int32_t count, int32_t* countRead) {
    int32_t total = 0;
    std::error_code error;
    // The size is taken on each call, so each read sees the file as it is at that moment.
    const int64_t size = platform::FileDescriptorSize(mDescriptor, error);
    if (size < 0) {
        ThrowFileError("Cannot read", mPath, error);
    }
    // Outside the file there is nothing to read, and the descriptor may not even be placed there.
    if (count > 0 && mPosition >= 0 && mPosition < size) {
        if (platform::SeekFileDescriptor(mDescriptor, mPosition, platform::SeekOrigin::begin,
                                         error) < 0) {
            ThrowFileError("Cannot read", mPath, error);
        }
        auto* bytes = static_cast<char*>(buffer);
        // A read may return fewer bytes than asked, so this loops until count bytes arrive or a
        // read returns 0 at the end of the file.
        while (total < count) {
            const int64_t got = platform::ReadFileDescriptor(
                mDescriptor, bytes + total, static_cast<size_t>(count - total), error);
            if (got < 0) {
                ThrowFileError("Cannot read", mPath, error);
            }
            if (got == 0) {
                break;
            }
            total += static_cast<int32_t>(got);
        }
        mPosition += total;
    }
    if (countRead != nullptr) {
        *countRead = total;
    }
    return true;
}
