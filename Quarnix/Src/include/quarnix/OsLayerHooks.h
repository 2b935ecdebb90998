#pragma once
// The OS-layer start-up and shut-down call into libraries that are built above this one: the
// library data model's metadata readers and the browser's file-system facade. Those libraries
// fill these slots in; an empty slot is skipped. Set on the main thread before the OS-layer
// start-up; no lock.

#include <cstddef>
#include <cstdint>
#include <span>

// The folder kinds for which the folder metadata reader is registered, in registration order.
inline constexpr int32_t KFolderMetadataFileTypes[] = {71, 73, 72, 76, 75, 74};

// Creates one folder metadata reader and registers it for each of the file types, in order.
using TRegisterFolderMetadataReader = void (*)(std::span<const int32_t> folderFileTypes);
// Removes every reader of the metadata reader registry, releasing its reference.
using TEmptyMetadataReaderRegistry = void (*)();
// The file-system facade's exit clean-up; may throw TException.
using TFileSystemExitCleanup = void (*)();

struct TMetadataReaderHooks {
    TRegisterFolderMetadataReader registerFolderReader = nullptr;
    TEmptyMetadataReaderRegistry emptyRegistry = nullptr;
};

// Each setter returns the slot's previous content.
TMetadataReaderHooks SetMetadataReaderHooks(TMetadataReaderHooks hooks);
TMetadataReaderHooks GetMetadataReaderHooks();

TFileSystemExitCleanup SetFileSystemExitCleanup(TFileSystemExitCleanup cleanup);
TFileSystemExitCleanup GetFileSystemExitCleanup();
