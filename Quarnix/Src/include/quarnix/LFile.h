#pragma once
// The local file device. Reads and writes go through a descriptor with a buffer of its own.
// Opening for writing (mode 1) is a safe save: the bytes go to a temporary file beside the
// target, created exclusively, and Close flushes it to the disk and renames it over the target
// in one step, keeping the target's permission bits. Until then, and whenever a write, flush
// or sync failed, the target stays as it was.

#include <quarnix/AFile.h>

#include <cstdint>
#include <string>
#include <vector>

class LFile : public AFile {
public:
    // Candidates of the temporary name tried before a safe write gives up.
    static constexpr int32_t KTemporaryNameAttempts = 10000;

    LFile();
    // Closes without committing: a safe write never closed leaves the target untouched and its
    // temporary file in the folder.
    ~LFile() override;

    bool IsReadable() const override { return mReadable; }
    bool IsWritable() const override { return mWritable; }
    // -1 when closed.
    int64_t Tell() const override;
    void Seek(int64_t position) override;
    bool CanSeek() const override { return true; }
    bool IsStorageDevice() const override { return true; }
    // Pending writes are flushed first; -1 when the size cannot be read.
    int64_t Size() override;
    void Open(int32_t mode) override;
    void Close() override;
    kestrun::filesystem::path GetPath() const override { return mPath; }
    // Failures are not reported here (a safe write then is not committed).
    void Flush() override;
    bool ReadRaw(void* buffer, int32_t count, int32_t* countRead) override;
    void WriteRaw(const void* data, int32_t count) override;

    void SetPath(const kestrun::filesystem::path& path) override;
    void SetFileType(int32_t fileType, bool adjustExtension) override;
    int32_t GetFileType() const override { return mFileType; }
    bool Exists() const override;
    int64_t GetModificationTime(bool noThrow, bool flushFirst) override;
    // Failures are not reported.
    void SetModificationTime(int64_t seconds) override;

    int64_t FileSize() override;
    void Truncate() override;
    void SetBufferSize(int32_t bytes) override { mBufferSize = bytes > 0 ? bytes : 0; }
    // No platform hooks exist here: both do nothing.
    void PlatformHook1(void*, void*, void*, int32_t) override {}
    void PlatformHook2(void*, void*, void*, TPlatformValue) override {}
    // An open-file-description lock: exclusive when the device is open for writing, shared
    // when it is open for reading only.
    bool TryLock() override;
    void ReleaseLock() override;
    bool CanAppend() override;
    int FileDescriptor() const override { return mDescriptor; }
    void MarkWriteFailed() override { mWriteFailed = true; }

    // The file name of the temporary file of the safe write under way; empty otherwise.
    const std::u16string& TemporaryName() const { return mTempName; }

private:
    kestrun::filesystem::path Folder() const;
    kestrun::filesystem::path TemporaryPath() const;
    // Creates the temporary file of a safe write exclusively; -1 when no name could be had.
    int CreateTemporaryFile(uint32_t permissions);
    void ResetAfterFailedOpen();
    [[noreturn]] void Throw(const TLocalizedText& text) const;

    // Writes the buffered bytes out; false (and the safe write spoiled) on failure.
    bool FlushWrites();
    // Gives the bytes read ahead back to the file, so that its offset is the device position.
    bool DropReadAhead();
    // Commits the closed temporary file over the target; true when it was committed.
    bool Commit();

    int mDescriptor;
    bool mReadable;
    bool mWritable;
    // The last transfer was a read: a write must first give the read-ahead back, a read after
    // a write must first write the buffered bytes out.
    bool mLastWasRead;
    bool mNoCommit;
    // A write, flush or truncation failed during the safe write under way.
    bool mWriteFailed;
    int32_t mBufferSize;
    kestrun::filesystem::path mPath;
    std::u16string mTempName;
    int32_t mFileType;

    // One buffer serves both directions: bytes read ahead are [mReadBegin, mReadEnd), bytes
    // waiting to be written are [0, mWriteFill). Never both at once.
    std::vector<char> mBuffer;
    int32_t mReadBegin;
    int32_t mReadEnd;
    int32_t mWriteFill;
};
