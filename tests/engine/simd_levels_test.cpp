// Whole frames through every instruction-set level: for each family, the
// portable reference (level c) and each SIMD level this processor runs must
// give byte-identical frames, over random settings, sizes, row padding and
// both options, several frames in a row so the dynamic reduction's history
// is compared too; and the fused passes must give what the stages give run
// one by one. CORVANE_TEST_SEED replays one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/denoise.h"
#include "tests/engine/engine_probe.h"
#include "tests/engine/kernel_check.h"

namespace corvane {
namespace {

struct FrameSettings {
    int32_t width, height, rowBytes;
    int32_t luma, chroma, spot;
    float sharp;
    bool vhs, dynamic, keepAlpha;
};

std::string Describe(const FrameSettings& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " rowBytes " + std::to_string(s.rowBytes) +
           " luma " + std::to_string(s.luma) + " chroma " + std::to_string(s.chroma) + " spot " +
           std::to_string(s.spot) + " sharp " + std::to_string(s.sharp) + (s.vhs ? " vhs" : "") +
           (s.dynamic ? " dynamic" : "") + (s.keepAlpha ? " keep-alpha" : "");
}

FrameSettings RandomSettings(std::mt19937& rng) {
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    FrameSettings s;
    s.width = pick(1, 8) == 1 ? pick(1, 20) : pick(8, 300);
    s.height = pick(1, 8) == 1 ? pick(1, 20) : pick(8, 200);
    s.rowBytes = 4 * s.width + pick(0, 3) * pick(0, 9);  // not always a whole number of pixels
    s.luma = pick(0, 4) == 0 ? 0 : pick(1, 100);
    s.chroma = pick(0, 4) == 0 ? 0 : pick(1, 100);
    s.spot = pick(0, 6);
    const float sharps[] = {0.0f, 0.5f, 1.0f, 1.15f, 2.0f, 3.0f};
    s.sharp = sharps[pick(0, 5)];
    s.vhs = pick(0, 1);
    s.dynamic = pick(0, 1);
    s.keepAlpha = pick(0, 1);
    return s;
}

// A ramp with noise of a random strength, or plain noise, or a flat extreme:
// kept and removed detail, saturated output and wrapped lane sums all occur.
std::vector<uint8_t> RandomFrame(const FrameSettings& s, std::mt19937& rng) {
    std::vector<uint8_t> frame(size_t(s.rowBytes) * size_t(s.height));
    const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
    const int noise = std::uniform_int_distribution<int>(0, 80)(rng);
    std::uniform_int_distribution<int> delta(-noise, noise), byte(0, 255);
    for (size_t i = 0; i < frame.size(); ++i) {
        const int x = int(i % size_t(s.rowBytes)) / 4, y = int(i / size_t(s.rowBytes)), c = int(i % 4);
        int v;
        if (kind == 0) {
            v = byte(rng);
        } else if (kind == 1) {
            v = (i / 4) % 2 ? 255 : 0;
        } else {
            v = (x * (c + 1) * 3 + y * 5) % 256 + delta(rng);
        }
        frame[i] = uint8_t(std::clamp(v, 0, 255));
    }
    return frame;
}

void Configure(TQvDeNoise& engine, const FrameSettings& s) {
    EngineProbe::State(engine).LumaLevel = s.luma;
    EngineProbe::State(engine).ChromaLevel = s.chroma;
    EngineProbe::State(engine).LumaSmooth = EngineProbe::State(engine).ChromaSmooth = 10;
    EngineProbe::State(engine).SharpFactor = s.sharp;
    for (int32_t i = 0; i < 6; ++i) EngineProbe::State(engine).LevelOn[i] = s.spot >= i + 1;
    EngineProbe::State(engine).KeepAlpha = s.keepAlpha;
}

// What three frames in a row leave: the outputs back to back, then what the
// next frame starts from (the channel masks and the dynamic reduction's
// merged mask and histories).
struct FrameResults {
    std::vector<uint8_t> frames;
    std::vector<uint8_t> masks;
    std::vector<int16_t> histories;
};

FrameResults RunFrames(const CpuFeatures& cpu, const FrameSettings& s, const std::vector<std::vector<uint8_t>>& frames,
                       bool fuse = true) {
    TQvDeNoise engine(cpu);
    EngineState& state = EngineProbe::State(engine);
    engine.SetSize(s.width, s.height, s.rowBytes);
    Configure(engine, s);
    FrameResults out;
    for (const std::vector<uint8_t>& src : frames) {
        std::vector<uint8_t> dst(src.size(), 0xA5);
        engine.SetVHS(s.vhs);
        engine.SetDynamic(s.dynamic);
        if (fuse) {
            engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
        } else {
            StageByStageFrame(engine, FrameIn(engine, src), FrameOut(engine, dst));
        }
        out.frames.insert(out.frames.end(), dst.begin(), dst.end());
    }
    for (const TNullTree* mask : {&state.Info.MaskY, &state.Info.MaskI, &state.Info.MaskQ, &state.Info.MaskAll}) {
        out.masks.insert(out.masks.end(), mask->begin(), mask->end());
    }
    // The samples a history holds for the next frame; the columns past a
    // level's width are never read and hold whatever the memory held.
    for (const TWaveletLevelInfo& level : state.Info.Levels) {
        if (level.History.empty()) continue;
        const size_t rowLength = size_t(level.LevelRowBytes / 2);
        for (const int16_t* history : {level.HistoryY, level.HistoryI, level.HistoryQ}) {
            for (int32_t i = 0; i < level.RawHeight; ++i) {
                const int16_t* row = history + size_t(i) * rowLength;
                out.histories.insert(out.histories.end(), row, row + level.RawWidth);
            }
        }
    }
    return out;
}

template <typename T>
std::string FirstDifference(const std::vector<T>& expected, const std::vector<T>& got) {
    if (expected.size() != got.size()) return "sizes differ";
    const auto diff = std::mismatch(expected.begin(), expected.end(), got.begin());
    if (diff.first == expected.end()) return "";
    return "first differing element " + std::to_string(diff.first - expected.begin()) + " of " +
           std::to_string(expected.size());
}

// The families, each at its reference level.
const CpuFeatures kFamilies[] = {CpuFeatures{KernelFamily::Exact, SimdLevel::C},
                                 CpuFeatures{KernelFamily::Lane16Mixed, SimdLevel::C},
                                 CpuFeatures{KernelFamily::Lane16, SimdLevel::C}};

std::string Describe(const CpuFeatures& cpu) {
    return std::string("family ") + KernelFamilyName(cpu.family) + ", level " + SimdLevelName(cpu.simd);
}

TEST(SimdLevels, EveryLevelGivesTheReferenceFrames) {
    const uint32_t seed = kernelcheck::TestSeed(20261213u);
    std::mt19937 rng(seed);
    const SimdLevel top = DetectSimdLevel();
    for (int round = 0; round < 24; ++round) {
        const FrameSettings s = RandomSettings(rng);
        std::vector<std::vector<uint8_t>> frames;
        for (int f = 0; f < 3; ++f) frames.push_back(RandomFrame(s, rng));
        for (const CpuFeatures& reference : kFamilies) {
            const std::vector<uint8_t> expected = RunFrames(reference, s, frames).frames;
            for (int level = 1; level <= int(top); ++level) {
                CpuFeatures cpu = reference;
                cpu.simd = SimdLevel(level);
                const std::string diff = FirstDifference(expected, RunFrames(cpu, s, frames).frames);
                ASSERT_EQ(diff, "") << Describe(cpu) << ", " << Describe(s) << ", seed " << seed << " round "
                                    << round;
            }
        }
    }
}

// The fused passes against every stage run on its own in the listed order,
// at the family's reference level: at every level the same frames, masks
// and histories. The last rounds are larger frames, whose odd sides pad
// several levels.
TEST(FusedPasses, GiveTheFramesOfTheStagesRunOneByOne) {
    const uint32_t seed = kernelcheck::TestSeed(20261214u);
    std::mt19937 rng(seed);
    const SimdLevel top = DetectSimdLevel();
    for (int round = 0; round < 26; ++round) {
        FrameSettings s = RandomSettings(rng);
        if (round >= 24) {
            s.width = round == 24 ? 718 : 517;
            s.height = round == 24 ? 483 : 257;
            s.rowBytes = 4 * s.width + 12;
            s.luma = 20;
            s.chroma = 48;
        }
        std::vector<std::vector<uint8_t>> frames;
        for (int f = 0; f < 3; ++f) frames.push_back(RandomFrame(s, rng));
        for (const CpuFeatures& reference : kFamilies) {
            const FrameResults expected = RunFrames(reference, s, frames, false);
            for (int level = 0; level <= int(top); ++level) {
                CpuFeatures cpu = reference;
                cpu.simd = SimdLevel(level);
                const FrameResults got = RunFrames(cpu, s, frames, true);
                const std::string where = Describe(cpu) + ", " + Describe(s) + ", seed " + std::to_string(seed) +
                                          " round " + std::to_string(round);
                ASSERT_EQ(FirstDifference(expected.frames, got.frames), "") << "frames: " << where;
                ASSERT_EQ(FirstDifference(expected.masks, got.masks), "") << "masks: " << where;
                ASSERT_EQ(FirstDifference(expected.histories, got.histories), "") << "histories: " << where;
            }
        }
    }
}

}  // namespace
}  // namespace corvane
