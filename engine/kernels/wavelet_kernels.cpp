#include "engine/kernels/wavelet_kernels.h"

#include <cstddef>

#include "engine/kernels/wavelet_lifting.h"

namespace corvane {

namespace {

using lifting::FastDivisions;
using lifting::LiftForward;
using lifting::LiftInverse;
using lifting::PlainDivisions;

template <class Div>
void ForwardHorzImpl(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                     int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    lifting::ForwardRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         [](const int16_t* x, int16_t* low, int16_t* high, int32_t m) {
                             LiftForward<Div>(x, 1, low, high, 1, m, 1);
                         });
}

template <class Div>
void InverseHorzImpl(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                     int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    lifting::InverseRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         [](const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {
                             LiftInverse<Div>(low, high, 1, x, 1, m, 1);
                         });
}

// The vertical passes lift a whole row of columns per step.
template <class Div>
void ForwardVertImpl(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                     int32_t levelRowBytes, int32_t, int32_t) {
    if (height < 4) return;
    const ptrdiff_t pitch = levelRowBytes / 2;
    LiftForward<Div>(image, pitch, workLow, workHigh, pitch, height / 2, width);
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

}  // namespace corvane
