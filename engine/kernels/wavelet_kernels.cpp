/*
 * Defines the portable reference lifting kernels of both families from one template,
 * Reference<Div>, where only the division policy separates the exact arithmetic from the 16-bit
 * lane arithmetic. The horizontal plane passes hand the family's row kernels to
 * lifting::ForwardRows and InverseRows, so whole planes and streamed rows share one lifting, while
 * the vertical passes lift all columns in one call. A macro stamps out the family-named free
 * functions, InitWaveletKernels_c picks one family's set, and InitWaveletKernels layers the
 * instruction-set levels on top.
 */
#include "engine/kernels/wavelet_kernels.h"

#include <cstddef>

#include "engine/kernels/cascade.h"
#include "engine/kernels/wavelet_lifting.h"

namespace corvane {

namespace {

using lifting::ExactDivisions;
using lifting::Lane16Divisions;
using lifting::LiftForward;
using lifting::LiftInverse;

// The reference kernels of one family; `Div` is its arithmetic.
template <class Div>
struct Reference {
    // Passes element step 1 and a final count of 1, where the vertical passes pass a pitch and the
    // width.
    static void LiftRowForward(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {
        LiftForward<Div>(x, 1, low, high, 1, m, 1);
    }
    // Uses the same layout as LiftRowForward with the direction reversed: low and high are read
    // with step 1, and x is written.
    static void LiftRowInverse(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {
        LiftInverse<Div>(low, high, 1, x, 1, m, 1);
    }

    static void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
        // Passes this family's row kernel as the per-line callback, so the plane pass and the
        // streamed row passes compute identical values.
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
        // Guards short planes: with a height of 2 or 3, nothing is read or written.
        if (height < 4) return;
        // levelRowBytes counts bytes and the samples are 16-bit, so 640 bytes give a pitch of 320
        // elements; the same pitch steps through the image and both work planes.
        const ptrdiff_t pitch = levelRowBytes / 2;
        // Lifts height / 2 row pairs across width columns; an odd height such as 7 gives a count
        // of 3.
        LiftForward<Div>(image, pitch, workLow, workHigh, pitch, height / 2, width);
    }
    static void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t, int32_t) {
        if (height < 4) return;
        const ptrdiff_t pitch = levelRowBytes / 2;
        // Has the same guard and pitch as ForwardVert, with the work planes as the source and the
        // image as the destination.
        LiftInverse<Div>(workLow, workHigh, pitch, image, pitch, height / 2, width);
    }
};

}  // namespace

// Each family's names for its reference kernels.
#define CORVANE_DEFINE_REFERENCE_LIFTING(DIVISIONS, FORM)                                                            \
    void ForwardHorz##FORM(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,         \
                           int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {                     \
        Reference<DIVISIONS>::ForwardHorz(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes,   \
                                          bandSize);                                                                 \
    }                                                                                                                \
    void ForwardVert##FORM(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,       \
                           int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {                     \
        Reference<DIVISIONS>::ForwardVert(image, workLow, workHigh, width, height, levelRowBytes, nextLevelRowBytes, \
                                          bandSize);                                                                 \
    }                                                                                                                \
    void InverseHorz##FORM(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,         \
                           int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {                     \
        Reference<DIVISIONS>::InverseHorz(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes,   \
                                          bandSize);                                                                 \
    }                                                                                                                \
    void InverseVert##FORM(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,       \
                           int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {                     \
        Reference<DIVISIONS>::InverseVert(image, workLow, workHigh, width, height, levelRowBytes, nextLevelRowBytes, \
                                          bandSize);                                                                 \
    }                                                                                                                \
    void LiftRowForward##FORM(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {                            \
        Reference<DIVISIONS>::LiftRowForward(x, low, high, m);                                                       \
    }                                                                                                                \
    void LiftPairForward##FORM(const int16_t* even, const int16_t* odd, const int16_t* nextEven,                     \
                               const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count) {                \
        lifting::LiftPairForward<DIVISIONS>(even, odd, nextEven, highPrev, low, high, count);                        \
    }                                                                                                                \
    void LiftRowInverse##FORM(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {                      \
        Reference<DIVISIONS>::LiftRowInverse(low, high, x, m);                                                       \
    }

// ExactDivisions yields the Exact_c names and Lane16Divisions the Lane16_c names; each
// LiftPairForward calls lifting::LiftPairForward directly, since Reference has no pair member.
CORVANE_DEFINE_REFERENCE_LIFTING(ExactDivisions, Exact_c)

CORVANE_DEFINE_REFERENCE_LIFTING(Lane16Divisions, Lane16_c)

#undef CORVANE_DEFINE_REFERENCE_LIFTING

void InitWaveletKernels_c(WaveletKernels& k, KernelFamily family) {
    // Exact gets the exact set and returns early; every other family falls through to the Lane16
    // set below.
    if (family == KernelFamily::Exact) {
        k.ForwardHorz = ForwardHorzExact_c;
        k.ForwardVert = ForwardVertExact_c;
        k.InverseHorz = InverseHorzExact_c;
        k.InverseVert = InverseVertExact_c;
        k.LiftRowForward = LiftRowForwardExact_c;
        k.LiftPairForward = LiftPairForwardExact_c;
        k.LiftRowInverse = LiftRowInverseExact_c;
        return;
    }
    k.ForwardHorz = ForwardHorzLane16_c;
    k.ForwardVert = ForwardVertLane16_c;
    k.InverseHorz = InverseHorzLane16_c;
    k.InverseVert = InverseVertLane16_c;
    k.LiftRowForward = LiftRowForwardLane16_c;
    k.LiftPairForward = LiftPairForwardLane16_c;
    k.LiftRowInverse = LiftRowInverseLane16_c;
}

// Runs InitWaveletKernels_c first, then each level's init up to `level`; a level's init writes
// over the C kernels, so the C pass has to come first, or the reference forms would replace the
// SIMD ones.
void InitWaveletKernels(WaveletKernels& k, KernelFamily family, SimdLevel level) {
    InitLevels(k, family, level, InitWaveletKernels_c, CORVANE_SSE2_INIT(InitWaveletKernels_sse2),
               CORVANE_AVX2_INIT(InitWaveletKernels_avx2));
}

}  // namespace corvane
