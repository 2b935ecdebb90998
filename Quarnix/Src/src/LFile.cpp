/*
 * Buffers reads and writes to one file descriptor through a single byte buffer, and writes
 * whole-file replacements through a temporary file. Open chooses the mode: reading, read-write in
 * place, or writing, which goes into an exclusively created temporary file in the target's folder.
 * Close flushes and syncs that file, then commits it over the target by a replace, or deletes it
 * on any failure. The buffer holds read-ahead (mReadBegin to mReadEnd) or pending writes
 * (mWriteFill); mLastWasRead records which, and each change of direction flushes the writes or
 * seeks back over unused read-ahead. Failures are thrown as TException carrying the path text.
 */
#include <quarnix/FileTypes.h>
#include <quarnix/LFile.h>

#include <core/Fatal.h>
#include <core/TErrorStateGuard.h>
#include <core/TException.h>
#include <core/TStringLogLine.h>
#include <kestrun/filesystem/PathResolution.h>
#include <kestrun/logging/LogFunction.h>
#include <kestrun/string/case_mapping.h>
#include <platform/FileDescriptor.h>
#include <platform/FileEntry.h>

#include <algorithm>
#include <cstring>

namespace kfs = kestrun::filesystem;

namespace {

// A new file gets these bits less the umask, as any program's new file does.
constexpr uint32_t KNewFilePermissions = 0666;
// This is the owner-write bit of a mode. Without it, an existing target counts as read-only when
// it is opened for writing.
constexpr uint32_t KOwnerWrite = 0200;

bool IsMissing(const std::error_code& error) {
    // A missing folder on the way counts as a missing file, as "path not found" does.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace

// The 4096-byte buffer is only allocated by Open and released by Close. A descriptor of -1 means
// the object is closed.
LFile::LFile()
    : mDescriptor(-1), mReadable(false), mWritable(false), mLastWasRead(false), mNoCommit(false),
      mWriteFailed(false), mBufferSize(4096), mFileType(0), mReadBegin(0), mReadEnd(0),
      mWriteFill(0) {}

LFile::~LFile() {
    // A destroyed object never commits. With mNoCommit set, Close skips the replace, so a
    // write-mode file left open keeps the target unchanged.
    mNoCommit = true;
    try {
        Close();
    } catch (...) {
        // Nothing can be reported from a destructor.
    }
}

void LFile::Throw(const TLocalizedText& text) const {
    throw TException(text, PathText());
}

kfs::path LFile::Folder() const {
    return kfs::parent_path(mPath);
}

kfs::path LFile::TemporaryPath() const {
    return Folder() / kfs::path(mTempName);
}

// ---- Buffer -----------------------------------------------------------------------------------

bool LFile::FlushWrites() {
    // Clearing the fill even after a failed write lets the next writes start at the front of the
    // buffer. The mWriteFailed flag makes sure Close will not commit a file that is missing bytes.
    if (mWriteFill == 0) {
        return true;
    }
    std::error_code error;
    const bool written = platform::WriteFileDescriptor(mDescriptor, mBuffer.data(),
                                                       static_cast<size_t>(mWriteFill), error);
    // Bytes that could not be written are dropped, as a stream drops them.
    mWriteFill = 0;
    if (!written) {
        mWriteFailed = true;
    }
    return written;
}

// The descriptor has read past the logical position by the unused read-ahead. Seeking back by that
// amount makes the next write land where the reader stopped. For example, with 3996 bytes unread
// the descriptor moves back 3996.
bool LFile::DropReadAhead() {
    const int64_t ahead = mReadEnd - mReadBegin;
    mReadBegin = mReadEnd = 0;
    std::error_code error;
    return platform::SeekFileDescriptor(mDescriptor, -ahead, platform::SeekOrigin::current,
                                        error) >= 0;
}

// ---- Positions and sizes ----------------------------------------------------------------------

int64_t LFile::Tell() const {
    if (mDescriptor < 0) {
        return -1;
    }
    std::error_code error;
    const int64_t offset =
        platform::SeekFileDescriptor(mDescriptor, 0, platform::SeekOrigin::current, error);
    if (offset < 0) {
        return -1;
    }
    // Example: after a 4096-byte fill the descriptor is at 8192, and 100 bytes have been consumed.
    // The logical position is 8192 - (4096 - 100) = 4196. Pending writes count forward, so offset
    // 1000 with 50 buffered bytes gives 1050.
    return offset - (mReadEnd - mReadBegin) + mWriteFill;
}

void LFile::Seek(int64_t position) {
    // Pending writes must reach the file at their old position before the descriptor moves.
    if (mDescriptor < 0 || !FlushWrites()) {
        Throw(sErrorSeek);
    }
    mReadBegin = mReadEnd = 0;
    std::error_code error;
    if (platform::SeekFileDescriptor(mDescriptor, position, platform::SeekOrigin::begin, error) <
        0) {
        Throw(sErrorSeek);
    }
}

int64_t LFile::Size() {
    if (mDescriptor < 0) {
        return -1;
    }
    // Flushing first makes the descriptor's size include buffered bytes that have not been written
    // yet.
    if (mWritable) {
        FlushWrites();
    }
    std::error_code error;
    return platform::FileDescriptorSize(mDescriptor, error);
}

// ---- Opening and closing ----------------------------------------------------------------------

int LFile::CreateTemporaryFile(uint32_t permissions) {
    const std::string ownName = kfs::filename(mPath).native();
    const kfs::path folder = Folder();
    int32_t attempts = 0;
    // Only names that are actually tried count towards KTemporaryNameAttempts. A number that gives
    // the target's own name is skipped without counting.
    for (int32_t n = 0; attempts < KTemporaryNameAttempts; ++n) {
        char name[32];
        const int32_t length = FormatToBuffer(name, sizeof name, "KestrunTmp-%*.*d", 4, 4, n);
        // A formatting error or a name too long for the 32-byte buffer ends the search with -1.
        if (length < 0 || length >= static_cast<int32_t>(sizeof name)) {
            return -1;
        }
        if (ownName == name) {
            continue;
        }
        ++attempts;
        // Created exclusively: a name taken by anything, even by a dangling link, is skipped,
        // and no other writer can be handed the same file.
        std::error_code error;
        const kfs::path candidate = folder / kfs::path(name);
        const int descriptor = platform::OpenFileDescriptor(
            candidate.c_str(), platform::FileOpenMode::createExclusive, permissions & 0777, error);
        if (descriptor >= 0) {
            mTempName.assign(name, name + length);
            return descriptor;
        }
        // A taken name moves on to the next number. Any other error, such as no permission in the
        // folder, fails at once.
        if (error != std::errc::file_exists) {
            return -1;
        }
    }
    return -1;
}

void LFile::ResetAfterFailedOpen() {
    mDescriptor = -1;
    mReadable = mWritable = false;
    mTempName.clear();
}

// Opening an object that is already open closes it first, which commits or discards its earlier
// write.
void LFile::Open(int32_t mode) {
    if (mDescriptor >= 0) {
        Close();
    }
    mWriteFailed = false;
    std::error_code error;
    switch (mode) {
    case KOpenRead:
        mDescriptor =
            platform::OpenFileDescriptor(mPath.c_str(), platform::FileOpenMode::read, 0, error);
        mReadable = true;
        mLastWasRead = true;
        break;
    case KOpenWrite: {
        // Read-only means the owner may not write; the check never touches the target.
        const platform::FileStatus target =
            platform::QueryStatus(mPath.c_str(), platform::LinkPolicy::follow, error);
        // A missing target gets the default mode. An existing one passes its own mode on to the
        // temporary file.
        uint32_t permissions = KNewFilePermissions;
        if (!error) {
            if ((target.permissions & KOwnerWrite) == 0) {
                Throw(sErrorFileIsReadOnly);
            }
            permissions = target.permissions;
        } else if (!IsMissing(error)) {
            // Any status error other than a missing file is reported as read-only, before a
            // temporary file is made.
            Throw(sErrorFileIsReadOnly);
        }
        mDescriptor = CreateTemporaryFile(permissions);
        // Only an existing target has a mode to restore; a new file keeps what the umask left.
        if (mDescriptor >= 0 && !error) {
            // The umask may have taken bits away; the replacement keeps the target's mode.
            std::error_code ignored;
            platform::SetFileDescriptorPermissions(mDescriptor, permissions, ignored);
        }
        mWritable = true;
        mLastWasRead = false;
        break;
    }
    case KOpenReadWrite:
        mDescriptor = platform::OpenFileDescriptor(
            mPath.c_str(), platform::FileOpenMode::readWriteCreate, KNewFilePermissions, error);
        mReadable = mWritable = true;
        mLastWasRead = true;
        break;
    // An unknown mode leaves the descriptor at -1, so it is reported below as unable to open.
    default:
        break;
    }
    if (mDescriptor < 0) {
        ResetAfterFailedOpen();
        Throw(sErrorCantOpen);
    }
    mBuffer.assign(static_cast<size_t>(mBufferSize), 0);
    mReadBegin = mReadEnd = mWriteFill = 0;
}

bool LFile::Commit() {
    const kfs::path temporary = TemporaryPath();
    const bool targetExists = Exists();
    std::error_code error;
    // The temporary file takes the target's name, so the target changes only if this step
    // succeeds.
    platform::ReplaceFileEntry(temporary.c_str(), mPath.c_str(), error);
    if (!error) {
        // Write-through: the new name is on the disk as well as the new contents.
        const kfs::path folder = Folder();
        std::error_code ignored;
        // A path with no folder part lives in the current directory, so "." is synced.
        platform::SyncFolder(folder.empty() ? "." : folder.c_str(), ignored);
        return true;
    }
    if (targetExists) {
        // The rename changed nothing: the old file is still the target.
        {
            kestrun::logging::LogLine line = kestrun::logging::log_unconditional_info();
            line << "SReplaceFile: SReplaceFile failed with error code " << error.value();
        }
        kestrun::logging::LogLine line =
            kestrun::logging::log_default(kestrun::logging::LogLevel::error);
        line << "ReplaceFile: Failed to replace \n"
             << "  " << mPath << " with \n"
             << "  " << temporary << ".";
    }
    return false;
}

void LFile::Close() {
    if (mDescriptor < 0) {
        return;
    }
    // Only write mode sets mTempName, so a non-empty name marks a file that needs a replace.
    const bool safeWrite = !mTempName.empty();
    const bool flushed = FlushWrites();
    if (safeWrite && !mWriteFailed) {
        std::error_code error;
        // The target's mode as it is now: the replacement takes it over.
        const platform::FileStatus target =
            platform::QueryStatus(mPath.c_str(), platform::LinkPolicy::follow, error);
        if (!error) {
            platform::SetFileDescriptorPermissions(mDescriptor, target.permissions, error);
        }
        // The data is forced to disk before the rename, so a commit never publishes a file that
        // has not been written out.
        platform::SyncFileDescriptor(mDescriptor, error);
        if (error) {
            kestrun::logging::LogLine line =
                kestrun::logging::log_default(kestrun::logging::LogLevel::error);
            line << "Commit: FlushFileBuffers of "
                 << "\"" << PathText() << "\""
                 << " failed with error code " << error.value();
            mWriteFailed = true;
        }
    }
    const int closeResult = platform::CloseFileDescriptor(mDescriptor);
    mDescriptor = -1;
    mReadable = mWritable = false;
    mBuffer.clear();
    mBuffer.shrink_to_fit();
    mReadBegin = mReadEnd = mWriteFill = 0;
    const bool closed = closeResult == 0 && flushed;

    bool failed = !closed;
    if (safeWrite) {
        // A failed close, a failed flush, or an earlier write error discards the temporary file
        // and makes Close throw.
        if (!closed || mWriteFailed) {
            // The temporary file misses bytes: it is no copy of anything worth keeping.
            std::error_code ignored;
            platform::RemoveFileEntry(TemporaryPath().c_str(), ignored);
            failed = true;
        } else if (!mNoCommit) {
            failed = !Commit();
        }
    }
    // The temporary name and the error flag are cleared before the throw, so the object is
    // reusable whatever happens.
    mTempName.clear();
    mWriteFailed = false;
    if (failed) {
        Throw(sErrorClose);
    }
}

// ---- Transfers --------------------------------------------------------------------------------

bool LFile::ReadRaw(void* buffer, int32_t count, int32_t* countRead) {
    // Buffered writes must reach the file before it is read, or the read would skip past them.
    if (mDescriptor >= 0 && !mLastWasRead) {
        if (!FlushWrites()) {
            Throw(sErrorWrite);
        }
        mLastWasRead = true;
    }
    const int32_t wanted = std::max(count, 0);
    char* out = static_cast<char*>(buffer);
    int32_t got = 0;
    bool failed = mDescriptor < 0 || !mReadable;
    bool atEnd = false;
    while (!failed && got < wanted) {
        if (mReadBegin < mReadEnd) {
            const int32_t part = std::min(wanted - got, mReadEnd - mReadBegin);
            std::memcpy(out + got, mBuffer.data() + mReadBegin, static_cast<size_t>(part));
            mReadBegin += part;
            got += part;
            continue;
        }
        const int32_t remaining = wanted - got;
        // A request at least as large as the buffer is read straight into the caller's memory,
        // skipping one copy. The loop repeats while a direct read returns fewer bytes than asked.
        const bool direct = remaining >= static_cast<int32_t>(mBuffer.size());
        std::error_code error;
        const int64_t read =
            direct
                ? platform::ReadFileDescriptor(mDescriptor, out + got,
                                               static_cast<size_t>(remaining), error)
                : platform::ReadFileDescriptor(mDescriptor, mBuffer.data(), mBuffer.size(), error);
        if (read < 0) {
            failed = true;
        } else if (read == 0) {
            atEnd = true;
            break;
        } else if (direct) {
            got += static_cast<int32_t>(read);
        } else {
            mReadBegin = 0;
            mReadEnd = static_cast<int32_t>(read);
        }
    }
    // With a count pointer, a short read is no error: the caller gets the count, and the return
    // value says only whether a read failed.
    if (countRead != nullptr) {
        *countRead = got;
        return !failed;
    }
    if (got == count) {
        return true;
    }
    // Without a count pointer, any short read throws. A read error, or stopping before the end, is
    // a read error; reaching the end is an end-of-file error.
    if (failed || !atEnd) {
        Throw(sErrorRead);
    }
    // The end of a file is an expected condition for many callers: not worth a log line.
    TErrorStateGuard silence;
    throw TException(sErrorEOF, PathText());
}

void LFile::WriteRaw(const void* data, int32_t count) {
    if (mDescriptor < 0 || !mWritable) {
        Throw(sErrorWrite);
    }
    if (mLastWasRead) {
        if (!DropReadAhead()) {
            Throw(sErrorSeek);
        }
        mLastWasRead = false;
    }
    // The switch back to writing happens even for an empty write, so the position stays
    // consistent.
    if (count <= 0) {
        return;
    }
    const int32_t capacity = static_cast<int32_t>(mBuffer.size());
    // Example with a 4096-byte buffer: a fill of 4000 plus a 200-byte write is flushed first, then
    // the 200 bytes are buffered. A 5000-byte write is flushed and then written directly.
    if (mWriteFill + static_cast<int64_t>(count) > capacity && !FlushWrites()) {
        Throw(sErrorWrite);
    }
    if (count >= capacity) {
        std::error_code error;
        if (!platform::WriteFileDescriptor(mDescriptor, data, static_cast<size_t>(count), error)) {
            mWriteFailed = true;
            Throw(sErrorWrite);
        }
        return;
    }
    std::memcpy(mBuffer.data() + mWriteFill, data, static_cast<size_t>(count));
    mWriteFill += count;
}

void LFile::Flush() {
    if (mDescriptor >= 0) {
        FlushWrites();
    }
}

void LFile::Truncate() {
    // Pending writes are flushed and read-ahead is dropped, so the descriptor's position equals
    // the logical position. The file is cut there.
    if (mDescriptor < 0 || !FlushWrites() || !DropReadAhead()) {
        Throw(sErrorWrite);
    }
    std::error_code error;
    const int64_t position =
        platform::SeekFileDescriptor(mDescriptor, 0, platform::SeekOrigin::current, error);
    if (position >= 0) {
        platform::TruncateFileDescriptor(mDescriptor, position, error);
    }
    if (position < 0 || error) {
        mWriteFailed = true;
        Throw(sErrorWrite);
    }
}

// ---- The named file ---------------------------------------------------------------------------

void LFile::SetPath(const kfs::path& path) {
    // The path is stored normalized, so later folder and extension queries work on the cleaned
    // form.
    mPath = kfs::normalize(path);
}

void LFile::SetFileType(int32_t fileType, bool /*adjustExtension*/) {
    mFileType = fileType;
    if (fileType == 0) {
        return;
    }
    // The path's extension is lower-cased before the comparison, and the registry's entries are
    // compared as they are. If none matches, the first listed extension is added after the whole
    // name.
    const std::vector<const char*>& extensions = AFileTypes::ExtensionsOfFileType(fileType);
    const std::string extension = mPath.extension().native();
    if (!extension.empty()) {
        const std::string lower = kestrun::string::to_lower(extension);
        for (const char* known : extensions) {
            if (lower == known) {
                return;
            }
        }
    }
    if (!extensions.empty()) {
        // An existing extension stays in front of the new one.
        mPath = kfs::path(mPath.native() + extensions.front());
    }
}

bool LFile::Exists() const {
    std::error_code error;
    const platform::FileStatus info =
        platform::QueryStatus(mPath.c_str(), platform::LinkPolicy::follow, error);
    return !error && !info.IsDirectory();
}

int64_t LFile::GetModificationTime(bool noThrow, bool flushFirst) {
    std::error_code error;
    // flushFirst is passed on, so the query can sync the file before its time is read.
    const platform::FileStatus info = platform::SyncAndQueryFile(mPath.c_str(), flushFirst, error);
    if (error || info.IsDirectory()) {
        if (noThrow) {
            return 0;
        }
        Throw(sErrorCantOpen);
    }
    // Whole seconds, truncated towards zero also before 1970.
    int64_t seconds = info.modificationSeconds;
    // Example: -2 seconds plus 500000000 ns is -1.5 s, which becomes -1. Without the step it would
    // round down to -2.
    if (seconds < 0 && info.modificationNanoseconds > 0) {
        ++seconds;
    }
    return seconds;
}

void LFile::SetModificationTime(int64_t seconds) {
    std::error_code ignored;
    platform::SetFileModificationTime(mPath.c_str(), seconds, ignored);
}

int64_t LFile::FileSize() {
    std::error_code error;
    const platform::FileStatus info =
        platform::QueryStatus(mPath.c_str(), platform::LinkPolicy::follow, error);
    if (error) {
        Throw(sErrorCantOpen);
    }
    return info.size;
}

// ---- Locks ------------------------------------------------------------------------------------

bool LFile::TryLock() {
    // The lock covers one byte at the logical position, so ReleaseLock must be called at the same
    // position to free it. A closed file gives -1 and fails.
    const int64_t position = Tell();
    if (position < 0) {
        return false;
    }
    std::error_code error;
    platform::TryLockFileRange(mDescriptor, position, 1, mWritable, error);
    return !error;
}

void LFile::ReleaseLock() {
    const int64_t position = Tell();
    if (position < 0) {
        return;
    }
    std::error_code ignored;
    platform::UnlockFileRange(mDescriptor, position, 1, ignored);
}

bool LFile::CanAppend() {
    std::error_code error;
    // The answer comes from actually opening the file in appendCreate mode and closing it again.
    const int descriptor = platform::OpenFileDescriptor(
        mPath.c_str(), platform::FileOpenMode::appendCreate, KNewFilePermissions, error);
    if (descriptor < 0) {
        return false;
    }
    return platform::CloseFileDescriptor(descriptor) == 0;
}
