#include "engine/kernels/table.h"

namespace corvane {

// Placeholder until the lifting kernels land.
void InstallWaveletKernels(TKernelTable&, KernelForm) {}

}  // namespace corvane
