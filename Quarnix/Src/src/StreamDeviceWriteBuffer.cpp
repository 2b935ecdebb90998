/*
 * Buffers bytes in one fixed-size block before passing them to a target stream device, optionally
 * as zlib deflate output. Write fills the block and hands it to the target whenever it is full;
 * Flush hands over a partly filled block.
 */
#include <quarnix/AStreamDevice.h>
#include <quarnix/StreamDeviceWriteBuffer.h>

#include <core/Fatal.h>
#include <core/Memory.h>

#include <algorithm>
#include <cstring>

namespace {

char* AllocateBlock(int32_t size) {
    // A zero or negative size allocates one byte; the constructor clamps mBlockSize the same way,
    // so FreeBlock later sees the size that chose the pool or the heap here.
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    if (bytes <= NMemory::KLargestPooledSize) {
        return static_cast<char*>(NMemory::TSmallObjectPool::Allocate(bytes));
    }
    return static_cast<char*>(NMemory::AllocateOrDie(bytes));
}

void FreeBlock(char* block, int32_t size) {
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    if (bytes <= NMemory::KLargestPooledSize) {
        NMemory::TSmallObjectPool::Free(block, bytes);
    } else {
        NMemory::FreeBlock(block);
    }
}

} // namespace

TStreamDeviceWriteBuffer::TStreamDeviceWriteBuffer(AStreamDevice* target, int32_t blockSize,
                                                   bool deflate)
    : mBlock(AllocateBlock(blockSize)), mBlockSize(blockSize > 0 ? blockSize : 1), mFill(0),
      mDeflate(deflate), mStream(), mTarget(target) {
    if (mDeflate) {
        // mStream is value-initialised, so its allocator fields are null and zlib uses its
        // defaults; a failed init is treated as running out of memory.
        if (deflateInit(&mStream, Z_DEFAULT_COMPRESSION) != Z_OK) {
            FatalOutOfMemory();
        }
    }
}

TStreamDeviceWriteBuffer::~TStreamDeviceWriteBuffer() {
    FreeBlock(mBlock, mBlockSize);
    if (mDeflate) {
        deflateEnd(&mStream);
    }
}

void TStreamDeviceWriteBuffer::WriteBlock() {
    // A block that the target refused stays waiting, so that a later flush can try again.
    mTarget->WriteRaw(mBlock, mFill);
    mFill = 0;
}

void TStreamDeviceWriteBuffer::Write(const void* data, int32_t count) {
    if (count <= 0) {
        return;
    }
    const char* bytes = static_cast<const char*>(data);
    if (!mDeflate) {
        while (count > 0) {
            // Example: block 4, fill 3, 6 bytes written: 1 byte fills the block and sends it, 4
            // more fill and send another, and the last byte stays with fill 1.
            const int32_t part = std::min(count, mBlockSize - mFill);
            std::memcpy(mBlock + mFill, bytes, static_cast<size_t>(part));
            mFill += part;
            bytes += part;
            count -= part;
            if (mFill == mBlockSize) {
                WriteBlock();
            }
        }
        return;
    }
    mStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    mStream.avail_in = static_cast<uInt>(count);
    while (mStream.avail_in > 0) {
        mStream.next_out = reinterpret_cast<Bytef*>(mBlock + mFill);
        mStream.avail_out = static_cast<uInt>(mBlockSize - mFill);
        deflate(&mStream, Z_NO_FLUSH);
        // Deflate writes straight into the free tail of the block; the block is sent only when
        // deflate filled it completely.
        mFill = mBlockSize - static_cast<int32_t>(mStream.avail_out);
        if (mStream.avail_out == 0 && mFill != 0) {
            WriteBlock();
        }
    }
}

void TStreamDeviceWriteBuffer::Flush() {
    if (mFill != 0) {
        WriteBlock();
    }
}
