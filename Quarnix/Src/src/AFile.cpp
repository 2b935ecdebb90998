#include <quarnix/AFile.h>
#include <quarnix/LFile.h>

// Keys only: the wording comes from the localisation data.
TLocalizedText AFile::sErrorCantOpen("AFile", "sErrorCantOpen");
TLocalizedText AFile::sErrorFileIsReadOnly("AFile", "sErrorFileIsReadOnly");
TLocalizedText AFile::sErrorClose("AFile", "sErrorClose");
TLocalizedText AFile::sErrorRead("AFile", "sErrorRead");
TLocalizedText AFile::sErrorEOF("AFile", "sErrorEOF");
TLocalizedText AFile::sErrorWrite("AFile", "sErrorWrite");
TLocalizedText AFile::sErrorSeek("AFile", "sErrorSeek");
TLocalizedText AFile::sErrorFilePathTooLong("AFile", "sErrorFilePathTooLong");
TLocalizedText AFile::sErrorCompression("AFile", "sErrorCompression");
TLocalizedText AFile::sErrorCheckSum("AFile", "sErrorCheckSum");
TLocalizedText AFile::sErrorFileTooLarge("AFile", "sErrorFileTooLarge");

namespace {
// Resource forks do not exist here; the texts are registered for the localisation data.
TLocalizedText sErrorNoResourceFilesOnThisPlatform("AResourceFile",
                                                   "sErrorNoResourceFilesOnThisPlatform");
TLocalizedText sErrorFileHasNoResourceFork("AResourceFile", "sErrorFileHasNoResourceFork");
} // namespace

TPtr<AFile> AFile::Create() {
    return TPtr<AFile>(new LFile());
}

void CreateFile(TPtr<AFile>& file) {
    file = AFile::Create();
}
