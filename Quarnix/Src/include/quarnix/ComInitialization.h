#pragma once
// COM on this host: nothing needs initialising, so initialisation always succeeds. The calls keep
// their pairing per thread, so that the start-up and the shut-down can be checked.

#include <cstdint>

inline constexpr int32_t KComOk = 0;

// Always KComOk; `reserved` is ignored.
int32_t CoInitialize(void* reserved);
// Undoes one CoInitialize of the calling thread; nothing when there is none.
void CoUninitialize();
// Whether the calling thread has a CoInitialize not yet undone.
bool IsComInitialized();
