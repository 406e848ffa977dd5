#include "engine/kernels/table.h"

namespace corvane {

// Placeholder until the shrinkage kernels land.
void InstallShrinkKernels(TKernelTable&, KernelForm, KernelForm) {}

}  // namespace corvane
