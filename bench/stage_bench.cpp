// Where a full-HD frame's time goes: each stage of ProcessFrame on its own,
// for the mmx-sse family at each instruction-set level, on the state the
// frame gives that stage (a noisy ramp, default settings, keep-alpha on).
// Stages that change the planes in place start every iteration from a copy
// of the planes as the frame hands them over; the copy is not timed.
// Names read BM_Stage/<stage>/<level>; BM_Stage/frame/<level> is the whole
// frame for comparison, BM_Stage/frame-unfused/<level> the whole frame with
// the fused passes off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/engine_probe.h"
#include "bench/noisy_ramp.h"
#include "engine/denoise.h"

namespace {

using corvane::CpuFeatures;
using corvane::EngineProbe;
using corvane::KernelFamily;
using corvane::SimdLevel;
using corvane::TQvDeNoise;

constexpr int32_t kWidth = 1920, kHeight = 1080;

// An engine with the frame benchmark's settings, and the planes as each stage
// receives them.
struct StagedFrame {
    std::vector<uint8_t> src = corvane::bench::NoisyRamp(kWidth, kHeight);
    std::vector<uint8_t> dst = std::vector<uint8_t>(src.size());
    TQvDeNoise engine{corvane::DetectCpuFeatures()};
    float sharp = 1.15f;
    std::vector<int16_t> imported, transformed, shrunk;

    explicit StagedFrame(const CpuFeatures& cpu) : engine(cpu) {
        engine.SetSize(kWidth, kHeight, 4 * kWidth);
        corvane::EngineState& engineState = EngineProbe::State(engine);
        engineState.LumaLevel = 20;
        engineState.ChromaLevel = 48;
        engineState.LumaSmooth = engineState.ChromaSmooth = 10;
        engineState.SharpFactor = sharp;
        for (int32_t i = 0; i < 6; ++i) engineState.LevelOn[i] = i < 5;
        engineState.KeepAlpha = true;
        engine.ProcessFrame(Source(), Destination());  // sets the attenuations
        engine.ImportFrame(Source(), EngineProbe::State(engine).PlaneY, EngineProbe::State(engine).PlaneSize);
        imported.assign(EngineProbe::State(engine).PlaneBuffer.begin(), EngineProbe::State(engine).PlaneBuffer.end());
        Forward();
        transformed.assign(EngineProbe::State(engine).PlaneBuffer.begin(), EngineProbe::State(engine).PlaneBuffer.end());
        Contrast();
        Masks();
        Gains();
        shrunk.assign(EngineProbe::State(engine).PlaneBuffer.begin(), EngineProbe::State(engine).PlaneBuffer.end());
    }

    corvane::ConstPicture Source() const { return corvane::bench::PictureOf(src, kWidth, kHeight); }
    corvane::Picture Destination() { return corvane::bench::PictureOf(dst, kWidth, kHeight); }

    void Forward() {
        for (int32_t k = 0; k < 3; ++k) {
            const corvane::ChannelView view = engine.ChannelOf(k);
            for (int32_t l = 0; l < EngineProbe::State(engine).Info.LevelCount; ++l) engine.WaveletStep(l, EngineProbe::State(engine).Info, view, false);
        }
    }
    void Contrast() {
        engine.MeasureContrast(EngineProbe::State(engine).Info, engine.ChannelOf(0));
    }
    void Masks() {
        for (int32_t k = 0; k < 3; ++k) engine.BuildMasks(EngineProbe::State(engine).Info, engine.ChannelOf(k));
    }
    void Gains() {
        for (int32_t k = 0; k < 3; ++k) engine.ApplyLevelGains(engine.ChannelOf(k));
    }
    void Inverse() {
        for (int32_t l = EngineProbe::State(engine).Info.LevelCount - 1; l >= 0; --l) {
            for (int32_t k = 0; k < 3; ++k) engine.WaveletStep(l, EngineProbe::State(engine).Info, engine.ChannelOf(k), true);
        }
    }
};

struct Stage {
    const char* name;
    // The planes the stage starts from, or nullptr when it leaves them alone.
    std::vector<int16_t> StagedFrame::*input;
    std::function<void(StagedFrame&)> run;
};

const Stage kStages[] = {
    {"import", nullptr, [](StagedFrame& f) { f.engine.ImportFrame(f.Source(), EngineProbe::State(f.engine).PlaneY, EngineProbe::State(f.engine).PlaneSize); }},
    {"forward", &StagedFrame::imported, [](StagedFrame& f) { f.Forward(); }},
    {"contrast", nullptr, [](StagedFrame& f) { f.Contrast(); }},
    {"masks", nullptr, [](StagedFrame& f) { f.Masks(); }},
    {"gains", &StagedFrame::transformed, [](StagedFrame& f) { f.Gains(); }},
    {"inverse", &StagedFrame::shrunk, [](StagedFrame& f) { f.Inverse(); }},
    {"export",
     nullptr,
     [](StagedFrame& f) {
         f.engine.ExportFrameKeepAlpha(f.Destination(), EngineProbe::State(f.engine).PlaneY, EngineProbe::State(f.engine).PlaneSize, f.Source());
     }},
    {"frame", nullptr, [](StagedFrame& f) { f.engine.ProcessFrame(f.Source(), f.Destination()); }},
    // The same frame with every stage as a pass of its own.
    {"frame-unfused",
     nullptr,
     [](StagedFrame& f) {
         f.engine.ImportFrame(f.Source(), EngineProbe::State(f.engine).PlaneY, EngineProbe::State(f.engine).PlaneSize);
         f.Forward();
         f.Contrast();
         f.Masks();
         f.Gains();
         f.Inverse();
         f.engine.ExportFrameKeepAlpha(f.Destination(), EngineProbe::State(f.engine).PlaneY, EngineProbe::State(f.engine).PlaneSize, f.Source());
     }},
};

void BM_Stage(benchmark::State& state, CpuFeatures cpu, const Stage* stage) {
    StagedFrame frame(cpu);
    for (auto _ : state) {
        if (stage->input != nullptr) {
            state.PauseTiming();
            std::copy((frame.*(stage->input)).begin(), (frame.*(stage->input)).end(), EngineProbe::State(frame.engine).PlaneBuffer.begin());
            state.ResumeTiming();
        }
        stage->run(frame);
        benchmark::DoNotOptimize(EngineProbe::State(frame.engine).PlaneBuffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

const bool kRegistered = [] {
    for (int l = 0; l <= int(corvane::DetectSimdLevel()); ++l) {
        const CpuFeatures cpu{KernelFamily::Lane16, SimdLevel(l)};
        for (const Stage& stage : kStages) {
            const std::string name = std::string("BM_Stage/") + stage.name + "/" + corvane::SimdLevelName(cpu.simd);
            benchmark::RegisterBenchmark(name.c_str(), BM_Stage, cpu, &stage)->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
