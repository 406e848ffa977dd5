// Scalar 5/3 lifting shared by the wavelet kernels: the plain family, the
// Lane16_c kernels, and the tails of the SIMD kernels.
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
struct ExactDivisions {
    // Full-width sum, division truncating toward zero.
    static int16_t Half(int16_t h) { return int16_t(h / 2); }
    static int16_t Mean(int16_t a, int16_t b) { return int16_t((int32_t(a) + int32_t(b)) / 2); }
    static int16_t Quarter(int16_t a, int16_t b) { return int16_t((int32_t(a) + int32_t(b)) / 4); }
};

struct Lane16Divisions {
    // Wrap-around 16-bit sum, arithmetic shift rounding toward minus infinity.
    static int16_t Half(int16_t h) { return lanes::Sar(h, 1); }
    static int16_t Mean(int16_t a, int16_t b) { return lanes::Sar(lanes::Add(a, b), 1); }
    static int16_t Quarter(int16_t a, int16_t b) { return lanes::Sar(lanes::Add(a, b), 2); }
};

// One step of the vertical forward lifting: pair k of every column of a row
// of `count` columns, from image rows 2k (even), 2k + 1 (odd) and 2k + 2
// (nextEven, nullptr for the last pair) and the high row of pair k - 1
// (highPrev, nullptr for the first pair).
template <class Div>
inline void LiftPairForward(const int16_t* even, const int16_t* odd, const int16_t* nextEven,
                            const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count) {
    using lanes::Add;
    using lanes::Sub;
    for (int32_t c = 0; c < count; ++c) {
        const int16_t h = Sub(odd[c], nextEven != nullptr ? Div::Mean(even[c], nextEven[c]) : even[c]);
        high[c] = h;
        low[c] = Add(even[c], highPrev != nullptr ? Div::Quarter(highPrev[c], h) : Div::Half(h));
    }
}

// One step of the vertical inverse lifting: image row 2k (even) from the low
// and high rows of pair k, then row 2k - 1 (odd) from the high row of pair
// k - 1 (highPrev) and rows 2k - 2 (prevEven) and 2k. For the first pair
// highPrev is nullptr and only row 0 is written.
template <class Div>
inline void LiftPairInverse(const int16_t* low, const int16_t* high, const int16_t* highPrev,
                            const int16_t* prevEven, int16_t* even, int16_t* odd, int32_t count) {
    using lanes::Add;
    using lanes::Sub;
    if (highPrev == nullptr) {
        for (int32_t c = 0; c < count; ++c) even[c] = Sub(low[c], Div::Half(high[c]));
        return;
    }
    for (int32_t c = 0; c < count; ++c) {
        const int16_t e = Sub(low[c], Div::Quarter(highPrev[c], high[c]));
        even[c] = e;
        odd[c] = Add(highPrev[c], Div::Mean(prevEven[c], e));
    }
}

// The last odd image row, 2m - 1, from the high row of the last pair and row
// 2m - 2; the same in both families.
inline void LiftLastOdd(const int16_t* high, const int16_t* even, int16_t* odd, int32_t count) {
    for (int32_t c = 0; c < count; ++c) odd[c] = lanes::Add(high[c], even[c]);
}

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

// The row-pair bookkeeping of the vertical passes, shared by every form; the
// form supplies the lifting of one row pair (LiftPairForward and
// LiftPairInverse above, or a SIMD form of them).
template <class LiftPair>
inline void ForwardColumns(const int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                           int32_t levelRowBytes, LiftPair liftPair) {
    if (height < 4) return;
    const ptrdiff_t pitch = levelRowBytes / 2;
    const int32_t m = height / 2;
    for (int32_t k = 0; k < m; ++k) {
        const int16_t* even = image + 2 * k * pitch;
        liftPair(even, even + pitch, k < m - 1 ? even + 2 * pitch : nullptr,
                 k > 0 ? workHigh + (k - 1) * pitch : nullptr, workLow + k * pitch, workHigh + k * pitch, width);
    }
}

template <class LiftPair>
inline void InverseColumns(int16_t* image, const int16_t* workLow, const int16_t* workHigh, int32_t width,
                           int32_t height, int32_t levelRowBytes, LiftPair liftPair) {
    if (height < 4) return;
    const ptrdiff_t pitch = levelRowBytes / 2;
    const int32_t m = height / 2;
    liftPair(workLow, workHigh, nullptr, nullptr, image, nullptr, width);
    for (int32_t k = 1; k < m; ++k) {
        int16_t* even = image + 2 * k * pitch;
        liftPair(workLow + k * pitch, workHigh + k * pitch, workHigh + (k - 1) * pitch, even - 2 * pitch, even,
                 even - pitch, width);
    }
    LiftLastOdd(workHigh + (m - 1) * pitch, image + (2 * m - 2) * pitch, image + (2 * m - 1) * pitch, width);
}

// Band rows as the inverse reads them; the plain inverse takes them as
// they are.
struct UnchangedBands {
    void operator()(int16_t*) const {}
};

// The inverse reads each band row right after gainRow(row) has had it, so
// that a stage which scales the bands can do so while the row is in cache.
template <class LiftRow, class GainRow = UnchangedBands>
inline void InverseRows(int16_t* work, const int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                        int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize, LiftRow liftRow,
                        GainRow gainRow = {}) {
    if (width < 4) return;
    const ptrdiff_t pitch = levelRowBytes / 2, bandPitch = levelRowBytes / 4, nextPitch = nextLevelRowBytes / 2;
    const int32_t m = width / 2, rows = height / 2;
    int16_t* band1 = band0 + bandSize;
    int16_t* band2 = band0 + 2 * ptrdiff_t(bandSize);
    for (int32_t r = 0; r < rows; ++r) {
        gainRow(band0 + r * bandPitch);
        liftRow(nextImage + r * nextPitch, band0 + r * bandPitch, work + r * pitch, m);
    }
    int16_t* workHigh = work + rows * pitch;
    for (int32_t r = 0; r < rows; ++r) {
        gainRow(band1 + r * bandPitch);
        gainRow(band2 + r * bandPitch);
        liftRow(band1 + r * bandPitch, band2 + r * bandPitch, workHigh + r * pitch, m);
    }
}

}  // namespace corvane::lifting
