#pragma once
// The usage-data file: lines of UTF-8 ending in CR LF, only ever appended. Event lines carry
// the UTC time ("2025-05-03T12:07:09.120034=start"), property lines do not ("pid=42"). The time
// comes from platform::RealTimeNow, which tests pin.

#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <core/TString.h>
#include <kestrun/filesystem/Path.h>
#include <quarnix/AFile.h>

#include <string>
#include <system_error>
#include <utility>

class AUsageDataWriter : public TForgetable {
public:
    class TLocker;

    // Stores the path; the file is opened by Open.
    explicit AUsageDataWriter(const kestrun::filesystem::path& path);
    // Closes the file when one is open.
    ~AUsageDataWriter() override;

    AUsageDataWriter(const AUsageDataWriter&) = delete;
    AUsageDataWriter& operator=(const AUsageDataWriter&) = delete;

    // Opens the file for appending, creating it (mode 0600) when missing. With an empty path it
    // does nothing and the writer drops every record. Throws the file device's TException when
    // the file can neither be opened nor created; the writer then has no file.
    void Open();
    // The same, with the system's reason in `error` instead of an exception. The file is opened
    // only at its end (O_APPEND), never through a symbolic link (ELOOP), and must be a regular
    // file (a folder gives EISDIR, anything else EINVAL).
    void Open(std::error_code& error);

    // Writes the current UTC time, "=" and the record as one line.
    virtual void WriteRecord(const std::string& record);
    void WriteRecord(const TString& record);

    // Appends the line and CR LF at the end of the file in one write, so that writers in other
    // processes never split it. A failure is swallowed: the record is lost, a partial line may
    // remain.
    void WriteLine(const std::string& line);
    void WriteLine(const TString& line);

    bool HasFile() const { return mDescriptor >= 0; }

private:
    kestrun::filesystem::path mPath;
    int mDescriptor = -1;
};

// Holds a lock file. Dropping it gives up the lock, closes the file and, when the lock was
// held, removes the file.
class AUsageDataWriter::TLocker : public TForgetable {
public:
    TLocker(TPtr<AFile> file, bool lockHeld) : mFile(std::move(file)), mLockHeld(lockHeld) {}
    ~TLocker() override;

    TLocker(const TLocker&) = delete;
    TLocker& operator=(const TLocker&) = delete;

private:
    TPtr<AFile> mFile;
    bool mLockHeld;
};
