#include <quarnix/AUsageDataWriter.h>

#include <core/TException.h>
#include <kestrun/filesystem/Operations.h>
#include <platform/FileDescriptor.h>
#include <platform/SystemClock.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdint>

namespace {

// The data is the user's: nobody else may read it.
constexpr std::uint32_t KUsageDataPermissions = 0600;

constexpr char KLineEnd[] = "\r\n";

// The file device creates files readable by others; making the file first, with private
// permissions, leaves the device only an existing file to open. Failures are left to the
// device, which reports them.
void CreatePrivateFileIfMissing(const kestrun::filesystem::path& path) {
    std::error_code error;
    const int descriptor = platform::OpenFileDescriptor(
        path.c_str(), platform::FileOpenMode::readWriteCreate, KUsageDataPermissions, error);
    if (descriptor >= 0) {
        platform::CloseFileDescriptor(descriptor);
    }
}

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
    if (mFile) {
        try {
            mFile->Close();
        } catch (const TException&) {
            // Nothing can be reported from a destructor.
        }
    }
}

void AUsageDataWriter::Open() {
    if (mPath.empty()) {
        return;
    }
    CreateFile(mFile);
    mFile->SetPath(mPath);
    mFile->SetFileType(0, true);
    CreatePrivateFileIfMissing(mPath);
    try {
        mFile->Open(AStreamDevice::KOpenReadWrite);
    } catch (const TException&) {
        mFile = nullptr;
        throw;
    }
}

void AUsageDataWriter::WriteRecord(const std::string& record) {
    if (!mFile) {
        return;
    }
    WriteLine(CurrentUtcTimeText() + "=" + record);
}

void AUsageDataWriter::WriteRecord(const TString& record) {
    WriteRecord(record.ToStdString());
}

void AUsageDataWriter::WriteLine(const std::string& line) {
    if (!mFile) {
        return;
    }
    try {
        mFile->Seek(mFile->Size());
        // The device takes int32 counts.
        for (size_t written = 0; written < line.size();) {
            const size_t chunk = std::min<size_t>(line.size() - written, INT32_MAX);
            mFile->Write(line.data() + written, static_cast<int32_t>(chunk));
            written += chunk;
        }
        mFile->Write(KLineEnd, 2);
        mFile->Flush();
    } catch (const TException&) {
        // Usage data must never disturb its caller; the record is lost.
    }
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
