#pragma once
// Memory held back for the fatal path: filled at start-up and freed when a fatal error occurs,
// so that logging and the fatal-error routine can still allocate after memory ran out.

#include <cstddef>

// Block sizes in fill order; of each, as many blocks as fit into KEmergencyReserveBytesPerSize.
inline constexpr std::size_t KEmergencyReserveBlockSizes[] = {120, 2040, 65500, 1047552};
inline constexpr std::size_t KEmergencyReserveBytesPerSize = 0x280000;

// Allocates the blocks with malloc, each new one linked in front of the list. A failed malloc
// stops the filling there: the reserve then holds what could be had.
void FillEmergencyMemoryReserve();
// Frees every block, newest first, leaving the reserve empty.
void FreeEmergencyMemoryReserve();
// The blocks the reserve holds now.
std::size_t EmergencyMemoryReserveBlockCount();
