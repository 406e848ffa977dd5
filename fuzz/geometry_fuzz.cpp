// libFuzzer target over the engine's geometry: the input is a script that
// sizes one engine again and again (sides and strides at the ends of the
// 32-bit range, zero and negative, strides below, at and above 4 x width),
// switches the tape filter and dynamic reduction between frames and
// processes the small frames the engine accepts. Nothing may crash, leak or
// trip a sanitizer, and SetSize must hold exactly what CheckGeometry accepts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/denoise.h"

namespace corvane {

// The engine's private state: the script sets the parameters directly and
// checks the geometry after every resize.
struct EngineProbe {
    static EngineState& State(TQvDeNoise& engine) { return engine; }
};

}  // namespace corvane

namespace {

using namespace corvane;

// Sizing allocates about a dozen bytes per pixel and processing takes time
// per pixel: larger geometries are only checked, not sized or processed.
constexpr int64_t kMaxSizedPixels = int64_t(1) << 18;
constexpr int64_t kMaxProcessedPixels = int64_t(1) << 12;
constexpr int64_t kMaxFrameBytes = int64_t(1) << 20;
constexpr int kMaxSteps = 24;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "geometry_fuzz: %s\n", what);
        std::abort();
    }
}

int32_t Narrow(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The fuzzer's bytes read as the script; zeros once they run out.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t Int32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(Byte()) << (8 * i);
        return int32_t(value);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A frame side: mostly small enough to process, the rest at the edges of
// what the engine holds and of the 32-bit range.
int32_t PickSide(Script& script) {
    const uint8_t offset = script.Byte();
    switch (script.Byte() % 10) {
        case 0: return std::numeric_limits<int32_t>::max() - offset % 4;
        case 1: return std::numeric_limits<int32_t>::min() + offset % 4;
        case 2: return -int32_t(offset % 8);  // zero and negative
        case 3: return script.Int32();
        case 4: return 149780 + offset % 8;  // the widest decomposed frame is 149784
        case 5: return 1024 + offset * 4;    // frames of several strips per level
        default: return 1 + offset % 160;
    }
}

// Row bytes below, at and above 4 x width, and the extremes.
int32_t PickRowBytes(Script& script, int32_t width) {
    const int64_t packed = 4 * int64_t(width);
    const uint8_t offset = script.Byte();
    switch (script.Byte() % 6) {
        case 0: return Narrow(packed - 1 - offset % 8);
        case 1: return Narrow(packed);
        case 2: return Narrow(packed + offset % 64);
        case 3: return std::numeric_limits<int32_t>::max();
        case 4: return script.Int32();
        default: return Narrow(packed + 4 * (offset % 4));
    }
}

CpuFeatures PickFamily(Script& script) {
    switch (script.Byte() % 3) {
        case 0:
            return CpuFeatures{KernelFamily::Exact};
        case 1:
            return CpuFeatures{KernelFamily::Lane16Mixed};
        default:
            return CpuFeatures{KernelFamily::Lane16};
    }
}

void Resize(TQvDeNoise& engine, Script& script) {
    EngineState& state = EngineProbe::State(engine);
    const int32_t width = PickSide(script);
    const int32_t height = PickSide(script);
    const int32_t rowBytes = PickRowBytes(script, width);
    const GeometryLimit limit = TQvDeNoise::CheckGeometry(width, height, rowBytes);
    if (limit == GeometryLimit::None && int64_t(width) * height > kMaxSizedPixels) return;
    engine.SetSize(width, height, rowBytes);
    Check(engine.IsSized() == (limit == GeometryLimit::None), "SetSize and CheckGeometry disagree");
    Check(state.Width == width && state.Height == height && state.RowBytes == rowBytes, "geometry not kept");
    if (!engine.IsSized()) return;
    Check(state.EvenWidth >= width && state.EvenWidth - width <= 1, "even width");
    Check(state.EvenHeight >= height && state.EvenHeight - height <= 1, "even height");
    Check(state.PlaneBuffer.size() == 3 * size_t(state.PlaneSize), "plane buffer");
}

void SetParameters(TQvDeNoise& engine, Script& script) {
    EngineState& state = EngineProbe::State(engine);
    state.LumaLevel = script.Byte() % 65;
    state.ChromaLevel = script.Byte() % 65;
    state.LumaSmooth = state.ChromaSmooth = 10;
    state.SharpFactor = 0.5f + float(script.Byte() % 16) / 10.0f;
    const uint8_t spot = script.Byte() % 7;
    for (int i = 0; i < 6; ++i) state.LevelOn[i] = spot >= i + 1;
}

// A frame exactly as long as the geometry needs, so that the address
// sanitizer sees any access beyond the last row.
void Process(TQvDeNoise& engine, Script& script) {
    EngineState& state = EngineProbe::State(engine);
    if (!engine.IsSized()) return;
    const int64_t stride = state.RowBytes & ~3;  // rows start on whole pixels
    const int64_t bytes = stride * (state.Height - 1) + 4 * int64_t(state.Width);
    if (int64_t(state.Width) * state.Height > kMaxProcessedPixels || bytes > kMaxFrameBytes) return;
    std::vector<uint8_t> source(static_cast<size_t>(bytes)), destination(static_cast<size_t>(bytes));
    uint32_t seed = script.Byte() * 2654435761u + 1;
    for (uint8_t& b : source) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    state.KeepAlpha = script.Byte() & 1;
    const ConstPicture in{state.Width, state.Height, state.RowBytes, RowOrder::BottomUp, source.data()};
    const Picture out{state.Width, state.Height, state.RowBytes, RowOrder::BottomUp, destination.data()};
    script.Byte();  // once chose a frame without output; read so that the corpus keeps its meaning
    engine.ProcessFrame(in, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);
    TQvDeNoise engine(PickFamily(script));
    for (int step = 0; step < kMaxSteps && !script.Done(); ++step) {
        const uint8_t action = script.Byte();
        if (action & 1) Resize(engine, script);
        if (action & 2) engine.SetVHS(action & 4);
        if (action & 8) engine.SetDynamic(action & 16);
        if (action & 32) SetParameters(engine, script);
        Process(engine, script);
    }
    return 0;
}
