// Scalar 5/3 lifting shared by the wavelet kernels: the plain family, the
// fast reference, and the tails of the SIMD kernels.
//
// A line x[0 .. 2m-1] (m >= 2) lifts to low values L and high values H:
//   H[k] = x[2k+1] - (x[2k] + x[2k+2]) div 2   (k < m-1),  H[m-1] = x[2m-1] - x[2m-2]
//   L[0] = x[0] + H[0] div 2,                  L[k] = x[2k] + (H[k-1] + H[k]) div 4
// Every result is stored as 16 bits; the update step reads H back as stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kernels/lanes.h"

namespace corvane::lifting {

// The divisions of the lifting steps. Both families store every result as
// 16 bits, so their additions and subtractions wrap alike; they differ only
// in how a divided sum is formed and rounded.
struct PlainDivisions {
    // Full-width sum, division truncating toward zero.
    static int16_t Half(int16_t h) { return int16_t(h / 2); }
    static int16_t Mean(int16_t a, int16_t b) { return int16_t((int32_t(a) + int32_t(b)) / 2); }
    static int16_t Quarter(int16_t a, int16_t b) { return int16_t((int32_t(a) + int32_t(b)) / 4); }
};

struct FastDivisions {
    // Wrap-around 16-bit sum, arithmetic shift rounding toward minus infinity.
    static int16_t Half(int16_t h) { return lanes::Sar(h, 1); }
    static int16_t Mean(int16_t a, int16_t b) { return lanes::Sar(lanes::Add(a, b), 1); }
    static int16_t Quarter(int16_t a, int16_t b) { return lanes::Sar(lanes::Add(a, b), 2); }
};

// Forward lifting of `count` lines lying side by side: sample i of line c is
// x[i * xStep + c]; low value k of line c goes to low[k * outStep + c], high
// value k to high[k * outStep + c]. A vertical pass lifts a whole row of
// columns at once (count = width); a horizontal pass lifts one row (count = 1,
// xStep = outStep = 1). Pairs before kFirst must already be stored (a SIMD
// kernel finishes a line from there).
template <class Div>
inline void LiftForward(const int16_t* x, ptrdiff_t xStep, int16_t* low, int16_t* high, ptrdiff_t outStep,
                        int32_t m, int32_t count, int32_t kFirst = 0) {
    using lanes::Add;
    using lanes::Sub;
    for (int32_t k = kFirst; k < m; ++k) {
        const int16_t* even = x + 2 * k * xStep;
        const int16_t* odd = even + xStep;
        int16_t* h = high + k * outStep;
        int16_t* l = low + k * outStep;
        if (k < m - 1) {
            const int16_t* nextEven = odd + xStep;
            for (int32_t c = 0; c < count; ++c) h[c] = Sub(odd[c], Div::Mean(even[c], nextEven[c]));
        } else {
            for (int32_t c = 0; c < count; ++c) h[c] = Sub(odd[c], even[c]);
        }
        if (k == 0) {
            for (int32_t c = 0; c < count; ++c) l[c] = Add(even[c], Div::Half(h[c]));
        } else {
            const int16_t* hPrev = h - outStep;
            for (int32_t c = 0; c < count; ++c) l[c] = Add(even[c], Div::Quarter(hPrev[c], h[c]));
        }
    }
}

// Inverse of LiftForward with the same layout. x is read back as it is
// written (the vertical inverse works in place). With kFirst > 0 the samples
// x[0 .. 2*kFirst - 2] must already be stored; x[2*kFirst - 1] is computed
// again from them.
template <class Div>
inline void LiftInverse(const int16_t* low, const int16_t* high, ptrdiff_t inStep, int16_t* x, ptrdiff_t xStep,
                        int32_t m, int32_t count, int32_t kFirst = 0) {
    using lanes::Add;
    using lanes::Sub;
    if (kFirst == 0) {
        for (int32_t c = 0; c < count; ++c) x[c] = Sub(low[c], Div::Half(high[c]));
        kFirst = 1;
    }
    for (int32_t k = kFirst; k < m; ++k) {
        const int16_t* l = low + k * inStep;
        const int16_t* h = high + k * inStep;
        const int16_t* hPrev = h - inStep;
        int16_t* even = x + 2 * k * xStep;
        int16_t* odd = even - xStep;
        const int16_t* prevEven = odd - xStep;
        for (int32_t c = 0; c < count; ++c) even[c] = Sub(l[c], Div::Quarter(hPrev[c], h[c]));
        for (int32_t c = 0; c < count; ++c) odd[c] = Add(hPrev[c], Div::Mean(prevEven[c], even[c]));
    }
    const int16_t* h = high + (m - 1) * inStep;
    const int16_t* even = x + 2 * (m - 1) * xStep;
    int16_t* odd = x + (2 * m - 1) * xStep;
    for (int32_t c = 0; c < count; ++c) odd[c] = Add(h[c], even[c]);
}

// The row bookkeeping of the horizontal passes, shared by every form; the
// form supplies the lifting of one row: liftRow(x, low, high, m) forward,
// liftRow(low, high, x, m) inverse.
template <class LiftRow>
inline void ForwardRows(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                        int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize, LiftRow liftRow) {
    if (width < 4) return;
    const ptrdiff_t pitch = levelRowBytes / 2, bandPitch = levelRowBytes / 4, nextPitch = nextLevelRowBytes / 2;
    const int32_t m = width / 2, rows = height / 2;
    int16_t* band1 = band0 + bandSize;
    int16_t* band2 = band0 + 2 * ptrdiff_t(bandSize);
    for (int32_t r = 0; r < rows; ++r) {
        int16_t* next = nextImage + r * nextPitch;
        liftRow(work + r * pitch, next, band0 + r * bandPitch, m);
        if (m & 1) next[m] = next[m - 1];  // the next level's padding column
    }
    const int16_t* workHigh = work + rows * pitch;
    for (int32_t r = 0; r < rows; ++r) liftRow(workHigh + r * pitch, band1 + r * bandPitch, band2 + r * bandPitch, m);
}

template <class LiftRow>
inline void InverseRows(int16_t* work, const int16_t* nextImage, const int16_t* band0, int32_t width,
                        int32_t height, int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize,
                        LiftRow liftRow) {
    if (width < 4) return;
    const ptrdiff_t pitch = levelRowBytes / 2, bandPitch = levelRowBytes / 4, nextPitch = nextLevelRowBytes / 2;
    const int32_t m = width / 2, rows = height / 2;
    const int16_t* band1 = band0 + bandSize;
    const int16_t* band2 = band0 + 2 * ptrdiff_t(bandSize);
    for (int32_t r = 0; r < rows; ++r) liftRow(nextImage + r * nextPitch, band0 + r * bandPitch, work + r * pitch, m);
    int16_t* workHigh = work + rows * pitch;
    for (int32_t r = 0; r < rows; ++r) liftRow(band1 + r * bandPitch, band2 + r * bandPitch, workHigh + r * pitch, m);
}

}  // namespace corvane::lifting
