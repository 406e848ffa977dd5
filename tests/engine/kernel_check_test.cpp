// Every fast kernel of the table, at every instruction-set level this
// processor runs, against the portable fast reference: one table of cases
// run through the checking harness (kernel_check.h).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/shrink_kernels.h"
#include "tests/engine/kernel_check.h"

namespace corvane {
namespace {

using namespace kernelcheck;

constexpr int32_t kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;

// ---- colour conversion (slots 15-17) ----

void AddConvertCases(std::vector<KernelCase>& cases) {
    cases.push_back({"ImportRow", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // Each case draws its buffers and scalars from Inputs in a fixed order,
                         // passes the buffers the kernel writes through Output, and runs the
                         // kernel inside Call. The faulty case at the end of this file depends on
                         // this split: a change to an Output buffer, or a write past its end, is
                         // what the harness reports.
                         const int32_t stride = n + in.Scalar(0, 9);
                         // The plane stride is the row length plus 0 to 9 samples. A kernel that
                         // treats the three planes as lying n samples apart goes wrong whenever
                         // the padding is not zero.
                         const uint8_t* pixels = in.Bytes(4 * size_t(n));
                         // Four bytes per pixel, so for n = 5 the pixel row holds exactly 20
                         // bytes.
                         int16_t* plane = in.Output(in.Samples(3 * size_t(stride)));
                         // Three planes lie one stride apart. With n = 5 and padding 2, the output
                         // plane buffer holds 3 × 7 = 21 samples.
                         in.Call([&] { k.Conversion.ImportRow(pixels, plane, stride, n, kImportTable); });
                     }});
    cases.push_back({"ExportRow", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const int32_t stride = n + in.Scalar(0, 9);
                         const int16_t* plane = in.Samples(3 * size_t(stride));
                         // The pixel row is the output here and the planes are the input, the
                         // reverse of ImportRow.
                         uint8_t* pixels = in.Output(in.Bytes(4 * size_t(n)));
                         in.Call([&] { k.Conversion.ExportRow(pixels, plane, stride, n, kExportTable); });
                     }});
    cases.push_back({"ExportRowKeepAlpha", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const int32_t stride = n + in.Scalar(0, 9);
                         const int16_t* plane = in.Samples(3 * size_t(stride));
                         // Alpha is a separate input row of 4n bytes, so its contents need not
                         // match what already sits in the output row.
                         const uint8_t* alpha = in.Bytes(4 * size_t(n));
                         uint8_t* pixels = in.Output(in.Bytes(4 * size_t(n)));
                         in.Call([&] {
                             k.Conversion.ExportRowKeepAlpha(pixels, plane, stride, n, kExportTable, alpha);
                         });
                     }});
}

// ---- lifting (slots 0-3) ----

// Length n gives an even width of 4 to 66; the height follows from the
// round's seed. Every buffer has exactly the size its role needs, so the
// guards sit right after the last element a kernel may touch.
struct LevelShape {
    // rowBytes is 2·width rounded up to a multiple of 8. bandSize is a quarter of the image's
    // samples, because rowBytes·height/8 equals pitch·height/4. Pitches are counted in int16
    // samples.
    int32_t width, height, rowBytes, nextRowBytes, bandSize;
    size_t pitch, nextPitch;

    // Worked case: n = 5 gives width 8, rowBytes 16, pitch 8, next width 4, nextRowBytes 8 and
    // nextPitch 4. With height 4 it also gives bandSize (64 + 7) / 8 = 8.
    LevelShape(Inputs& in, int32_t n)
        : width(2 * ((n + 1) / 2) + 2), height(in.OneOf({4, 6, 10, 16, 22})) {
        rowBytes = (2 * width + 7) & ~7;
        // The next level is half as wide, rounded up to an even count: width 8 gives 4, and width
        // 10 gives (5 + 1) & ~1 = 6.
        const int32_t nextWidth = (width / 2 + 1) & ~1;
        nextRowBytes = (2 * nextWidth + 7) & ~7;
        bandSize = (rowBytes * height + 7) / 8;
        pitch = size_t(rowBytes / 2);
        nextPitch = size_t(nextRowBytes / 2);
    }
    // All sizes are in samples. Image is the whole level and HalfImage is half its rows at the
    // same pitch. NextImage is half the rows at the next level's pitch, and Bands is three bands
    // of bandSize each.
    size_t Image() const { return pitch * size_t(height); }
    size_t HalfImage() const { return pitch * size_t(height / 2); }
    size_t NextImage() const { return nextPitch * size_t(height / 2); }
    size_t Bands() const { return 3 * size_t(bandSize); }
};

void AddWaveletCases(std::vector<KernelCase>& cases) {
    cases.push_back({"ForwardVert", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // ForwardVert splits the image into low and high halves of its rows.
                         // InverseVert below swaps the roles, so the image becomes the output.
                         const LevelShape s(in, n);
                         int16_t* image = in.Samples(s.Image());
                         int16_t* low = in.Output(in.Samples(s.HalfImage()));
                         int16_t* high = in.Output(in.Samples(s.HalfImage()));
                         in.Call([&] {
                             k.Wavelet.ForwardVert(image, low, high, s.width, s.height, s.rowBytes, s.nextRowBytes,
                                                   s.bandSize);
                         });
                     }});
    cases.push_back({"InverseVert", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const LevelShape s(in, n);
                         int16_t* image = in.Output(in.Samples(s.Image()));
                         int16_t* low = in.Samples(s.HalfImage());
                         int16_t* high = in.Samples(s.HalfImage());
                         in.Call([&] {
                             k.Wavelet.InverseVert(image, low, high, s.width, s.height, s.rowBytes, s.nextRowBytes,
                                                   s.bandSize);
                         });
                     }});
    cases.push_back({"ForwardHorz", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const LevelShape s(in, n);
                         int16_t* work = in.Samples(s.Image());
                         // The horizontal forward step writes two outputs: the next level's
                         // smaller image and the three detail bands.
                         int16_t* next = in.Output(in.Samples(s.NextImage()));
                         int16_t* bands = in.Output(in.Samples(s.Bands()));
                         in.Call([&] {
                             k.Wavelet.ForwardHorz(work, next, bands, s.width, s.height, s.rowBytes, s.nextRowBytes,
                                                   s.bandSize);
                         });
                     }});
    cases.push_back({"InverseHorz", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const LevelShape s(in, n);
                         int16_t* work = in.Output(in.Samples(s.Image()));
                         int16_t* next = in.Samples(s.NextImage());
                         int16_t* bands = in.Samples(s.Bands());
                         in.Call([&] {
                             k.Wavelet.InverseHorz(work, next, bands, s.width, s.height, s.rowBytes, s.nextRowBytes,
                                                   s.bandSize);
                         });
                     }});
    // The row forms of the lifting: one line of 2m samples each way, and one
    // row pair at each place in a column (first, middle, last).
    cases.push_back({"LiftRowForward", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // m = n + 1 guarantees at least one pair even when n is 0. The line is
                         // always 2m samples long, so n = 4 gives 10 input samples and 5 of each
                         // output.
                         const int32_t m = n + 1;
                         const int16_t* x = in.Samples(2 * size_t(m));
                         int16_t* low = in.Output(in.Samples(size_t(m)));
                         int16_t* high = in.Output(in.Samples(size_t(m)));
                         in.Call([&] { k.Wavelet.LiftRowForward(x, low, high, m); });
                     }});
    cases.push_back({"LiftRowInverse", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const int32_t m = n + 1;
                         const int16_t* low = in.Samples(size_t(m));
                         const int16_t* high = in.Samples(size_t(m));
                         int16_t* x = in.Output(in.Samples(2 * size_t(m)));
                         in.Call([&] { k.Wavelet.LiftRowInverse(low, high, x, m); });
                     }});
    cases.push_back({"LiftPairForward", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const int16_t* even = in.Samples(size_t(n));
                         const int16_t* odd = in.Samples(size_t(n));
                         // Two independent coins decide whether the neighbouring rows exist, with
                         // nullptr standing for a missing one. The four combinations give pairs
                         // with both neighbours, with only one, or with neither.
                         const int16_t* nextEven = in.Coin() ? in.Samples(size_t(n)) : nullptr;
                         const int16_t* highPrev = in.Coin() ? in.Samples(size_t(n)) : nullptr;
                         int16_t* low = in.Output(in.Samples(size_t(n)));
                         int16_t* high = in.Output(in.Samples(size_t(n)));
                         in.Call([&] { k.Wavelet.LiftPairForward(even, odd, nextEven, highPrev, low, high, n); });
                     }});
}

// ---- shrinkage (slots 4-14) ----

void AddShrinkCases(std::vector<KernelCase>& cases) {
    cases.push_back({"ApplyGain", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // m ranges from -32768 to 63. e may be any int32 value, both ends
                         // included.
                         const int32_t m = in.Scalar(-32768, 63), e = in.Scalar(kInt32Min, kInt32Max);
                         const uint8_t* mask = in.Mask(size_t(n));
                         int16_t* coef = in.Output(in.Samples(size_t(n)));
                         in.Call([&] { k.Shrink.ApplyGain(coef, mask, n, e, m); });
                     }});
    cases.push_back({"MarkPairs", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // The partner distance is n to n + 5. The partner of element i, at i +
                         // partner, is always below n + partner, so it stays inside coef and
                         // inside the mask of the same length.
                         const int32_t partner = n + in.Scalar(0, 5);
                         const int16_t* coef = in.Samples(size_t(n + partner));
                         // The contrast values are kept in a narrow range, -2 to 17, instead of
                         // full 16-bit samples.
                         const int16_t* contrast = in.Samples(size_t(n), -2, 17);
                         // The limit reaches beyond the 16-bit range on both sides.
                         const int32_t limit = in.Scalar(-70000, 70000);
                         uint8_t* mask = in.Output(in.Mask(size_t(n + partner)));
                         in.Call([&] { k.Shrink.MarkPairs(coef, mask, n, partner, limit, contrast); });
                     }});
    cases.push_back({"MarkColour", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // Three bands, each at least n long and padded by up to 3 samples. The
                         // kernel processes n elements of each band.
                         const int32_t band = n + in.Scalar(0, 3);
                         const int16_t* coef = in.Samples(3 * size_t(band));
                         // In half the rounds the threshold is |coef[0]|, so at least one
                         // coefficient's magnitude equals it exactly. Widening to int32 first
                         // keeps |-32768| representable.
                         const int32_t threshold = in.Coin() ? in.Scalar(-40000, 40000) : std::abs(int32_t(coef[0]));
                         uint8_t* mask = in.Output(in.Mask(3 * size_t(band)));
                         in.Call([&] { k.Shrink.MarkColour(coef, mask, n, band, threshold); });
                     }});
    cases.push_back({"SpreadToChildren", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const uint8_t* parents = in.Mask(size_t(n));
                         // There are two child mask bytes for each parent.
                         uint8_t* children = in.Output(in.Mask(2 * size_t(n)));
                         in.Call([&] { k.Shrink.SpreadToChildren(parents, children, n); });
                     }});
    cases.push_back({"RaiseParents", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // Children come two per parent, with a child mask to match, and the
                         // parent mask is the output.
                         const int16_t* child = in.Samples(2 * size_t(n));
                         const int16_t* parent = in.Samples(size_t(n));
                         const uint8_t* childMask = in.Mask(2 * size_t(n));
                         uint8_t* parentMask = in.Output(in.Mask(size_t(n)));
                         in.Call([&] { k.Shrink.RaiseParents(child, parent, n, childMask, parentMask); });
                     }});
    // One lambda body serves both directions. down is captured by value, so each case keeps its
    // own direction.
    for (bool down : {true, false}) {
        cases.push_back({down ? "SumRowDown" : "SumRowUp", [down](Inputs& in, int32_t n, const EngineKernels& k) {
                             // Two table rows; the new one is below (down) or above (up) the old.
                             const int32_t rowLength = n + 6 + in.Scalar(0, 4);
                             const int16_t* samples = in.Samples(size_t(n));
                             // The output table holds exactly two rows.
                             int32_t* table = in.Output(in.Table(2 * size_t(rowLength)));
                             in.Call([&] {
                                 if (down) {
                                     // Down passes the second row and +rowLength. Up passes the
                                     // first row and -rowLength. In both cases the pointer minus
                                     // the distance lands on the other row (table + rowLength −
                                     // rowLength = table, and table − (−rowLength) = table +
                                     // rowLength), and the pointer plus the distance would leave
                                     // the buffer.
                                     k.Shrink.SumRowDown(samples, table + rowLength, n, rowLength);
                                 } else {
                                     k.Shrink.SumRowUp(samples, table, n, -rowLength);
                                 }
                             });
                         }});
    }
    cases.push_back({"ContrastRows", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // The six table rows the boxes span, with the columns the widest box reaches.
                         const int32_t rowLength = n + kWideBoxColumns + in.Scalar(0, 4);
                         // The table holds kTallBoxRows + 1 rows, each rowLength entries long. The
                         // row length covers n plus the widest box's extra columns and up to 4
                         // more.
                         const int32_t* table = in.Table(size_t(rowLength) * (kTallBoxRows + 1));
                         const int16_t* approx = in.Samples(size_t(n));
                         int16_t* contrastH = in.Output(in.Samples(size_t(n)));
                         // Both contrast rows are outputs, each n samples long.
                         int16_t* contrastV = in.Output(in.Samples(size_t(n)));
                         in.Call([&] { k.Shrink.ContrastRows(table, rowLength, approx, contrastH, contrastV, n); });
                     }});
}

// ---- tape filter and dynamic reduction rows ----

void AddRowCases(std::vector<KernelCase>& cases) {
    cases.push_back({"VHSRow", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // The pitch is at least n, with 0 to 7 samples of padding.
                         const int32_t pitch = n + in.Scalar(0, 7);
                         const int16_t* rows = in.Samples(3 * size_t(pitch));
                         int16_t* out = in.Output(in.Samples(size_t(n)));
                         // The middle of three rows is passed, so rows + pitch − pitch and rows +
                         // pitch + pitch both lie inside the 3·pitch buffer.
                         in.Call([&] { k.Tape.VHSRow(rows + pitch, out, n, pitch); });
                     }});
    cases.push_back({"MotionRow", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // Each distance is at least n. cur and prev each hold three planes at
                         // their own distance.
                         const int32_t planeDistance = n + in.Scalar(0, 5), historyDistance = n + in.Scalar(0, 5);
                         // Small differences or any 16-bit values, so both outcomes occur.
                         const int lo = in.Coin() ? -32768 : -40, hi = lo == -40 ? 40 : 32767;
                         const int16_t* cur = in.Samples(3 * size_t(planeDistance), lo, hi);
                         const int16_t* prev = in.Samples(3 * size_t(historyDistance), lo, hi);
                         // Both Scalar draws are evaluated before OneOf chooses between a wide
                         // limit and a small one. The inputs consumed are therefore the same
                         // whichever limit is chosen.
                         const int32_t limit = in.OneOf({in.Scalar(-70000, 70000), in.Scalar(0, 65)});
                         // One mask byte per two samples: n = 7 gives 4 bytes.
                         uint8_t* mask = in.Output(in.Mask(size_t(n + 1) / 2));
                         in.Call([&] {
                             k.Dynamic.MotionRow(cur, prev, mask, planeDistance, historyDistance, n, limit);
                         });
                     }});
    cases.push_back({"BlendRow", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // A band is at least (n + 1) / 2 long, one entry per two samples, plus up
                         // to 3 of padding.
                         const int32_t band = (n + 1) / 2 + in.Scalar(0, 3);
                         const int lo = in.Coin() ? -32768 : -40, hi = lo == -40 ? 40 : 32767;
                         const int16_t* prev = in.Samples(size_t(n), lo, hi);
                         // Mostly clear masks, so that the blend itself runs.
                         uint8_t* mask = in.Mask(3 * size_t(band));
                         uint8_t* maskAll = in.Mask(3 * size_t(band));
                         // In half the rounds both masks are cleared over their full three bands.
                         if (in.Coin()) {
                             std::fill(mask, mask + 3 * band, uint8_t(0));
                             std::fill(maskAll, maskAll + 3 * band, uint8_t(0));
                         }
                         const int32_t limit = in.OneOf({in.Scalar(-70000, 70000), in.Scalar(0, 65)});
                         // cur is both input and output. It is drawn last, with the same range as
                         // prev.
                         int16_t* cur = in.Output(in.Samples(size_t(n), lo, hi));
                         in.Call([&] { k.Dynamic.BlendRow(cur, prev, mask, maskAll, band, n, limit); });
                     }});
}

// ---- temporal stage ----

void AddMotionCases(std::vector<KernelCase>& cases) {
    cases.push_back({"BlockSad", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // n rows of 8 bytes, rows a little further apart.
                         const int32_t aStride = 8 + in.Scalar(0, 9), bStride = 8 + in.Scalar(0, 9);
                         const uint8_t* a = in.Bytes(size_t(aStride) * size_t(n));
                         const uint8_t* b = in.Bytes(size_t(bStride) * size_t(n));
                         // One int32 table entry is reused as a uint32 output. The kernel returns
                         // its sum, so Call stores it there for the harness to compare.
                         uint32_t* sum = in.Output(reinterpret_cast<uint32_t*>(in.Table(1)));
                         in.Call([&] { *sum = k.Motion.BlockSad(a, aStride, b, bStride, n); });
                     }});
    cases.push_back({"QuarterSad", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // An 8 x 8 block; n sets how far apart its rows are.
                         const int32_t aStride = 8 + n % 9, bStride = 8 + (n * 5) % 11;
                         const uint8_t* a = in.Bytes(size_t(aStride) * 8);
                         const uint8_t* b = in.Bytes(size_t(bStride) * 8);
                         // Four sums come out.
                         uint32_t* sums = in.Output(reinterpret_cast<uint32_t*>(in.Table(4)));
                         in.Call([&] { k.Motion.QuarterSad(a, aStride, b, bStride, sums); });
                     }});
    cases.push_back({"HalfPelRow", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         // src holds n + right + below bytes, so a read at i + right + below for i
                         // < n stays inside. For example, n = 8, right = 4 and below = 15 give 27
                         // bytes.
                         const int32_t right = in.OneOf({0, 1, 4}), below = in.OneOf({0, n + 7});
                         const uint8_t* src = in.Bytes(size_t(n + right + below));
                         uint8_t* dst = in.Output(in.Bytes(size_t(n)));
                         in.Call([&] { k.Motion.HalfPelRow(src, right, below, dst, n); });
                     }});
    cases.push_back({"WeightRow", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const uint8_t* src = in.Bytes(size_t(n));
                         // The accumulator reuses a 16-bit sample buffer as unsigned.
                         uint16_t* acc = in.Output(reinterpret_cast<uint16_t*>(in.Samples(size_t(n))));
                         // The weight runs from 0 to 256 inclusive.
                         const int32_t weight = in.Scalar(0, 256);
                         in.Call([&] { k.Motion.WeightRow(acc, src, weight, n); });
                     }});
    cases.push_back({"WindowRow", [](Inputs& in, int32_t n, const EngineKernels& k) {
                         const uint16_t* src = reinterpret_cast<uint16_t*>(in.Samples(size_t(n)));
                         const uint16_t* window = reinterpret_cast<uint16_t*>(in.Samples(size_t(n)));
                         // The accumulator is 32-bit, taken from the table buffer. src and window
                         // are unsigned views of sample buffers.
                         uint32_t* acc = in.Output(reinterpret_cast<uint32_t*>(in.Table(size_t(n))));
                         in.Call([&] { k.Motion.WindowRow(acc, src, window, n); });
                     }});
}

std::vector<KernelCase> AllCases() {
    // Both the checking test and the timing test run this one list.
    std::vector<KernelCase> cases;
    AddConvertCases(cases);
    AddWaveletCases(cases);
    AddShrinkCases(cases);
    AddRowCases(cases);
    AddMotionCases(cases);
    return cases;
}

TEST(KernelCheck, EveryLevelMatchesTheFastReference) {
    // With no level above C there is nothing to compare against the reference.
    if (LevelsAboveReference().empty()) GTEST_SKIP() << "this processor runs no SIMD level";
    for (const KernelCase& kernel : AllCases()) {
        // SCOPED_TRACE adds the kernel's name to every failure that CheckKernel reports.
        SCOPED_TRACE(kernel.name);
        CheckKernel(kernel);
    }
}

// The timing mode (CORVANE_KERNEL_BENCH=<length>): a table of every
// kernel's time per call in the reference and at each level.
TEST(KernelCheck, Timing) {
    // A length of 0 or less means timing was not requested.
    const int32_t n = BenchLength();
    if (n <= 0) GTEST_SKIP() << "set CORVANE_KERNEL_BENCH to a length to time the kernels";
    PrintTimingHeader(n);
    // The seed is fixed at TestSeed(0), so every kernel is timed on inputs drawn the same way.
    for (const KernelCase& kernel : AllCases()) PrintTimings(kernel, n, TestSeed(0));
}

// The harness itself: a kernel that writes one element past its row, or
// computes one lane differently, is caught.
TEST(KernelCheck, CatchesAWritePastTheEndAndADifferentLane) {
    if (LevelsAboveReference().empty()) GTEST_SKIP() << "this processor runs no SIMD level";
    // run builds a case that imitates a faulty SIMD kernel while leaving the reference correct.
    const auto run = [](bool overrun) {
        return KernelCase{"faulty", [overrun](Inputs& in, int32_t n, const EngineKernels& k) {
                              int16_t* out = in.Output(in.Samples(size_t(n)));
                              // The call is taken to be the reference when ApplyGain matches the
                              // Lane16 C table's ApplyGain. In that case the output is left
                              // untouched.
                              const bool reference =
                                  k.Shrink.ApplyGain == KernelsFor(KernelFamily::Lane16, SimdLevel::C).Shrink.ApplyGain;
                              in.Call([&] {
                                  if (reference) return;
                                  if (overrun) {
                                      // This writes one element past the n-sample Output buffer.
                                      out[n] = 1;
                                  } else {
                                      // This changes only the last element. It needs n ≥ 1.
                                      out[n - 1] = int16_t(out[n - 1] + 1);
                                  }
                              });
                          }};
    };
    for (bool overrun : {true, false}) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            CheckKernel(run(overrun));
        }
        // Each fault must produce exactly one failure, and the message must say which kind.
        ASSERT_EQ(failures.size(), 1) << "overrun " << overrun;
        const std::string message = failures.GetTestPartResult(0).message();
        EXPECT_NE(message.find(overrun ? "outside its buffer" : "first differing byte 0"), std::string::npos)
            << message;
    }
}

}  // namespace
}  // namespace corvane
