#include "engine/cpu.h"

#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace corvane {

namespace {

unsigned Leaf1Edx() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return edx;
#endif
    return 0;
}

}  // namespace

bool CpuHasMMX() { return (Leaf1Edx() >> 23) & 1u; }

bool CpuHasSSE() { return (Leaf1Edx() >> 25) & 1u; }

bool ParseCpuFamily(const char* name, CpuFeatures& out) {
    if (name == nullptr) return false;
    if (std::strcmp(name, "plain") == 0) {
        out = {false, false};
    } else if (std::strcmp(name, "mmx") == 0) {
        out = {true, false};
    } else if (std::strcmp(name, "mmx-sse") == 0) {
        out = {true, true};
    } else {
        return false;
    }
    return true;
}

CpuFeatures DetectCpuFeatures() {
    CpuFeatures features{CpuHasMMX(), CpuHasSSE()};
    ParseCpuFamily(std::getenv("CORVANE_CPU"), features);
    return features;
}

}  // namespace corvane
