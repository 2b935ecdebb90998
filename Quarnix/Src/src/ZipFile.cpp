#include <quarnix/ZipFile.h>

#include <core/TException.h>
#include <platform/FileDescriptor.h>

#include <climits>

LZipFile::LZipFile(TPtr<AFile> inner) : mInner(std::move(inner)) {}

TPtr<LZipFile> LZipFile::Create(TPtr<AFile> inner) {
    return TPtr<LZipFile>(new LZipFile(std::move(inner)));
}

LZipFile::~LZipFile() {
    try {
        Close();
    } catch (...) {
        // Nothing can be reported from a destructor.
    }
    // The counted pointer gives the inner device OnRelease before releasing it.
    mInner.Reset();
}

void LZipFile::Throw(const TLocalizedText& text) const {
    throw TException(text, PathText());
}

void LZipFile::FailWrite() {
    if (mWriting) {
        mInner->MarkWriteFailed();
    }
}

int64_t LZipFile::Tell() const {
    if (mGzFile == nullptr) {
        return -1;
    }
    return gztell(mGzFile);
}

void LZipFile::Seek(int64_t position) {
    if (mGzFile == nullptr || gzseek(mGzFile, static_cast<z_off_t>(position), SEEK_SET) < 0) {
        Throw(AFile::sErrorSeek);
    }
}

int64_t LZipFile::Size() {
    return IsReadable() ? mInner->Size() : 0;
}

void LZipFile::Open(int32_t mode) {
    mInner->Open(mode);
    if (mode != KOpenRead && mode != KOpenWrite) {
        return;
    }
    std::error_code error;
    const int duplicate = platform::DuplicateFileDescriptor(mInner->FileDescriptor(), error);
    if (duplicate < 0) {
        Throw(AFile::sErrorCantOpen);
    }
    mGzFile = gzdopen(duplicate, mode == KOpenRead ? "rb" : "wb");
    if (mGzFile == nullptr) {
        // Nothing was written through it; the failed open is what is reported.
        (void)platform::CloseFileDescriptor(duplicate);
        Throw(AFile::sErrorCantOpen);
    }
    mWriting = mode == KOpenWrite;
}

void LZipFile::Close() {
    if (mGzFile == nullptr) {
        return;
    }
    gzFile file = mGzFile;
    mGzFile = nullptr;
    // Closing a write stream writes what deflate still holds and the trailer: when that fails
    // the file is incomplete, and the inner safe write must keep the old file.
    if (gzclose(file) != Z_OK) {
        FailWrite();
    }
    mWriting = false;
    mInner->Close();
}

bool LZipFile::ReadRaw(void* buffer, int32_t count, int32_t* countRead) {
    const int read = mGzFile != nullptr
                         ? gzread(mGzFile, buffer, static_cast<unsigned>(count > 0 ? count : 0))
                         : -1;
    if (countRead != nullptr) {
        *countRead = read;
        if (mGzFile == nullptr) {
            return false;
        }
        int state = Z_OK;
        gzerror(mGzFile, &state);
        return static_cast<unsigned>(state) <= static_cast<unsigned>(Z_STREAM_END);
    }
    if (read != count) {
        Throw(AFile::sErrorRead);
    }
    return true;
}

void LZipFile::WriteRaw(const void* data, int32_t count) {
    if (count == 0) {
        return;
    }
    if (mGzFile == nullptr || count < 0 ||
        gzwrite(mGzFile, data, static_cast<unsigned>(count)) != count) {
        FailWrite();
        Throw(AFile::sErrorWrite);
    }
}
