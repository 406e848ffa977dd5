#include "engine/kernels/table.h"

namespace corvane {

TKernelTable MakeKernelTable(const CpuFeatures& cpu) {
    TKernelTable table;
    if (!cpu.mmx) {
        InstallConvertKernels(table, KernelForm::Plain, KernelForm::Plain);
        InstallWaveletKernels(table, KernelForm::Plain);
        InstallShrinkKernels(table, KernelForm::Plain, KernelForm::Plain);
        return table;
    }
    const KernelForm sseOnly = cpu.sse ? KernelForm::FastSSE : KernelForm::Plain;
    InstallConvertKernels(table, sseOnly, KernelForm::Fast);
    InstallWaveletKernels(table, KernelForm::Fast);
    InstallShrinkKernels(table, KernelForm::Fast, sseOnly);
    return table;
}

}  // namespace corvane
