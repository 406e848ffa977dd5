#include "engine/kernels/wavelet_kernels.h"

#include <cstddef>

#include "engine/kernels/lanes.h"
#include "engine/kernels/table.h"

namespace corvane {

namespace {

// The divisions of the lifting steps. Both families store every result as
// 16 bits (the additions and subtractions of the lifting wrap the same way
// in both); they differ only in how a divided sum is formed and rounded.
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

// Forward lifting of `count` lines of 2m samples lying side by side: sample
// i of line c is x[i * xStep + c]; low value k of line c goes to
// low[k * outStep + c], high value k to high[k * outStep + c]. A vertical
// pass lifts a whole row of columns at once (count = width); a horizontal
// pass lifts one row (count = 1, xStep = outStep = 1). The update step reads
// the high values back as stored.
template <class Div>
inline void LiftForward(const int16_t* x, ptrdiff_t xStep, int16_t* low, int16_t* high, ptrdiff_t outStep,
                        int32_t m, int32_t count) {
    using lanes::Add;
    using lanes::Sub;
    for (int32_t k = 0; k < m; ++k) {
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

// Inverse of LiftForward with the same layout conventions; x may be read
// back as it is written (the vertical inverse works in place).
template <class Div>
inline void LiftInverse(const int16_t* low, const int16_t* high, ptrdiff_t inStep, int16_t* x, ptrdiff_t xStep,
                        int32_t m, int32_t count) {
    using lanes::Add;
    using lanes::Sub;
    for (int32_t c = 0; c < count; ++c) x[c] = Sub(low[c], Div::Half(high[c]));
    for (int32_t k = 1; k < m; ++k) {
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

// Row pitches of one level, in elements.
struct LevelPitches {
    ptrdiff_t row;      // level image and work plane
    ptrdiff_t band;     // detail bands
    ptrdiff_t nextRow;  // next level image
};

inline LevelPitches Pitches(int32_t levelRowBytes, int32_t nextLevelRowBytes) {
    return {levelRowBytes / 2, levelRowBytes / 4, nextLevelRowBytes / 2};
}

template <class Div>
void ForwardHorzImpl(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                     int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    if (width < 4) return;
    const LevelPitches p = Pitches(levelRowBytes, nextLevelRowBytes);
    const int32_t m = width / 2, rows = height / 2;
    int16_t* band1 = band0 + bandSize;
    int16_t* band2 = band0 + 2 * ptrdiff_t(bandSize);
    for (int32_t r = 0; r < rows; ++r) {
        int16_t* next = nextImage + r * p.nextRow;
        LiftForward<Div>(work + r * p.row, 1, next, band0 + r * p.band, 1, m, 1);
        if (m & 1) next[m] = next[m - 1];  // the next level's padding column
    }
    const int16_t* workHigh = work + rows * p.row;
    for (int32_t r = 0; r < rows; ++r) {
        LiftForward<Div>(workHigh + r * p.row, 1, band1 + r * p.band, band2 + r * p.band, 1, m, 1);
    }
}

template <class Div>
void ForwardVertImpl(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                     int32_t levelRowBytes, int32_t, int32_t) {
    if (height < 4) return;
    const ptrdiff_t pitch = levelRowBytes / 2;
    LiftForward<Div>(image, pitch, workLow, workHigh, pitch, height / 2, width);
}

template <class Div>
void InverseHorzImpl(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                     int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    if (width < 4) return;
    const LevelPitches p = Pitches(levelRowBytes, nextLevelRowBytes);
    const int32_t m = width / 2, rows = height / 2;
    const int16_t* band1 = band0 + bandSize;
    const int16_t* band2 = band0 + 2 * ptrdiff_t(bandSize);
    for (int32_t r = 0; r < rows; ++r) {
        LiftInverse<Div>(nextImage + r * p.nextRow, band0 + r * p.band, 1, work + r * p.row, 1, m, 1);
    }
    int16_t* workHigh = work + rows * p.row;
    for (int32_t r = 0; r < rows; ++r) {
        LiftInverse<Div>(band1 + r * p.band, band2 + r * p.band, 1, workHigh + r * p.row, 1, m, 1);
    }
}

template <class Div>
void InverseVertImpl(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                     int32_t levelRowBytes, int32_t, int32_t) {
    if (height < 4) return;
    const ptrdiff_t pitch = levelRowBytes / 2;
    LiftInverse<Div>(workLow, workHigh, pitch, image, pitch, height / 2, width);
}

}  // namespace

namespace plain {

void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    ForwardHorzImpl<PlainDivisions>(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes,
                                    bandSize);
}

void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    ForwardVertImpl<PlainDivisions>(image, workLow, workHigh, width, height, levelRowBytes, nextLevelRowBytes,
                                    bandSize);
}

void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    InverseHorzImpl<PlainDivisions>(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes,
                                    bandSize);
}

void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    InverseVertImpl<PlainDivisions>(image, workLow, workHigh, width, height, levelRowBytes, nextLevelRowBytes,
                                    bandSize);
}

}  // namespace plain

namespace fast {

void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    ForwardHorzImpl<FastDivisions>(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes,
                                   bandSize);
}

void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    ForwardVertImpl<FastDivisions>(image, workLow, workHigh, width, height, levelRowBytes, nextLevelRowBytes,
                                   bandSize);
}

void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    InverseHorzImpl<FastDivisions>(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes,
                                   bandSize);
}

void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    InverseVertImpl<FastDivisions>(image, workLow, workHigh, width, height, levelRowBytes, nextLevelRowBytes,
                                   bandSize);
}

}  // namespace fast

void InstallWaveletKernels(TKernelTable& table, KernelForm form) {
    if (form == KernelForm::Plain) {
        table.ForwardHorz = plain::ForwardHorz;
        table.ForwardVert = plain::ForwardVert;
        table.InverseHorz = plain::InverseHorz;
        table.InverseVert = plain::InverseVert;
        return;
    }
    table.ForwardHorz = fast::ForwardHorz;
    table.ForwardVert = fast::ForwardVert;
    table.InverseHorz = fast::InverseHorz;
    table.InverseVert = fast::InverseVert;
}

}  // namespace corvane
