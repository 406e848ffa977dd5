// Filling the kernel table the way dav1d and x264 fill theirs: the reference
// routines first, then each instruction-set level the processor runs
// overwrites the slots it has a form of, in ascending order; this for the
// fast family and for the plain one. The family then takes, slot by slot,
// the fast table or the plain one.
#include "engine/kernels/table.h"

#include <mutex>

#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/dynamic_kernels.h"
#include "engine/kernels/shrink_kernels.h"
#include "engine/kernels/simd.h"
#include "engine/kernels/tape_kernels.h"
#include "engine/kernels/wavelet_kernels.h"

namespace corvane {

namespace {

// Fills every slot of the plain family with the scalar routines, plus the undecorated MotionRow
// and BlendRow. MakeKernelTable borrows slots 9 and 15 and the motion row from the table built on
// this one when SSE is missing.
TKernelTable PlainKernels() {
    TKernelTable t;
    t.ForwardHorz = plain::ForwardHorz;
    t.ForwardVert = plain::ForwardVert;
    t.InverseHorz = plain::InverseHorz;
    t.InverseVert = plain::InverseVert;
    t.ApplyGain = plain::ApplyGain;
    t.MarkPairs = plain::MarkPairs;
    t.MarkSingle = plain::MarkSingle;
    t.MarkTriple = plain::MarkTriple;
    t.SpreadToChildren = plain::SpreadToChildren;
    t.RaiseParents = plain::RaiseParents;
    t.SumRowDown = plain::SumRowDown;
    t.SumRowUp = plain::SumRowUp;
    t.BoxMeanWide = plain::BoxMeanWide;
    t.BoxMeanTall = plain::BoxMeanTall;
    t.ContrastRow = plain::ContrastRow;
    t.ImportRow = plain::ImportRow;
    t.ExportRow = plain::ExportRow;
    t.ExportRowKeepAlpha = plain::ExportRowKeepAlpha;
    t.VHSRow = VHSRowMMX;  // the plain tape filter works in place, without a row routine
    t.MotionRow = MotionRow;
    t.BlendRow = BlendRow;
    t.LiftRowForward = plain::LiftRowForward;
    t.LiftPairForward = plain::LiftPairForward;
    t.LiftRowInverse = plain::LiftRowInverse;
    return t;
}

// Fills the fast family before any SIMD level: the portable fast reference in each slot, with the
// MMX and SSE forms of the three row routines. FastKernels starts from this table and lets each
// level overwrite it.
TKernelTable FastReferenceKernels() {
    TKernelTable t;
    t.ForwardHorz = fast::ForwardHorz;
    t.ForwardVert = fast::ForwardVert;
    t.InverseHorz = fast::InverseHorz;
    t.InverseVert = fast::InverseVert;
    t.ApplyGain = fast::ApplyGain;
    t.MarkPairs = fast::MarkPairs;
    t.MarkSingle = fast::MarkSingle;
    t.MarkTriple = fast::MarkTriple;
    t.SpreadToChildren = fast::SpreadToChildren;
    t.RaiseParents = fast::RaiseParents;
    t.SumRowDown = fast::SumRowDown;
    t.SumRowUp = fast::SumRowUp;
    t.BoxMeanWide = fast::BoxMeanWide;
    t.BoxMeanTall = fast::BoxMeanTall;
    t.ContrastRow = fast::ContrastRow;
    t.ImportRow = fast::ImportRow;
    t.ExportRow = fast::ExportRow;
    t.ExportRowKeepAlpha = fast::ExportRowKeepAlpha;
    t.VHSRow = VHSRowMMX;
    t.MotionRow = MotionRowSSE;
    t.BlendRow = BlendRowMMX;
    t.LiftRowForward = fast::LiftRowForward;
    t.LiftPairForward = fast::LiftPairForward;
    t.LiftRowInverse = fast::LiftRowInverse;
    return t;
}

#if CORVANE_HAVE_SSE2
// Overwrites every slot except SumRowDown and SumRowUp, which keep the fast reference at the SSE2
// level.
void UpgradeToSse2(TKernelTable& t) {
    t.ForwardHorz = sse2::ForwardHorz;
    t.ForwardVert = sse2::ForwardVert;
    t.InverseHorz = sse2::InverseHorz;
    t.InverseVert = sse2::InverseVert;
    t.ApplyGain = sse2::ApplyGain;
    t.MarkPairs = sse2::MarkPairs;
    t.MarkSingle = sse2::MarkSingle;
    t.MarkTriple = sse2::MarkTriple;
    t.SpreadToChildren = sse2::SpreadToChildren;
    t.RaiseParents = sse2::RaiseParents;
    t.BoxMeanWide = sse2::BoxMeanWide;
    t.BoxMeanTall = sse2::BoxMeanTall;
    t.ContrastRow = sse2::ContrastRow;
    t.ImportRow = sse2::ImportRow;
    t.ExportRow = sse2::ExportRow;
    t.ExportRowKeepAlpha = sse2::ExportRowKeepAlpha;
    t.VHSRow = sse2::VHSRowMMX;
    t.MotionRow = sse2::MotionRowSSE;
    t.BlendRow = sse2::BlendRowMMX;
    t.LiftRowForward = sse2::LiftRowForward;
    t.LiftPairForward = sse2::LiftPairForward;
    t.LiftRowInverse = sse2::LiftRowInverse;
}
#endif

#if CORVANE_HAVE_AVX2
// Runs after UpgradeToSse2 at AVX2 and above, so its forms win; unlike the SSE2 level, it also
// replaces both summed-area row slots.
void UpgradeToAvx2(TKernelTable& t) {
    t.ForwardHorz = avx2::ForwardHorz;
    t.ForwardVert = avx2::ForwardVert;
    t.InverseHorz = avx2::InverseHorz;
    t.InverseVert = avx2::InverseVert;
    t.SumRowDown = avx2::SumRowDown;
    t.SumRowUp = avx2::SumRowUp;
    t.ApplyGain = avx2::ApplyGain;
    t.MarkPairs = avx2::MarkPairs;
    t.MarkSingle = avx2::MarkSingle;
    t.MarkTriple = avx2::MarkTriple;
    t.SpreadToChildren = avx2::SpreadToChildren;
    t.RaiseParents = avx2::RaiseParents;
    t.BoxMeanWide = avx2::BoxMeanWide;
    t.BoxMeanTall = avx2::BoxMeanTall;
    t.ContrastRow = avx2::ContrastRow;
    t.ImportRow = avx2::ImportRow;
    t.ExportRow = avx2::ExportRow;
    t.ExportRowKeepAlpha = avx2::ExportRowKeepAlpha;
    t.VHSRow = avx2::VHSRowMMX;
    t.MotionRow = avx2::MotionRowSSE;
    t.BlendRow = avx2::BlendRowMMX;
    t.LiftRowForward = avx2::LiftRowForward;
    t.LiftPairForward = avx2::LiftPairForward;
    t.LiftRowInverse = avx2::LiftRowInverse;
}
#endif

// The plain family's kernels at an instruction-set level: SIMD forms of the
// plain arithmetic, bit-identical to the plain routines, where they pay.
TKernelTable PlainKernels(SimdLevel level) {
    // Only the three pixel conversion rows get SIMD plain forms here; every other slot stays
    // scalar at every level.
    TKernelTable t = PlainKernels();
#if CORVANE_HAVE_AVX2
    if (level >= SimdLevel::AVX2) {
        t.ImportRow = avx2::PlainImportRow;
        t.ExportRow = avx2::PlainExportRow;
        t.ExportRowKeepAlpha = avx2::PlainExportRowKeepAlpha;
    }
#endif
    (void)level;
    return t;
}

TKernelTable FastKernels(SimdLevel level) {
    TKernelTable t = FastReferenceKernels();
#if CORVANE_HAVE_SSE2
    // The ascending order matters: at AVX2 both upgrades run, and the AVX2 one, applied second,
    // overwrites the SSE2 choices; in reverse order the SSE2 forms would win.
    if (level >= SimdLevel::SSE2) UpgradeToSse2(t);
#endif
#if CORVANE_HAVE_AVX2
    if (level >= SimdLevel::AVX2) UpgradeToAvx2(t);
#endif
    (void)level;
    return t;
}

// mmx picks the fast family over the plain one, and sse then decides whether slot 9, slot 15 and
// the motion row stay fast. Example: mmx without sse at AVX2 gives the AVX2 fast forms everywhere
// except those three, which come from the plain table, so with AVX2 compiled in, ImportRow is
// avx2::PlainImportRow.
TKernelTable MakeKernelTable(bool mmx, bool sse, SimdLevel level) {
    // The plain table is built first, even when mmx holds, because the no-SSE case copies slots
    // from it.
    const TKernelTable plainTable = PlainKernels(level);
    if (!mmx) return plainTable;
    TKernelTable t = FastKernels(level);
    if (!sse) {
        t.RaiseParents = plainTable.RaiseParents;
        t.ImportRow = plainTable.ImportRow;
        t.MotionRow = plainTable.MotionRow;
    }
    return t;
}

// Keeps one table per family and level; KernelTableFor computes the family index.
constexpr int kFamilies = 3;  // plain, mmx, mmx-sse
constexpr int kLevels = int(kHighestSimdLevel) + 1;

}  // namespace

// Returns a reference into a function-static array, so it stays valid for the program's lifetime,
// and every engine with the same family and level shares one table. std::call_once builds each
// table on its first request, so concurrent first calls wait for one build.
const TKernelTable& KernelTableFor(const CpuFeatures& cpu) {
    static std::once_flag built[kFamilies][kLevels];
    static TKernelTable tables[kFamilies][kLevels];
    // SSE counts only together with MMX: a processor reporting SSE without MMX lands in family 0,
    // like one with neither.
    const bool mmx = cpu.mmx, sse = cpu.mmx && cpu.sse;
    // The index is 0 for plain, 1 for MMX only and 2 for MMX and SSE, matching kFamilies.
    const int family = !mmx ? 0 : !sse ? 1 : 2;
    const SimdLevel level = EffectiveSimdLevel(cpu);
    // The reference is taken before the build, so the lambda writes straight into the static slot.
    TKernelTable& table = tables[family][int(level)];
    std::call_once(built[family][int(level)], [&] { table = MakeKernelTable(mmx, sse, level); });
    return table;
}

}  // namespace corvane
