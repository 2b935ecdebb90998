#pragma once
// A gzip-compressed file over another file device: the inner device opens, closes and (for a
// safe write) commits the file; zlib's gzip stream reads or writes it through a duplicate of
// the inner descriptor. Positions and counts are those of the uncompressed data.

#include <core/TPtr.h>
#include <quarnix/AFile.h>

#include <zlib.h>

#include <cstdint>

class AZipFile : public AAbstractFileDevice {
protected:
    AZipFile() = default;
};

class LZipFile : public AZipFile {
public:
    // A closed device over `inner`, which it opens, closes and releases.
    static TPtr<LZipFile> Create(TPtr<AFile> inner);

    // Closes the gzip stream and the inner device as Close does, without throwing.
    ~LZipFile() override;

    bool IsReadable() const override { return mInner->IsReadable(); }
    bool IsWritable() const override { return mInner->IsWritable(); }
    // The uncompressed offset; -1 without an open gzip stream.
    int64_t Tell() const override;
    void Seek(int64_t position) override;
    bool CanSeek() const override { return IsReadable(); }
    bool IsStorageDevice() const override { return true; }
    // The compressed size when readable, else 0.
    int64_t Size() override;
    // Mode 0 reads, mode 1 writes (a safe write of the inner device); mode 2 opens the inner
    // device only and no gzip stream.
    void Open(int32_t mode) override;
    void Close() override;
    kestrun::filesystem::path GetPath() const override { return mInner->GetPath(); }
    // The inner device's flush; the gzip stream keeps what it holds.
    void Flush() override { mInner->Flush(); }
    bool ReadRaw(void* buffer, int32_t count, int32_t* countRead) override;
    void WriteRaw(const void* data, int32_t count) override;

    void SetPath(const kestrun::filesystem::path& path) override { mInner->SetPath(path); }
    void SetFileType(int32_t fileType, bool adjustExtension) override {
        mInner->SetFileType(fileType, adjustExtension);
    }
    int32_t GetFileType() const override { return mInner->GetFileType(); }
    bool Exists() const override { return mInner->Exists(); }
    int64_t GetModificationTime(bool noThrow, bool flushFirst) override {
        return mInner->GetModificationTime(noThrow, flushFirst);
    }
    void SetModificationTime(int64_t seconds) override { mInner->SetModificationTime(seconds); }

    AFile* Inner() const { return mInner.Get(); }

private:
    explicit LZipFile(TPtr<AFile> inner);
    [[noreturn]] void Throw(const TLocalizedText& text) const;
    // A write stream that failed must not be committed by the inner safe write.
    void FailWrite();

    gzFile mGzFile = nullptr;
    TPtr<AFile> mInner;
    bool mWriting = false;
};
