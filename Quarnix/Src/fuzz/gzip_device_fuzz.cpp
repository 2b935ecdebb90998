// The gzip file device reading a file of arbitrary bytes (gzip data or not): read in pieces
// whose sizes and seeks come from the file's own first bytes, the rest read to the end.

#include <quarnix/AFile.h>
#include <quarnix/ZipFile.h>

#include <core/TException.h>

#include <kestrun_fuzz/ProcessTempFolder.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = kestrun_fuzz::ProcessTempFolder() + "/data.gz";
    kestrun_fuzz::WriteInputFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    TPtr<AFile> inner = AFile::Create();
    inner->SetPath(kestrun::filesystem::path(file));
    TPtr<LZipFile> zip = LZipFile::Create(inner);
    try {
        zip->Open(AStreamDevice::KOpenRead);
        char buffer[4096];
        for (size_t step = 0; step < 4 && step < size; ++step) {
            if (data[step] & 0x80) {
                zip->Seek(data[step] & 0x7F);
            }
            int32_t read = 0;
            zip->ReadRaw(buffer, data[step] * 3, &read);
            zip->Tell();
        }
        // The rest, as far as it goes; the uncompressed size is bounded by what fits in a run.
        int64_t total = 0;
        int32_t read = 0;
        while (total < (int64_t{1} << 24) && zip->ReadRaw(buffer, sizeof buffer, &read) &&
               read > 0) {
            total += read;
        }
        zip->Close();
    } catch (const TException&) {
    }
    return 0;
}
