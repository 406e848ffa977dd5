#include "engine/kernels/convert_kernels.h"

#include <cmath>

#include "engine/kernels/cascade.h"
#include "engine/kernels/lanes.h"

namespace corvane {

// Lanes 0, 1, 2 produce Y, I, Q; lane 3 is unused. Group 0 multiplies the
// pixel's B, G, R, A; group 1 the pixel rearranged to R, B, G, B; group 2 to
// G, R, B, B; group 3 is the rounding term added before the final shift.
alignas(16) const int16_t kImportTable[16] = {
    1868, -4489, 3473,  0,  //
    4899, -5276, -8569, 0,  //
    9617, 9765,  5095,  0,  //
    4,    4,     4,     0,
};

// Four-lane groups of the four-pixel loop, then the alpha and colour masks
// for two pixels, then the per-lane groups (B, G, R order) of the
// single-pixel tail.
namespace exportslot {
// The four-pixel groups are read by the SIMD forms; named here for the layout.
[[maybe_unused]] constexpr int kRound = 0, kIR = 4, kQR = 8, kIG = 12, kQG = 16, kIB = 20, kQB = 24;
constexpr int kTailI = 36, kTailQ = 40, kTailRound = 44;
}  // namespace exportslot

alignas(16) const int16_t kExportTable[48] = {
    16,     16,     16,     16,      //
    15664,  15664,  15664,  15664,   //
    10175,  10175,  10175,  10175,   //
    -4473,  -4473,  -4473,  -4473,   //
    -10601, -10601, -10601, -10601,  //
    -18121, -18121, -18121, -18121,  //
    27869,  27869,  27869,  27869,   //
    0, int16_t(0xFF00), 0, int16_t(0xFF00),                     // alpha mask 0xFF000000 x2
    int16_t(0xFFFF), 0x00FF, int16_t(0xFFFF), 0x00FF,           // colour mask 0x00FFFFFF x2
    -18121, -4473,  15664,  0,       //
    27869,  -10601, 10175,  0,       //
    16,     16,     16,     0,
};

namespace {

inline uint8_t ClampByte(double v) {
    const double r = std::nearbyint(v);
    return r < 0.0 ? 0 : r > 255.0 ? 255 : uint8_t(r);
}

// Plain output of one pixel: doubles rounded to nearest even, clamped.
inline void PlainPixel(uint8_t* px, int16_t y16, int16_t i16, int16_t q16) {
    const double y = y16, i = i16, q = q16;
    px[2] = ClampByte((q * 0.621 + (i * 0.956 + y)) / 4.0);
    px[1] = ClampByte(((y - i * 0.273) - q * 0.647) / 4.0);
    px[0] = ClampByte((q * 1.701 + (y - i * 1.106)) / 4.0);
}

// Fast output of one colour byte: 16-bit lanes, arithmetic shift, unsigned
// saturation.
inline uint8_t FastColour(int16_t base, int16_t ti, int16_t tq, int16_t ki, int16_t kq) {
    using namespace lanes;
    return PackUS(Sar(Add(Add(base, MulHi(ti, ki)), MulHi(tq, kq)), 5));
}

inline void FastPixel(uint8_t* px, int16_t y, int16_t i, int16_t q, const int16_t* table) {
    using namespace lanes;
    using namespace exportslot;
    const int16_t base = Add(Shl(y, 3), table[kTailRound]);
    const int16_t ti = Shl(i, 5), tq = Shl(q, 5);
    for (int c = 0; c < 3; ++c) px[c] = FastColour(base, ti, tq, table[kTailI + c], table[kTailQ + c]);
}

}  // namespace

void ImportRowExact_c(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count, const int16_t*) {
    for (int32_t x = 0; x < count; ++x) {
        const double b = pixels[4 * x], g = pixels[4 * x + 1], r = pixels[4 * x + 2];
        plane[x] = int16_t(std::nearbyint(((r * 0.299 + g * 0.587) + b * 0.114) * 4.0));
        plane[x + planeStride] = int16_t(std::nearbyint(((r * 0.596 - g * 0.274) - b * 0.322) * 4.0));
        plane[x + 2 * planeStride] = int16_t(std::nearbyint(((r * 0.212 - g * 0.523) + b * 0.311) * 4.0));
    }
}

void ExportRowExact_c(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count, const int16_t*) {
    for (int32_t x = 0; x < count; ++x) {
        uint8_t* px = pixels + 4 * x;
        PlainPixel(px, plane[x], plane[x + planeStride], plane[x + 2 * planeStride]);
        px[3] = 0;
    }
}

void ExportRowKeepAlphaExact_c(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                               const int16_t*, const uint8_t* alphaSource) {
    for (int32_t x = 0; x < count; ++x) {
        uint8_t* px = pixels + 4 * x;
        PlainPixel(px, plane[x], plane[x + planeStride], plane[x + 2 * planeStride]);
        px[3] = alphaSource[4 * x + 3];
    }
}

// Each byte v enters its lane as v * 64; per output lane the three products'
// high halves and the rounding term are summed in 16 bits, then shifted right
// by 2. The four-pixel groups and the tail compute the same per-pixel result.
void ImportRowLane16_c(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                       const int16_t* table) {
    using namespace lanes;
    for (int32_t x = 0; x < count; ++x) {
        const uint8_t* px = pixels + 4 * x;
        const int16_t b = int16_t(px[0] * 64), g = int16_t(px[1] * 64), r = int16_t(px[2] * 64);
        const int16_t group0[3] = {b, g, r};
        const int16_t group1[3] = {r, b, g};
        const int16_t group2[3] = {g, r, b};
        for (int lane = 0; lane < 3; ++lane) {
            int16_t sum = MulHi(group0[lane], table[lane]);
            sum = Add(sum, MulHi(group1[lane], table[4 + lane]));
            sum = Add(sum, MulHi(group2[lane], table[8 + lane]));
            sum = Add(sum, table[12 + lane]);
            plane[x + lane * planeStride] = Sar(sum, 2);
        }
    }
}

void ExportRowLane16_c(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                       const int16_t* table) {
    for (int32_t x = 0; x < count; ++x) {
        uint8_t* px = pixels + 4 * x;
        FastPixel(px, plane[x], plane[x + planeStride], plane[x + 2 * planeStride], table);
        px[3] = 0;
    }
}

void ExportRowKeepAlphaLane16_c(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                const int16_t* table, const uint8_t* alphaSource) {
    for (int32_t x = 0; x < count; ++x) {
        uint8_t* px = pixels + 4 * x;
        FastPixel(px, plane[x], plane[x + planeStride], plane[x + 2 * planeStride], table);
        px[3] = alphaSource[4 * x + 3];
    }
}

// The mixed family imports with the exact arithmetic.
void InitConversionKernels_c(ConversionKernels& k, KernelFamily family) {
    const bool lanes = family != KernelFamily::Exact;
    k.ImportRow = family == KernelFamily::Lane16 ? ImportRowLane16_c : ImportRowExact_c;
    k.ExportRow = lanes ? ExportRowLane16_c : ExportRowExact_c;
    k.ExportRowKeepAlpha = lanes ? ExportRowKeepAlphaLane16_c : ExportRowKeepAlphaExact_c;
}

void InitConversionKernels(ConversionKernels& k, KernelFamily family, SimdLevel level) {
    InitLevels(k, family, level, InitConversionKernels_c, CORVANE_SSE2_INIT(InitConversionKernels_sse2),
               CORVANE_AVX2_INIT(InitConversionKernels_avx2));
}

}  // namespace corvane
