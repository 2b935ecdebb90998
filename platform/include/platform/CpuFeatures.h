#pragma once
// Processor features that the program requires.

namespace platform {

// Whether the processor has the 16-byte compare-exchange instruction (CPUID leaf 1, ECX bit
// 13). Processors of other architectures answer true: their atomics need no such check.
bool HasCompareExchange16();

} // namespace platform
