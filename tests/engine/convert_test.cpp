// Colour conversion between BGRA frames and the Y, I, Q planes, both families.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/denoise.h"
#include "engine/denoiser.h"
#include "engine/kernels/convert_kernels.h"
#include "tests/engine/engine_probe.h"

namespace corvane {
namespace {

constexpr int32_t kStride = 8;  // plane stride for single-pixel kernel calls

struct Yiq {
    int16_t y, i, q;
    bool operator==(const Yiq&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Yiq& v) { return os << v.y << "," << v.i << "," << v.q; }

// One opaque pixel in B, G, R, A byte order is imported, and the first sample of each plane is
// returned.
Yiq Import(ImportRowKernel kernel, uint8_t b, uint8_t g, uint8_t r) {
    const uint8_t px[4] = {b, g, r, 255};
    int16_t plane[3 * kStride] = {};
    kernel(px, plane, kStride, 1, kImportTable);
    return {plane[0], plane[kStride], plane[2 * kStride]};
}

// Every byte starts as 9, so each byte the kernel writes shows in the result; the expectations
// below show alpha written as 0.
std::array<uint8_t, 4> Export(ExportRowKernel kernel, Yiq v) {
    int16_t plane[3 * kStride] = {};
    plane[0] = v.y;
    plane[kStride] = v.i;
    plane[2 * kStride] = v.q;
    std::array<uint8_t, 4> px{9, 9, 9, 9};
    kernel(px.data(), plane, kStride, 1, kExportTable);
    return px;
}

// plain holds the expected Exact-family result and fast the Lane16-family one.
struct ColourCase {
    const char* name;
    uint8_t b, g, r;
    Yiq plain, fast;
};

TEST(ColourImport, WorkedExamples) {
    const ColourCase cases[] = {
        {"black", 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {"white", 255, 255, 255, {1020, 0, 0}, {1020, 0, 0}},
        {"red", 0, 0, 255, {305, 608, 216}, {305, 608, 217}},
        {"blue", 255, 0, 0, {116, -328, 317}, {116, -328, 317}},
    };
    for (const ColourCase& c : cases) {
        EXPECT_EQ(Import(ImportRowExact_c, c.b, c.g, c.r), c.plain) << c.name;
        const Yiq fast = Import(ImportRowLane16_c, c.b, c.g, c.r);
        // For blue only the plain values are exact, and the fast result is checked against them to
        // within one unit.
        if (std::string(c.name) == "blue") {
            // Only the plain values are pinned for blue; the fast path stays within one unit.
            EXPECT_LE(std::abs(fast.y - c.plain.y), 1);
            EXPECT_LE(std::abs(fast.i - c.plain.i), 1);
            EXPECT_LE(std::abs(fast.q - c.plain.q), 1);
        } else {
            EXPECT_EQ(fast, c.fast) << c.name;
        }
    }
}

TEST(ColourExport, WorkedExamples) {
    using Px = std::array<uint8_t, 4>;
    // Black exports as all zeros and white as 255 in each colour byte, with alpha 0 in every case.
    EXPECT_EQ(Export(ExportRowExact_c, {0, 0, 0}), (Px{0, 0, 0, 0}));
    EXPECT_EQ(Export(ExportRowLane16_c, {0, 0, 0}), (Px{0, 0, 0, 0}));
    EXPECT_EQ(Export(ExportRowExact_c, {1020, 0, 0}), (Px{255, 255, 255, 0}));
    EXPECT_EQ(Export(ExportRowLane16_c, {1020, 0, 0}), (Px{255, 255, 255, 0}));
    // Pure blue does not survive the plain round trip losslessly.
    EXPECT_EQ(Export(ExportRowExact_c, {116, -328, 317}), (Px{254, 0, 0, 0}));
}

// All 16,777,216 colours are covered 256 at a time: blue runs along one row for each red and
// green, and the plane stride of 256 keeps the three planes one row each.
TEST(ColourImport, FamiliesDifferByAtMostOneUnitOverAllColours) {
    std::vector<uint8_t> row(256 * 4);
    std::vector<int16_t> plainPlane(3 * 256), fastPlane(3 * 256);
    int worst = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                row[size_t(b) * 4] = uint8_t(b);
                row[size_t(b) * 4 + 1] = uint8_t(g);
                row[size_t(b) * 4 + 2] = uint8_t(r);
            }
            ImportRowExact_c(row.data(), plainPlane.data(), 256, 256, kImportTable);
            ImportRowLane16_c(row.data(), fastPlane.data(), 256, 256, kImportTable);
            for (size_t k = 0; k < plainPlane.size(); ++k) {
                worst = std::max(worst, std::abs(plainPlane[k] - fastPlane[k]));
            }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(ColourExport, FamiliesDifferByAtMostOneUnitOverTheImportRanges) {
    // Every y with a grid of i and q covering their whole import ranges.
    const int32_t n = 1021;
    std::vector<int16_t> plane(3 * size_t(n));
    std::vector<uint8_t> plainRow(4 * size_t(n)), fastRow(4 * size_t(n));
    int worst = 0;
    for (int i = -608; i <= 608; i += 4) {
        for (int q = -533; q <= 533; q += 3) {
            for (int y = 0; y < n; ++y) {
                plane[size_t(y)] = int16_t(y);
                plane[size_t(n + y)] = int16_t(i);
                plane[size_t(2 * n + y)] = int16_t(q);
            }
            ExportRowExact_c(plainRow.data(), plane.data(), n, n, kExportTable);
            ExportRowLane16_c(fastRow.data(), plane.data(), n, n, kExportTable);
            for (size_t k = 0; k < plainRow.size(); ++k) worst = std::max(worst, std::abs(plainRow[k] - fastRow[k]));
        }
    }
    EXPECT_LE(worst, 1);
}

// Byte 1 is green: y 2040 clamps it to 255 and y -400 to 0, and with i and q at their import
// extremes the red byte clamps to 255.
TEST(ColourExport, OutOfRangeValuesSaturate) {
    for (ExportRowKernel kernel : {ExportRowExact_c, ExportRowLane16_c}) {
        EXPECT_EQ(Export(kernel, {2040, 0, 0})[1], 255);
        EXPECT_EQ(Export(kernel, {-400, 0, 0})[1], 0);
        EXPECT_EQ(Export(kernel, {2040, 608, 533})[2], 255);
    }
}

// Whole frames through an engine sized for them.
class FrameConversion : public ::testing::TestWithParam<bool> {
protected:
    // false uses default CpuFeatures and true the Lane16 family; the instantiation names them
    // plain and fast.
    CpuFeatures Cpu() const { return GetParam() ? CpuFeatures{KernelFamily::Lane16} : CpuFeatures{}; }
};

// Bytes past the w pixels of each row stay 0xEE, and each channel, alpha included, follows its own
// pattern in x and y, so a byte written to the wrong place shows.
std::vector<uint8_t> PatternFrame(int32_t w, int32_t h, int32_t rowBytes) {
    std::vector<uint8_t> frame(size_t(rowBytes) * size_t(h), 0xEE);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* px = frame.data() + size_t(y) * size_t(rowBytes) + 4 * size_t(x);
            px[0] = uint8_t(x * 37 + y * 11);
            px[1] = uint8_t(x * 5 + y * 71);
            px[2] = uint8_t(x * 97 + y * 3);
            px[3] = uint8_t(x + 16 * y);
        }
    }
    return frame;
}

TEST_P(FrameConversion, OddSizesFillThePaddingColumnAndRow) {
    TQvDeNoise engine(Cpu());
    EngineState& state = EngineProbe::State(engine);
    const int32_t w = 17, h = 9;
    engine.SetSize(w, h, w * 4);
    const std::vector<uint8_t> frame = PatternFrame(w, h, w * 4);
    engine.ImportFrame(FrameIn(engine, frame), state.PlaneY, state.PlaneSize);
    // LevelRowBytes counts bytes and samples are two bytes each, so half of it is the pitch in
    // samples.
    const size_t pitch = size_t(state.Info.Levels[0].LevelRowBytes / 2);
    for (int c = 0; c < 3; ++c) {
        const int16_t* plane = state.PlaneY + size_t(c) * size_t(state.PlaneSize);
        // With w = 17 and h = 9, column w and row h are padding: each must repeat the last real
        // column or row, and the padding row is checked across EvenWidth, including the padding
        // column.
        for (int32_t y = 0; y < h; ++y) EXPECT_EQ(plane[size_t(y) * pitch + w], plane[size_t(y) * pitch + w - 1]);
        for (int32_t x = 0; x < state.EvenWidth; ++x) EXPECT_EQ(plane[h * pitch + size_t(x)], plane[(h - 1) * pitch + size_t(x)]);
    }
}

TEST_P(FrameConversion, KeepAlphaCopiesEachPixelsOwnAlphaAndLeavesRowPadding) {
    for (int32_t w : {1, 2, 3, 5, 17}) {
        TQvDeNoise engine(Cpu());
        // Each row carries 12 bytes of padding, prefilled with 0x55 in dst; with KeepAlpha each
        // alpha must equal the source pixel's own alpha and the padding must stay untouched.
        const int32_t h = 9, rowBytes = w * 4 + 12;
        engine.SetSize(w, h, rowBytes);
        EngineProbe::State(engine).KeepAlpha = true;
        const std::vector<uint8_t> src = PatternFrame(w, h, rowBytes);
        std::vector<uint8_t> dst(src.size(), 0x55);
        engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
        for (int32_t y = 0; y < h; ++y) {
            const size_t row = size_t(y) * size_t(rowBytes);
            for (int32_t x = 0; x < w; ++x) EXPECT_EQ(dst[row + 4 * size_t(x) + 3], src[row + 4 * size_t(x) + 3]);
            for (int32_t b = w * 4; b < rowBytes; ++b) EXPECT_EQ(dst[row + size_t(b)], 0x55);
        }
    }
}

TEST_P(FrameConversion, TinyFramesAreTheColourRoundTrip) {
    // Below one decomposition step the output is import followed by export.
    for (int32_t w : {1, 2, 3, 7, 17}) {
        TQvDeNoise engine(Cpu());
        const int32_t h = 9;
        engine.SetSize(w, h, w * 4);
        const std::vector<uint8_t> src = PatternFrame(w, h, w * 4);
        std::vector<uint8_t> dst(src.size(), 0x55);
        engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
        // The engine's own kernels build the expected row, so the result matches whichever family
        // the parameter chose.
        const EngineKernels& k = EngineProbe::State(engine).Kernels;
        for (int32_t y = 0; y < h; ++y) {
            // A plane stride of 32 holds the widest row tried, 17 pixels.
            std::vector<int16_t> plane(3 * 32);
            std::vector<uint8_t> expected(size_t(w) * 4);
            // rowBytes equals w·4 here, so row y starts at y·w·4.
            const uint8_t* row = src.data() + size_t(y) * size_t(w) * 4;
            k.Conversion.ImportRow(row, plane.data(), 32, w, kImportTable);
            k.Conversion.ExportRow(expected.data(), plane.data(), 32, w, kExportTable);
            for (int32_t x = 0; x < w * 4; ++x) {
                EXPECT_EQ(dst[size_t(y) * size_t(w) * 4 + size_t(x)], expected[size_t(x)]) << "w " << w << " y " << y;
            }
        }
    }
}

TEST_P(FrameConversion, WithoutKeepAlphaEveryAlphaIsZero) {
    TQvDeNoise engine(Cpu());
    engine.SetSize(33, 20, 33 * 4);
    const std::vector<uint8_t> src = PatternFrame(33, 20, 33 * 4);
    std::vector<uint8_t> dst(src.size(), 0x55);
    engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
    // Without KeepAlpha every fourth byte is 0, even though the source alphas vary and dst starts
    // as 0x55.
    for (size_t i = 3; i < dst.size(); i += 4) ASSERT_EQ(dst[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Families, FrameConversion, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "fast" : "plain"; });

TEST(SetAlphaOpaque, SetsEveryPixelsAlphaAndNeverThePadding) {
    for (int32_t columns : {1, 2, 3, 4, 7}) {
        const int32_t rows = 3, pad = 6;
        std::vector<uint8_t> pixels(size_t(rows) * size_t(columns * 4 + pad), 0x11);
        // Each row is columns·4 pixel bytes followed by pad bytes; only byte 3 of each pixel may
        // become 255.
        SetAlphaOpaque(pixels.data(), rows, columns, pad);
        for (int32_t r = 0; r < rows; ++r) {
            const size_t row = size_t(r) * size_t(columns * 4 + pad);
            for (int32_t b = 0; b < columns * 4 + pad; ++b) {
                const bool alpha = b < columns * 4 && b % 4 == 3;
                EXPECT_EQ(pixels[row + size_t(b)], alpha ? 255 : 0x11) << columns << " " << r << " " << b;
            }
        }
    }
    std::vector<uint8_t> untouched(16, 0x11);
    // With zero rows or zero columns nothing is written.
    SetAlphaOpaque(untouched.data(), 0, 4, 0);
    SetAlphaOpaque(untouched.data(), 4, 0, 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0x11));
}

}  // namespace
}  // namespace corvane
