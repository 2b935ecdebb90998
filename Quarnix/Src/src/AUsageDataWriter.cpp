#include <quarnix/AUsageDataWriter.h>

#include <core/TException.h>
#include <kestrun/filesystem/Operations.h>
#include <kestrun/filesystem/PathString.h>
#include <platform/FileDescriptor.h>
#include <platform/SystemClock.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>

namespace {

// The data is the user's: nobody else may read it.
constexpr std::uint32_t KUsageDataPermissions = 0600;

constexpr char KLineEnd[] = "\r\n";

std::string CurrentUtcTimeText() {
    const platform::RealTime now = platform::RealTimeNow();
    const boost::posix_time::ptime time = boost::posix_time::from_time_t(0) +
                                          boost::posix_time::seconds(now.seconds) +
                                          boost::posix_time::microseconds(now.nanoseconds / 1000);
    return boost::posix_time::to_iso_extended_string(time);
}

} // namespace

AUsageDataWriter::AUsageDataWriter(const kestrun::filesystem::path& path) : mPath(path) {}

AUsageDataWriter::~AUsageDataWriter() {
    if (mDescriptor >= 0) {
        // Every record was written whole when it was added; a failed close loses nothing more.
        (void)platform::CloseFileDescriptor(mDescriptor);
    }
}

void AUsageDataWriter::Open() {
    std::error_code error;
    Open(error);
    if (error) {
        throw TException(AFile::sErrorCantOpen, kestrun::filesystem::StringFromPath(mPath));
    }
}

void AUsageDataWriter::Open(std::error_code& error) {
    error.clear();
    if (mDescriptor >= 0) {
        // Every record was written whole when it was added; a failed close loses nothing more.
        (void)platform::CloseFileDescriptor(mDescriptor);
        mDescriptor = -1;
    }
    if (mPath.empty()) {
        return;
    }
    // Appended to by any number of runs at once, and named from outside: only ever at the end,
    // never through a link, and only a regular file.
    mDescriptor = platform::OpenFileDescriptor(
        mPath.c_str(), platform::FileOpenMode::appendRegularCreate, KUsageDataPermissions, error);
}

void AUsageDataWriter::WriteRecord(const std::string& record) {
    if (mDescriptor < 0) {
        return;
    }
    WriteLine(CurrentUtcTimeText() + "=" + record);
}

void AUsageDataWriter::WriteRecord(const TString& record) {
    WriteRecord(record.ToStdString());
}

void AUsageDataWriter::WriteLine(const std::string& line) {
    if (mDescriptor < 0) {
        return;
    }
    // One write per line: appends of other writers never land inside it.
    const std::string whole = line + KLineEnd;
    std::error_code ignored;
    // A failure loses the record; usage data must never disturb its caller.
    (void)platform::WriteFileDescriptor(mDescriptor, whole.data(), whole.size(), ignored);
}

void AUsageDataWriter::WriteLine(const TString& line) {
    WriteLine(line.ToStdString());
}

AUsageDataWriter::TLocker::~TLocker() {
    if (!mFile) {
        return;
    }
    try {
        if (mLockHeld) {
            mFile->ReleaseLock();
            mFile->Close();
            std::error_code ignored;
            kestrun::filesystem::remove(mFile->GetPath(), ignored);
        } else {
            mFile->Close();
        }
    } catch (const TException&) {
        // Nothing can be reported from a destructor.
    }
}
