/*
 * Reports whether the processor has a 16-byte compare-exchange. x86 builds ask CPUID leaf 1, where
 * a failed query means no; other architectures answer yes.
 */
#include <platform/CpuFeatures.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

bool HasCompareExchange16() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ecx & bit_CMPXCHG16B) != 0;
#else
    return true;
#endif
}

} // namespace platform
