// The memory stream device driven by the input: a 64-byte block is opened in the mode of the
// first byte, then each following group of nine bytes is one step (a seek to any 64-bit
// position, a read or a write of up to 255 bytes, with or without a count). AddressSanitizer
// sees any copy that leaves the block.

#include <quarnix/RawMemory.h>

#include <core/TException.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr size_t kBlockSize = 64;
    const auto block = std::make_unique<char[]>(kBlockSize);
    char buffer[256] = {};
    TPtr<LRawMemory> memory = LRawMemory::Create();
    memory->SetBuffer(block.get(), kBlockSize);
    memory->Open(data[0] % 4);
    for (size_t at = 1; at + 9 <= size; at += 9) {
        const uint8_t operation = data[at];
        int64_t value = 0;
        std::memcpy(&value, data + at + 1, sizeof value);
        const int32_t count = static_cast<int32_t>(static_cast<int8_t>(value & 0xFF));
        try {
            int32_t read = 0;
            switch (operation % 6) {
            case 0:
                memory->Seek(value);
                break;
            case 1:
                memory->ReadRaw(buffer, count, nullptr);
                break;
            case 2:
                memory->ReadRaw(buffer, count, &read);
                // A negative count asks for nothing.
                if (read < 0 || read > (count > 0 ? count : 0)) {
                    std::abort();
                }
                break;
            case 3:
                memory->WriteRaw(buffer, count);
                break;
            case 4:
                memory->ReadAt(count, buffer);
                break;
            case 5:
                memory->WriteAt(count, buffer);
                break;
            }
        } catch (const TException&) {
        }
    }
    return 0;
}
