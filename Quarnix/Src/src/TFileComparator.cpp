#include <quarnix/TFileComparator.h>

#include <core/TException.h>
#include <core/TPtr.h>
#include <quarnix/AFile.h>

#include <cstring>
#include <map>

namespace {

// Made on first use, which follows the allocation of the first comparator, so it goes away at
// exit before the memory that its comparators live in.
std::map<int32_t, TPtr<TFileComparator>>& Registry() {
    static std::map<int32_t, TPtr<TFileComparator>> registry;
    return registry;
}

// Null when the file cannot be opened for reading.
TPtr<AFile> OpenForReading(const kestrun::filesystem::path& p) {
    TPtr<AFile> file = AFile::Create();
    try {
        file->SetPath(p);
        file->Open(AStreamDevice::KOpenRead);
    } catch (const TException&) {
        return nullptr;
    }
    return file;
}

bool SameContents(AFile& first, AFile& second) {
    if (first.Size() != second.Size()) {
        return false;
    }
    char firstBlock[512];
    char secondBlock[512];
    for (;;) {
        int32_t firstCount = 0;
        int32_t secondCount = 0;
        if (!first.Read(firstBlock, sizeof firstBlock, &firstCount) ||
            !second.Read(secondBlock, sizeof secondBlock, &secondCount)) {
            return false;
        }
        if (firstCount != secondCount) {
            return false;
        }
        if (firstCount <= 0) {
            return true;
        }
        if (std::memcmp(firstBlock, secondBlock, static_cast<size_t>(firstCount)) != 0) {
            return false;
        }
    }
}

void CloseQuietly(AFile* file) {
    if (file == nullptr) {
        return;
    }
    try {
        file->Close();
    } catch (const TException&) {
        // Both were only read: a failing close changes no answer.
    }
}

} // namespace

void TFileComparator::Register() {
    // Assigning counts this comparator before the earlier one is released.
    Registry()[Key()] = this;
}

bool TGenericFileComparator::AreEqual(const kestrun::filesystem::path& first,
                                      const kestrun::filesystem::path& second) {
    TPtr<AFile> firstFile = OpenForReading(first);
    TPtr<AFile> secondFile = firstFile ? OpenForReading(second) : nullptr;
    bool equal = false;
    if (firstFile && secondFile) {
        try {
            equal = SameContents(*firstFile, *secondFile);
        } catch (const TException&) {
            equal = false;
        }
    }
    CloseQuietly(firstFile.Get());
    CloseQuietly(secondFile.Get());
    return equal;
}
