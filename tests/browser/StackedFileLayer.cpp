/*
 * Stacks a file layer on SQLite's unix layer. Each file SQLite opens through it is a StackedFile
 * header followed by the unix layer's own file in the same block, and every method passes to that
 * inner file. A file that Watches accepts keeps a pointer to the layer, which then sees its open,
 * may fail its syncs with a code of its own, and sees its lock level before and after each lock or
 * unlock. The constructor copies the unix layer's description and replaces only its name, link,
 * file size and open; MakeDefault then registers it as the default.
 */
#include "StackedFileLayer.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace browser_test {

sqlite3_vfs* UnixFileLayer() {
    // Looked up once, on the first call, and kept for the rest of the process.
    static sqlite3_vfs* const unix = sqlite3_vfs_find("unix");
    return unix;
}

namespace {

// SQLite allocates this header and the inner file together, szOsFile bytes per open file; base
// must stay first, so that the sqlite3_file pointer SQLite passes is also a StackedFile pointer.
struct StackedFile {
    sqlite3_file base;
    sqlite3_file* inner;
    StackedFileLayer* layer; // null when the file is not watched
    const char* name;        // SQLite keeps it until the file closes
    // The level that the last successful lock or unlock left, from SQLITE_LOCK_NONE at open.
    int level;
};

StackedFile* Stacked(sqlite3_file* file) {
    return reinterpret_cast<StackedFile*>(file);
}
sqlite3_file* Inner(sqlite3_file* file) {
    return Stacked(file)->inner;
}

int Close(sqlite3_file* file) {
    return Inner(file)->pMethods->xClose(Inner(file));
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return Inner(file)->pMethods->xRead(Inner(file), buffer, amount, offset);
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return Inner(file)->pMethods->xWrite(Inner(file), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    return Inner(file)->pMethods->xTruncate(Inner(file), size);
}
int Sync(sqlite3_file* file, int flags) {
    // An unwatched file never asks the layer; a code other than SQLITE_OK goes back to SQLite
    // without the inner sync running.
    if (StackedFileLayer* layer = Stacked(file)->layer) {
        if (const int failure = layer->SyncFailure()) {
            return failure;
        }
    }
    return Inner(file)->pMethods->xSync(Inner(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Inner(file)->pMethods->xFileSize(Inner(file), size);
}

// A lock or an unlock, with the level SQLite holds shown to the layer before and after it.
template <typename Change>
int ChangeLevel(sqlite3_file* file, int level, Change change) {
    StackedFile* stacked = Stacked(file);
    if (stacked->layer == nullptr) {
        return change(Inner(file), level);
    }
    // Before the change the hook sees the old level. After it, it sees the new level, or the old
    // one when the change failed; only SQLITE_BUSY also reports the level that was asked for, and
    // other errors leave the level as it was.
    stacked->layer->AtLockLevel(stacked->name, stacked->level);
    const int result = change(Inner(file), level);
    if (result == SQLITE_OK) {
        stacked->level = level;
    } else if (result == SQLITE_BUSY) {
        stacked->layer->LockRefused(stacked->name, level);
    }
    stacked->layer->AtLockLevel(stacked->name, stacked->level);
    return result;
}
int Lock(sqlite3_file* file, int level) {
    return ChangeLevel(
        file, level, [](sqlite3_file* inner, int to) { return inner->pMethods->xLock(inner, to); });
}
int Unlock(sqlite3_file* file, int level) {
    return ChangeLevel(file, level, [](sqlite3_file* inner, int to) {
        return inner->pMethods->xUnlock(inner, to);
    });
}

int CheckReservedLock(sqlite3_file* file, int* reserved) {
    return Inner(file)->pMethods->xCheckReservedLock(Inner(file), reserved);
}
int FileControl(sqlite3_file* file, int operation, void* argument) {
    return Inner(file)->pMethods->xFileControl(Inner(file), operation, argument);
}
int SectorSize(sqlite3_file* file) {
    return Inner(file)->pMethods->xSectorSize(Inner(file));
}
int DeviceCharacteristics(sqlite3_file* file) {
    return Inner(file)->pMethods->xDeviceCharacteristics(Inner(file));
}
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** pointer) {
    return Inner(file)->pMethods->xShmMap(Inner(file), region, size, extend, pointer);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
    return Inner(file)->pMethods->xShmLock(Inner(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) {
    Inner(file)->pMethods->xShmBarrier(Inner(file));
}
int ShmUnmap(sqlite3_file* file, int remove) {
    return Inner(file)->pMethods->xShmUnmap(Inner(file), remove);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
    return Inner(file)->pMethods->xFetch(Inner(file), offset, amount, pointer);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
    return Inner(file)->pMethods->xUnfetch(Inner(file), offset, pointer);
}

// Version 3, so SQLite also calls the shared-memory and memory-map methods, each passed to the
// inner file.
const sqlite3_io_methods KStackedMethods = {3,
                                            &Close,
                                            &Read,
                                            &Write,
                                            &Truncate,
                                            &Sync,
                                            &FileSize,
                                            &Lock,
                                            &Unlock,
                                            &CheckReservedLock,
                                            &FileControl,
                                            &SectorSize,
                                            &DeviceCharacteristics,
                                            &ShmMap,
                                            &ShmLock,
                                            &ShmBarrier,
                                            &ShmUnmap,
                                            &Fetch,
                                            &Unfetch};

} // namespace

// Starts as a copy of the unix layer's description followed by this layer; vfs comes first in Vfs,
// so xOpen can turn the sqlite3_vfs pointer back into the Vfs.
StackedFileLayer::StackedFileLayer(const char* name) : mVfs{*UnixFileLayer(), this} {
    mVfs.vfs.pNext = nullptr;
    mVfs.vfs.zName = name;
    // For example, when the unix layer asks for N bytes, SQLite gives sizeof(StackedFile) + N, and
    // the inner file starts at offset sizeof(StackedFile).
    mVfs.vfs.szOsFile = static_cast<int>(sizeof(StackedFile)) + UnixFileLayer()->szOsFile;
    mVfs.vfs.xOpen = [](sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                        int* outFlags) {
        StackedFileLayer* layer = reinterpret_cast<Vfs*>(vfs)->layer;
        StackedFile* stacked = Stacked(file);
        stacked->inner =
            reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(StackedFile));
        // A null name, as SQLite passes for a temporary file it names itself, is never watched.
        const bool watched = name != nullptr && layer->Watches(name, flags);
        stacked->layer = watched ? layer : nullptr;
        stacked->name = name;
        stacked->level = SQLITE_LOCK_NONE;
        if (watched) {
            layer->BeforeOpen(name);
        }
        const int result =
            UnixFileLayer()->xOpen(UnixFileLayer(), name, stacked->inner, flags, outFlags);
        // When the inner open set no methods, none are set here either, so SQLite does not close
        // the file; when it set them, even on a failed open, SQLite closes the file through the
        // stacked table.
        file->pMethods = stacked->inner->pMethods != nullptr ? &KStackedMethods : nullptr;
        if (watched && result == SQLITE_OK) {
            layer->AfterOpen(name);
        }
        return result;
    };
}

void StackedFileLayer::MakeDefault() {
    // The 1 makes this layer the default; registering it again only puts it back in front.
    if (sqlite3_vfs_register(&mVfs.vfs, 1) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot register the file layer ") + mVfs.vfs.zName);
    }
}

} // namespace browser_test
