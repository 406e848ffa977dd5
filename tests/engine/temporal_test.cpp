// The motion-compensated temporal stage: block matching recovers whole and
// half-pixel shifts (at the picture's edges too), unrelated frames count as
// cuts, identical frames come back unchanged (the block windows add up with
// no seam), noise is averaged away across motion, frames come out in order
// after the look-ahead, and results are the same bytes at every instruction
// level. Radius 0 is the single-frame filter through the same door.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/denoiser.h"
#include "engine/kernels/kernels.h"
#include "engine/motion.h"
#include "engine/temporal.h"
#include "tests/support/random_bytes.h"

namespace corvane {
namespace {

constexpr int32_t kMargin = 48;

// A textured scene larger than the frames, one field per colour channel:
// random values box-blurred 5 x 5 (detail a few pixels across) plus random
// values on a grid 12 pixels apart, interpolated (shapes the size of
// objects), so that every size of the pyramid sees structure.
class Scene {
public:
    Scene(int32_t width, int32_t height, uint32_t seed) : w_(width + 2 * kMargin), h_(height + 2 * kMargin) {
        constexpr int32_t kCell = 12;
        const int32_t cellsX = w_ / kCell + 2;
        for (int32_t c = 0; c < 3; ++c) {
            const std::vector<uint8_t> noise = RandomBytes(size_t(w_) * size_t(h_), seed + uint32_t(c));
            const std::vector<uint8_t> coarse = RandomBytes(size_t(cellsX) * size_t(h_ / kCell + 2), seed + 9 + uint32_t(c));
            field_[c].resize(noise.size());
            for (int32_t y = 0; y < h_; ++y) {
                for (int32_t x = 0; x < w_; ++x) {
                    int32_t sum = 0;
                    for (int32_t dy = -2; dy <= 2; ++dy) {
                        for (int32_t dx = -2; dx <= 2; ++dx) {
                            sum += noise[size_t(std::clamp(y + dy, 0, h_ - 1)) * size_t(w_) +
                                         size_t(std::clamp(x + dx, 0, w_ - 1))];
                        }
                    }
                    const int32_t gx = x / kCell, gy = y / kCell, fx = x % kCell, fy = y % kCell;
                    auto cell = [&](int32_t i, int32_t j) { return int32_t(coarse[size_t(j) * size_t(cellsX) + size_t(i)]); };
                    const int32_t shape = ((cell(gx, gy) * (kCell - fx) + cell(gx + 1, gy) * fx) * (kCell - fy) +
                                           (cell(gx, gy + 1) * (kCell - fx) + cell(gx + 1, gy + 1) * fx) * fy) /
                                          (kCell * kCell);
                    const int32_t detail = (sum / 25 - 128) * 2;
                    field_[c][size_t(y) * size_t(w_) + size_t(x)] = uint8_t(std::clamp(shape + detail, 0, 255));
                }
            }
        }
    }
    uint8_t At(int32_t c, int32_t x, int32_t y) const {
        return field_[c][size_t(y + kMargin) * size_t(w_) + size_t(x + kMargin)];
    }

private:
    int32_t w_, h_;
    std::vector<uint8_t> field_[3];
};

uint8_t Avg(uint8_t a, uint8_t b) { return uint8_t((a + b + 1) >> 1); }

// A BGRA frame of the scene seen at (x + hx / 2, y + hy / 2), half pixels
// interpolated as the stage interpolates them.
std::vector<uint8_t> View(const Scene& s, int32_t width, int32_t height, int32_t hx, int32_t hy) {
    std::vector<uint8_t> frame(size_t(width) * size_t(height) * 4);
    const int32_t ix = hx >> 1, iy = hy >> 1, rx = hx & 1, ry = hy & 1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &frame[(size_t(y) * size_t(width) + size_t(x)) * 4];
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t X = x + ix, Y = y + iy;
                p[c] = Avg(Avg(s.At(c, X, Y), s.At(c, X + rx, Y)), Avg(s.At(c, X, Y + ry), s.At(c, X + rx, Y + ry)));
            }
            p[3] = uint8_t(x + y);
        }
    }
    return frame;
}

// Adds roughly Gaussian noise of deviation about `sigma` to B, G and R.
std::vector<uint8_t> Noisy(std::vector<uint8_t> frame, double sigma, uint32_t seed) {
    const std::vector<uint8_t> r = RandomBytes(frame.size() * 4, seed);
    for (size_t i = 0; i < frame.size(); ++i) {
        if (i % 4 == 3) continue;
        // The sum of four uniform bytes has deviation 147.8.
        const double n = (double(r[4 * i]) + r[4 * i + 1] + r[4 * i + 2] + r[4 * i + 3] - 510.0) / 147.8;
        frame[i] = uint8_t(std::clamp(std::lround(frame[i] + sigma * n), 0L, 255L));
    }
    return frame;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

ConstPicture PictureOf(const std::vector<uint8_t>& frame, int32_t width, int32_t height) {
    return {width, height, int64_t(width) * 4, RowOrder::TopDown, frame.data()};
}

LumaPyramid PyramidOf(const std::vector<uint8_t>& frame, int32_t width, int32_t height) {
    PaddedPlane bgra;
    bgra.Size(width, height, kMotionBorder, 4);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(bgra.At(0, y), &frame[size_t(y) * size_t(width) * 4], size_t(width) * 4);
    }
    bgra.ExtendEdges();
    LumaPyramid luma;
    luma.Size(width, height);
    luma.Build(bgra, KernelsFor(CpuFeatures{}).Motion);
    return luma;
}

TEST(MotionEstimate, RecoversWholeAndHalfPixelShiftsAtTheEdgesToo) {
    struct Case {
        const char* what;
        int32_t hx, hy;  // the current frame sees the scene this far (half pixels) from the reference
    };
    const Case cases[] = {{"whole pixels", 6, -4}, {"half pixels", 3, 1}, {"long, diagonal", -41, 27}};
    const int32_t width = 133, height = 91;
    const Scene scene(width, height, 7);
    const std::vector<uint8_t> reference = View(scene, width, height, 0, 0);
    const LumaPyramid refLuma = PyramidOf(reference, width, height);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> current = View(scene, width, height, c.hx, c.hy);
        MotionField field;
        field.Size(width, height);
        EstimateMotion(PyramidOf(current, width, height), refLuma, KernelsFor(KernelFamily::Lane16, SimdLevel::C).Motion,
                       field);
        const BlockGrid& grid = field.Blocks();
        // Every block inside the picture whose match lies inside the
        // reference finds the shift, those along the edges too.
        int32_t inside = 0, found = 0, edgeFound = 0;
        for (int32_t k = 1; k < grid.rows; ++k) {
            for (int32_t i = 1; i < grid.columns; ++i) {
                const int32_t cx = -4 + 4 * i, cy = -4 + 4 * k;
                const int32_t x0 = cx + (c.hx >> 1), y0 = cy + (c.hy >> 1);
                if (cx + 8 > width || cy + 8 > height || x0 < 0 || y0 < 0 || x0 + 9 > width || y0 + 9 > height) {
                    continue;
                }
                ++inside;
                const BlockMotion& b = grid.At(i, k);
                // Luma rounding of interpolated colours leaves a few levels.
                const bool exact = b.x == c.hx && b.y == c.hy && b.sad <= 64;
                if (!exact && inside - found < 3) ADD_FAILURE() << i << "," << k << ": " << b.x << "," << b.y << " sad " << b.sad;
                found += exact;
                edgeFound += exact && (i == 1 || k == 1 || cx + 8 == width || cy + 8 == height);
            }
        }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(found, inside);
        EXPECT_GT(edgeFound, 0);
    }
}

struct ClipRun {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<TemporalReport> reports;
};

// Every frame through a stage of radius `radius`, flushed at the end.
ClipRun RunStage(const std::vector<std::vector<uint8_t>>& clip, int32_t width, int32_t height, int32_t radius,
                 const CpuFeatures& cpu = {}, bool pastOnly = false) {
    TemporalStage stage(cpu);
    stage.Configure(width, height, TemporalOptions{radius, pastOnly, 0});
    ClipRun run;
    auto drain = [&] {
        std::vector<uint8_t> out(size_t(width) * size_t(height) * 4, 0xEE);
        TemporalReport report;
        while (stage.Receive({width, height, int64_t(width) * 4, RowOrder::TopDown, out.data()}, &report)) {
            run.frames.push_back(out);
            run.reports.push_back(report);
        }
    };
    for (const auto& frame : clip) {
        EXPECT_TRUE(stage.Submit(PictureOf(frame, width, height)));
        drain();
    }
    stage.Flush();
    drain();
    return run;
}

TEST(TemporalStage, IdenticalFramesComeBackUnchangedAndUnrelatedOnesAreCuts) {
    const int32_t width = 70, height = 45;
    const Scene a(width, height, 1), b(width, height, 2);
    const std::vector<uint8_t> still = Noisy(View(a, width, height, 0, 0), 8, 3);
    const std::vector<uint8_t> other = Noisy(View(b, width, height, 0, 0), 8, 4);
    // Three equal frames, a cut, two equal frames.
    const std::vector<std::vector<uint8_t>> clip = {still, still, still, other, other};
    const ClipRun run = RunStage(clip, width, height, 2);
    ASSERT_EQ(run.frames.size(), clip.size());
    const int32_t neighbours[] = {2, 2, 2, 1, 1};  // none across the cut
    for (size_t f = 0; f < clip.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(run.frames[f], clip[f]);  // equal frames average to themselves, alpha kept
        EXPECT_EQ(run.reports[f].neighbours, neighbours[f]);
    }
}

// A scene panning by a half pixel and a pixel per frame, with fresh noise in each.
std::vector<std::vector<uint8_t>> PanningClip(const Scene& scene, int32_t width, int32_t height, int32_t frames,
                                              double sigma, std::vector<std::vector<uint8_t>>* clean = nullptr) {
    std::vector<std::vector<uint8_t>> clip;
    for (int32_t f = 0; f < frames; ++f) {
        std::vector<uint8_t> frame = View(scene, width, height, f, 2 * f);
        if (clean) clean->push_back(frame);
        clip.push_back(Noisy(frame, sigma, 100 + uint32_t(f)));
    }
    return clip;
}

TEST(TemporalStage, AveragesNoiseAwayAcrossMotion) {
    const int32_t width = 96, height = 64;
    const Scene scene(width, height, 11);
    std::vector<std::vector<uint8_t>> clean;
    const auto clip = PanningClip(scene, width, height, 5, 12, &clean);
    for (int32_t radius : {1, 2}) {
        SCOPED_TRACE(radius);
        const ClipRun run = RunStage(clip, width, height, radius);
        ASSERT_EQ(run.frames.size(), clip.size());
        const double before = Psnr(clip[2], clean[2]), after = Psnr(run.frames[2], clean[2]);
        // An average of 2R + 1 frames takes up to 10 log10(2R + 1) dB off.
        EXPECT_GT(after - before, radius == 1 ? 2.5 : 3.5) << before << " -> " << after;
        EXPECT_LT(run.reports[2].residual, radius == 1 ? 0.7 : 0.6);
    }
}

TEST(TemporalStage, FramesComeOutInOrderAfterTheLookAhead) {
    const int32_t width = 40, height = 24;
    // Every frame another scene: each is a cut, so each comes back unchanged.
    std::vector<std::vector<uint8_t>> clip;
    for (uint32_t f = 0; f < 6; ++f) clip.push_back(Noisy(View(Scene(width, height, 50 + 3 * f), width, height, 0, 0), 4, f));
    for (bool pastOnly : {false, true}) {
        SCOPED_TRACE(pastOnly);
        TemporalStage stage(CpuFeatures{});
        stage.Configure(width, height, TemporalOptions{2, pastOnly, 0});
        EXPECT_EQ(stage.Delay(), pastOnly ? 0 : 2);
        std::vector<uint8_t> out(clip[0].size());
        const Picture picture{width, height, int64_t(width) * 4, RowOrder::TopDown, out.data()};
        size_t received = 0;
        for (size_t f = 0; f < clip.size(); ++f) {
            ASSERT_TRUE(stage.Submit(PictureOf(clip[f], width, height)));
            // A due frame must be received before the next goes in.
            if (stage.Pending() > stage.Delay()) {
                EXPECT_FALSE(stage.Submit(PictureOf(clip[f], width, height)));
            }
            while (stage.Receive(picture)) EXPECT_EQ(out, clip[received++]);
            EXPECT_EQ(received + size_t(stage.Delay()), std::max(f + 1, size_t(stage.Delay())));
        }
        stage.Flush();
        while (stage.Receive(picture)) EXPECT_EQ(out, clip[received++]);
        EXPECT_EQ(received, clip.size());
        // A clip after the flush starts afresh.
        stage.Restart();
        ASSERT_TRUE(stage.Submit(PictureOf(clip[5], width, height)));
        stage.Flush();
        ASSERT_TRUE(stage.Receive(picture));
        EXPECT_EQ(out, clip[5]);
    }
}

TEST(TemporalStage, EveryInstructionLevelGivesTheSameBytes) {
    const int32_t width = 83, height = 47;
    const Scene scene(width, height, 21);
    const auto clip = PanningClip(scene, width, height, 4, 15);
    const ClipRun reference = RunStage(clip, width, height, 2, CpuFeatures{KernelFamily::Lane16, SimdLevel::C});
    for (SimdLevel level : {SimdLevel::SSE2, SimdLevel::AVX2}) {
        const ClipRun run = RunStage(clip, width, height, 2, CpuFeatures{KernelFamily::Lane16, level});
        EXPECT_EQ(run.frames, reference.frames) << int(level);
    }
}

TEST(DenoiserTemporal, RadiusZeroIsTheSingleFrameFilterAndARadiusLowersTheSpatialLevels) {
    const int32_t width = 128, height = 96;
    const FrameGeometry g{width, height, width * 4};
    const Scene scene(width, height, 31);
    std::vector<std::vector<uint8_t>> clean;
    const auto clip = PanningClip(scene, width, height, 4, 10, &clean);
    TFilterSettings settings = BuiltInSettings();
    settings.LuminanceLevel = 5;
    settings.ColorLevel = 5;
    const FilterParameters p = ParametersOf(settings);

    Denoiser direct(CpuFeatures{}), doorZero(CpuFeatures{}), temporal(CpuFeatures{}, {.temporalRadius = 1});
    ASSERT_EQ(direct.Configure(g, p), DenoiserStatus::Ok);
    ASSERT_EQ(doorZero.Configure(g, p), DenoiserStatus::Ok);
    ASSERT_EQ(temporal.Configure(g, p), DenoiserStatus::Ok);
    EXPECT_EQ(doorZero.Delay(), 0);
    EXPECT_EQ(temporal.Delay(), 1);
    std::vector<uint8_t> expected(clip[0].size()), out(clip[0].size());
    const Picture picture{width, height, int64_t(width) * 4, RowOrder::TopDown, out.data()};
    const Picture expectedPicture{width, height, int64_t(width) * 4, RowOrder::TopDown, expected.data()};
    std::vector<std::vector<uint8_t>> temporalFrames;
    for (const auto& frame : clip) {
        ASSERT_TRUE(direct.Process(PictureOf(frame, width, height), expectedPicture));
        ASSERT_TRUE(doorZero.Submit(PictureOf(frame, width, height)));
        ASSERT_TRUE(doorZero.Receive(picture));
        EXPECT_EQ(out, expected);
        ASSERT_TRUE(temporal.Submit(PictureOf(frame, width, height)));
        while (temporal.Receive(picture)) temporalFrames.push_back(out);
    }
    temporal.Flush();
    while (temporal.Receive(picture)) temporalFrames.push_back(out);
    ASSERT_EQ(temporalFrames.size(), clip.size());
    ASSERT_TRUE(direct.Process(PictureOf(clip[1], width, height), expectedPicture));
    EXPECT_GT(Psnr(temporalFrames[1], clean[1]), Psnr(expected, clean[1]) + 3.0) << Psnr(clip[1], clean[1]);
}

}  // namespace
}  // namespace corvane
