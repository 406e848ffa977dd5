#include "engine/kernels/wavelet_kernels.h"

#include <cstddef>

#include "engine/kernels/wavelet_lifting.h"

namespace corvane {

namespace {

using lifting::FastDivisions;
using lifting::LiftForward;
using lifting::LiftInverse;
using lifting::PlainDivisions;

// The reference kernels of one family; `Div` is its arithmetic.
template <class Div>
struct Reference {
    static void LiftRowForward(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {
        LiftForward<Div>(x, 1, low, high, 1, m, 1);
    }
    static void LiftRowInverse(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {
        LiftInverse<Div>(low, high, 1, x, 1, m, 1);
    }

    static void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
        lifting::ForwardRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                             LiftRowForward);
    }
    static void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
        lifting::InverseRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                             LiftRowInverse);
    }

    // The vertical passes lift a whole row of columns per step.
    static void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t, int32_t) {
        if (height < 4) return;
        const ptrdiff_t pitch = levelRowBytes / 2;
        LiftForward<Div>(image, pitch, workLow, workHigh, pitch, height / 2, width);
    }
    static void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t, int32_t) {
        if (height < 4) return;
        const ptrdiff_t pitch = levelRowBytes / 2;
        LiftInverse<Div>(workLow, workHigh, pitch, image, pitch, height / 2, width);
    }
};

}  // namespace

// Each family's names for its reference kernels.
#define CORVANE_DEFINE_REFERENCE_LIFTING(DIVISIONS)                                                               \
    void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,           \
                     int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {                       \
        Reference<DIVISIONS>::ForwardHorz(work, nextImage, band0, width, height, levelRowBytes,                  \
                                          nextLevelRowBytes, bandSize);                                          \
    }                                                                                                            \
    void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,         \
                     int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {                       \
        Reference<DIVISIONS>::ForwardVert(image, workLow, workHigh, width, height, levelRowBytes,                \
                                          nextLevelRowBytes, bandSize);                                          \
    }                                                                                                            \
    void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,           \
                     int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {                       \
        Reference<DIVISIONS>::InverseHorz(work, nextImage, band0, width, height, levelRowBytes,                  \
                                          nextLevelRowBytes, bandSize);                                          \
    }                                                                                                            \
    void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,         \
                     int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {                       \
        Reference<DIVISIONS>::InverseVert(image, workLow, workHigh, width, height, levelRowBytes,                \
                                          nextLevelRowBytes, bandSize);                                          \
    }                                                                                                            \
    void LiftRowForward(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {                              \
        Reference<DIVISIONS>::LiftRowForward(x, low, high, m);                                                   \
    }                                                                                                            \
    void LiftPairForward(const int16_t* even, const int16_t* odd, const int16_t* nextEven,                       \
                         const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count) {                  \
        lifting::LiftPairForward<DIVISIONS>(even, odd, nextEven, highPrev, low, high, count);                    \
    }                                                                                                            \
    void LiftRowInverse(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {                        \
        Reference<DIVISIONS>::LiftRowInverse(low, high, x, m);                                                   \
    }

namespace plain {
CORVANE_DEFINE_REFERENCE_LIFTING(PlainDivisions)
}  // namespace plain

namespace fast {
CORVANE_DEFINE_REFERENCE_LIFTING(FastDivisions)
}  // namespace fast

#undef CORVANE_DEFINE_REFERENCE_LIFTING

}  // namespace corvane
