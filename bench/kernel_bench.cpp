// Throughput of every kernel of the fast family's table (and of the plain
// family's conversions, which have SIMD forms too) at each instruction-set
// level this processor runs, on the work one full-HD frame
// gives it: level 0 for the conversion, the lifting and the tape row, the
// detail bands of level 0 for the shrinkage rows, level 1 for the dynamic
// rows. Items are the samples (or pixels) a kernel handles; buffers are as
// large as the frame's, so caches hold what they would hold in a frame.
// Names read BM_Kernel/<kernel>/<level>, BM_Kernel/plain.<kernel>/<level>.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cpu.h"
#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/kernels.h"
#include "engine/kernels/shrink_kernels.h"

namespace {

using corvane::CpuFeatures;
using corvane::EngineKernels;
using corvane::SimdLevel;

// Full-HD frame size; each buffer below is sized from it, so caches hold about what a real frame's
// pass would make them hold.
constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kRowLength = kWidth;  // level-0 pitch in elements
// One detail band of level 0 is half the frame each way: 960 samples by 540 rows, 518,400 samples.
constexpr int32_t kBand = kWidth / 2, kBandRows = kHeight / 2;

template <typename T>
std::vector<T> Noise(size_t n, int32_t lo, int32_t hi) {
    std::vector<T> v(n);
    uint32_t seed = 12345;
    for (T& s : v) {
        seed = seed * 1664525u + 1013904223u;
        // Shifting by 8 drops the low bits, whose period is short in a power-of-two-modulus
        // generator, before taking the remainder.
        s = T(lo + int32_t((seed >> 8) % uint32_t(hi - lo + 1)));
    }
    return v;
}

// Buffers of one frame's worth for every kernel; each benchmark uses some.
struct Buffers {
    std::vector<uint8_t> pixels = Noise<uint8_t>(size_t(4) * kWidth * kHeight, 0, 255);
    std::vector<uint8_t> outPixels = std::vector<uint8_t>(pixels.size());
    // Three planes of one full-frame plane each, laid end to end; planeStride below is the
    // distance from one plane to the next.
    std::vector<int16_t> planes = Noise<int16_t>(size_t(3) * kRowLength * kHeight, -600, 1020);
    std::vector<int16_t> work = Noise<int16_t>(size_t(kRowLength) * kHeight, -600, 1020);
    std::vector<int16_t> next = Noise<int16_t>(size_t(kRowLength) * kHeight, -600, 1020);
    // Three band-sized areas of 0/1 mask bytes plus one more band row. The second area, starting
    // at kBand * kBandRows, serves as the parent masks in SpreadToChildren and RaiseParents.
    std::vector<uint8_t> masks = Noise<uint8_t>(size_t(3) * kBand * kBandRows + kBand, 0, 1);
    // Values 1..10, so no contrast sample is zero.
    std::vector<int16_t> contrast = Noise<int16_t>(size_t(kBand) * kBandRows, 1, 10);
    // 11 rows of kBand + 6 sums each. SumRowDown writes rows 1..10, and ContrastRows reads rows
    // 0..5 at the same stride.
    std::vector<int32_t> table = std::vector<int32_t>(size_t(kBand + 6) * 11);
    std::vector<uint8_t> still = std::vector<uint8_t>(size_t(kBand) * kBandRows);  // clear masks: every sample blends
};

// Built once, on the first benchmark that runs, and shared by all of them with no reset between
// iterations or benchmarks. Each kernel therefore starts on whatever earlier passes left in the
// buffers.
Buffers& Shared() {
    static Buffers buffers;
    return buffers;
}

// One pass of a kernel over its frame's work; returns the items handled.
using Pass = std::function<int64_t(const EngineKernels&, Buffers&)>;

// Calls row for each r in [0, rows) and reports rows * perRow items. ImportRow gives 1080 * 1920 =
// 2,073,600 pixels a pass.
int64_t Rows(int32_t rows, const std::function<void(int32_t)>& row, int64_t perRow) {
    for (int32_t r = 0; r < rows; ++r) row(r);
    return int64_t(rows) * perRow;
}

// Level 0 of the frame for the lifting kernels.
constexpr int32_t kRowBytes = 2 * kRowLength, kNextRowBytes = kRowLength, kBandSize = kRowBytes * kHeight / 8;

struct KernelPass {
    const char* name;
    Pass pass;
};

// plane is the pixel count of one frame (2,073,600), the item count of the whole-frame lifting
// kernels. planeStride is the same count as a buffer offset.
std::vector<KernelPass> Passes() {
    const int64_t plane = int64_t(kWidth) * kHeight;
    const size_t planeStride = size_t(kRowLength) * kHeight;
    return {
        {"ImportRow",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(
                 kHeight,
                 [&](int32_t r) {
                     // Row r of the interleaved 4-byte pixels goes into row r of the first plane.
                     // The plane stride tells the kernel where the other two planes' row r lies.
                     k.Conversion.ImportRow(b.pixels.data() + size_t(4) * kWidth * r,
                                            b.planes.data() + size_t(r) * kRowLength, int32_t(planeStride), kWidth,
                                            corvane::kImportTable);
                 },
                 kWidth);
         }},
        {"ExportRow",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(
                 kHeight,
                 [&](int32_t r) {
                     // Writes into outPixels, so pixels stays the unchanged source for ImportRow
                     // and for the alpha of ExportRowKeepAlpha.
                     k.Conversion.ExportRow(b.outPixels.data() + size_t(4) * kWidth * r,
                                            b.planes.data() + size_t(r) * kRowLength, int32_t(planeStride), kWidth,
                                            corvane::kExportTable);
                 },
                 kWidth);
         }},
        {"ExportRowKeepAlpha",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(kHeight, [&](int32_t r) {
                 const size_t at = size_t(4) * kWidth * r;
                 // The last argument is the source row at the same byte offset, from which the
                 // alpha bytes are taken.
                 k.Conversion.ExportRowKeepAlpha(b.outPixels.data() + at, b.planes.data() + size_t(r) * kRowLength,
                                                 int32_t(planeStride), kWidth, corvane::kExportTable,
                                                 b.pixels.data() + at);
             }, kWidth);
         }},
        {"ForwardVert",
         [=](const EngineKernels& k, Buffers& b) {
             // Reads the planes and writes into the two halves of work, split at half a plane's
             // samples.
             k.Wavelet.ForwardVert(b.planes.data(), b.work.data(), b.work.data() + planeStride / 2, kWidth, kHeight,
                                   kRowBytes, kNextRowBytes, kBandSize);
             return plane;
         }},
        {"ForwardHorz",
         [=](const EngineKernels& k, Buffers& b) {
             // Reads work, where ForwardVert writes, and writes into next and planes. Each run
             // thus finds the previous pass's output as its input.
             k.Wavelet.ForwardHorz(b.work.data(), b.next.data(), b.planes.data(), kWidth, kHeight, kRowBytes,
                                   kNextRowBytes, kBandSize);
             return plane;
         }},
        {"InverseHorz",
         [=](const EngineKernels& k, Buffers& b) {
             k.Wavelet.InverseHorz(b.work.data(), b.next.data(), b.planes.data(), kWidth, kHeight, kRowBytes,
                                   kNextRowBytes, kBandSize);
             return plane;
         }},
        {"InverseVert",
         [=](const EngineKernels& k, Buffers& b) {
             k.Wavelet.InverseVert(b.planes.data(), b.work.data(), b.work.data() + planeStride / 2, kWidth, kHeight,
                                   kRowBytes, kNextRowBytes, kBandSize);
             return plane;
         }},
        {"ApplyGain",
         [=](const EngineKernels& k, Buffers& b) {
             // The three detail bands of level 0 are taken as 3 * 540 rows of kBand samples, back
             // to back. Each sample has the mask byte at the same offset.
             return Rows(
                 3 * kBandRows,
                 [&](int32_t r) {
                     k.Shrink.ApplyGain(b.planes.data() + size_t(r) * kBand, b.masks.data() + size_t(r) * kBand, kBand,
                                        0, 36);
                 },
                 kBand);
         }},
        {"MarkPairs",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(kBandRows, [&](int32_t r) {
                 const size_t o = size_t(r) * kBand;
                 k.Shrink.MarkPairs(b.planes.data() + o, b.masks.data() + o, kBand, 2 * kBand * kBandRows, 800,
                                    b.contrast.data() + o);
             }, kBand);
         }},
        {"MarkColour",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(kBandRows, [&](int32_t r) {
                 const size_t o = size_t(r) * kBand;
                 k.Shrink.MarkColour(b.planes.data() + o, b.masks.data() + o, kBand, kBand * kBandRows, 384);
             }, kBand);
         }},
        {"SpreadToChildren",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(
                 kBandRows,
                 [&](int32_t r) {
                     // Child row r reads parent row r / 2 of the second mask area, kBand / 2
                     // parents wide. Rows 0 and 1 both spread parent row 0, and so on down to rows
                     // 538 and 539, which read row 269.
                     k.Shrink.SpreadToChildren(b.masks.data() + size_t(kBand) * kBandRows + size_t(r / 2) * kBand,
                                               b.masks.data() + size_t(r) * kBand, kBand / 2);
                 },
                 kBand);
         }},
        {"RaiseParents",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(kBandRows, [&](int32_t r) {
                 const size_t o = size_t(r) * kBand;
                 // Children sit at offset o of the planes, their parents at o / 2 in work. The
                 // parents' masks are at o / 2 within the second mask area.
                 k.Shrink.RaiseParents(b.planes.data() + o, b.work.data() + o / 2, kBand / 2, b.masks.data() + o,
                                       b.masks.data() + size_t(kBand) * kBandRows + o / 2);
             }, kBand);
         }},
        {"SumRowDown",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(
                 kBandRows,
                 [&](int32_t r) {
                     // The output row cycles through table rows 1..10: r = 9 writes row 10, and r
                     // = 10 goes back to row 1.
                     k.Shrink.SumRowDown(b.work.data() + size_t(r) * kBand,
                                         b.table.data() + size_t(kBand + 6) * (1 + r % 10), kBand, kBand + 6);
                 },
                 kBand);
         }},
        {"ContrastRows",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(kBandRows, [&](int32_t r) {
                 const size_t o = size_t(r) * kBand;
                 // Reads its sums from table row r % 6 (rows 0..5) and writes into next at the
                 // row's band offset.
                 k.Shrink.ContrastRows(b.table.data() + size_t(kBand + 6) * (r % 6), kBand + 6, b.work.data() + o,
                                       b.contrast.data() + o, b.next.data() + o, kBand);
             }, kBand);
         }},
        {"VHSRow",
         [=](const EngineKernels& k, Buffers& b) {
             // Runs the 1078 rows from 1 to kHeight - 2, leaving the first and last rows of the
             // plane out. Items are still counted as kWidth per row.
             return Rows(kHeight - 2, [&](int32_t r) {
                 const size_t o = size_t(r + 1) * kRowLength;
                 k.Tape.VHSRow(b.planes.data() + o, b.work.data() + o, kWidth, kRowLength);
             }, kWidth);
         }},
        {"MotionRow",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(kBandRows, [&](int32_t r) {
                 const size_t o = size_t(r) * kBand;
                 k.Dynamic.MotionRow(b.planes.data() + o, b.next.data() + o, b.masks.data() + o / 2, kBand * kBandRows,
                                     kBand * kBandRows / 2, kBand, 64);
             }, kBand);
         }},
        {"BlendRow",
         [=](const EngineKernels& k, Buffers& b) {
             return Rows(kBandRows, [&](int32_t r) {
                 const size_t o = size_t(r) * kBand;
                 // The two still masks are one band row apart and all zero, because
                 // value-initialised vectors are zero-filled.
                 k.Dynamic.BlendRow(b.planes.data() + o, b.next.data() + o, b.still.data() + o / 4,
                                    b.still.data() + o / 4 + kBand, kBand * kBandRows / 4, kBand, 64);
             }, kBand);
         }},
    };
}

// The kernel table is looked up once per benchmark from cpu. ClobberMemory after each pass keeps
// the compiler from dropping the kernels' stores. The summed items turn into an items-per-second
// rate.
void RunPass(benchmark::State& state, const Pass& pass, CpuFeatures cpu) {
    const EngineKernels& table = corvane::KernelsFor(cpu);
    Buffers& buffers = Shared();
    int64_t items = 0;
    for (auto _ : state) {
        items += pass(table, buffers);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(items);
}

// Registers one benchmark per kernel and level before main runs.
const bool kRegistered = [] {
    for (const KernelPass& kernel : Passes()) {
        const std::string name(kernel.name);
        // Only the conversions, whose names contain "port", are also timed in the plain family.
        const bool conversion = name.find("port") != std::string::npos;  // ImportRow, ExportRow...
        for (bool fast : {true, false}) {
            if (!fast && !conversion) continue;
            // Levels 0 up to the detected level inclusive, so only levels this processor can run
            // are registered.
            for (int l = 0; l <= int(corvane::DetectSimdLevel()); ++l) {
                const CpuFeatures cpu{fast ? corvane::KernelFamily::Lane16 : corvane::KernelFamily::Exact,
                                      SimdLevel(l)};
                // Names such as BM_Kernel/plain.ExportRow/<level>; the fast family has no prefix.
                const std::string full =
                    "BM_Kernel/" + std::string(fast ? "" : "plain.") + name + "/" + corvane::SimdLevelName(cpu.simd);
                benchmark::RegisterBenchmark(full.c_str(), RunPass, kernel.pass, cpu)->Unit(benchmark::kMicrosecond);
            }
        }
    }
    // Returning a value lets the lambda initialise a namespace-scope constant, so registration
    // happens during static initialisation, before main.
    return true;
}();

}  // namespace
