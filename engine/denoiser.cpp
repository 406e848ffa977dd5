#include "engine/denoiser.h"

#include <cmath>
#include <new>
#include <system_error>
#include <stdexcept>

#include "engine/denoise.h"
#include "engine/multipass.h"

namespace corvane {

namespace {

// The parameters and both options, as a render call sets them before a frame.
void Load(TQvDeNoise& engine, const FilterParameters& p) {
    engine.LumaLevel = p.lumaLevel;
    engine.LumaSmooth = p.lumaSmooth;
    engine.ChromaLevel = p.chromaLevel;
    engine.ChromaSmooth = p.chromaSmooth;
    engine.SharpFactor = p.sharp;
    for (int32_t i = 0; i < 6; ++i) engine.LevelOn[i] = p.levelOn[i];
    engine.SetVHS(p.vhs);
    engine.SetDynamic(p.dynamic);
}

}  // namespace

int32_t RoundLevel(float value) {
    const double r = std::nearbyint(double(value));
    if (!(r == r)) return 0;
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return int32_t(r);
}

bool ValidPassCount(int32_t passes) { return passes == 1 || passes == 4 || passes == 16; }

Denoiser::Denoiser(const CpuFeatures& cpu, const DenoiserOptions& options)
    : cpu_(cpu), engine_(std::make_unique<TQvDeNoise>(cpu)), options_(options) {
    if (!ValidPassCount(options_.passes)) options_.passes = 1;
    engine_->KeepAlpha = options.keepAlpha;
}

Denoiser::~Denoiser() = default;

GeometryLimit Denoiser::CheckGeometry(const FrameGeometry& g) {
    return TQvDeNoise::CheckGeometry(g.width, g.height, g.rowBytes);
}

DenoiserStatus Denoiser::Configure(const FrameGeometry& geometry, const FilterParameters& parameters) {
    ready_ = false;
    geometry_ = geometry;
    parameters_ = parameters;
    try {
        const DenoiserStatus sized = Size(geometry, parameters.dynamic);
        if (sized != DenoiserStatus::Ok) return sized;
        if (options_.passes == 1) {
            Load(*engine_, parameters);
        } else {
            for (TQvDeNoise* engine : passEngines_) Load(*engine, parameters);
        }
    } catch (const std::bad_alloc&) {
        return DenoiserStatus::OutOfMemory;
    } catch (const std::length_error&) {  // more than the address range can hold
        return DenoiserStatus::OutOfMemory;
    } catch (const std::system_error&) {  // a worker thread could not start
        passes_.reset();
        return DenoiserStatus::OutOfMemory;
    }
    ready_ = true;
    return DenoiserStatus::Ok;
}

// The engines hold the geometry, or say why not.
DenoiserStatus Denoiser::Size(const FrameGeometry& geometry, bool dynamic) {
    const GeometryLimit limit = CheckGeometry(geometry);
    if (options_.passes == 1) {
        TQvDeNoise& engine = *engine_;
        const bool sameGeometry =
            engine.Width == geometry.width && engine.Height == geometry.height && engine.RowBytes == geometry.rowBytes;
        if (!engine.IsSized() || !sameGeometry) engine.SetSize(geometry.width, geometry.height, geometry.rowBytes);
        if (engine.IsSized()) return DenoiserStatus::Ok;
        return limit == GeometryLimit::None ? DenoiserStatus::OutOfMemory : DenoiserStatus::UnsupportedGeometry;
    }
    if (limit != GeometryLimit::None) return DenoiserStatus::UnsupportedGeometry;
    if (!passes_ || passes_->Options().temporal != dynamic) MakePasses(dynamic);
    // The passes' frames carry a border of up to 3 pixels, which a frame at
    // the edge of the limits may not fit; out of memory throws.
    return passes_->Resize(geometry.width, geometry.height, geometry.rowBytes) ? DenoiserStatus::Ok
                                                                              : DenoiserStatus::UnsupportedGeometry;
}

// Engines with a history are kept one per pass; switching dynamic reduction
// makes the passes afresh, as a new geometry resizes them.
void Denoiser::MakePasses(bool dynamic) {
    passes_.reset();
    passEngines_.clear();
    const CpuFeatures cpu = cpu_;
    const bool keepAlpha = options_.keepAlpha;
    auto make = [this, cpu, keepAlpha] {
        auto pass = std::make_unique<EnginePass>(cpu, keepAlpha);
        passEngines_.push_back(&pass->Engine());
        return pass;
    };
    passes_ = std::make_unique<MultiPass>(make, MultiPassOptions{options_.passes, options_.threads, dynamic, PassBorder::Mirror, cpu.simd});
}

bool Denoiser::Process(const uint8_t* source, uint8_t* destination, RowOrder order) {
    if (!ready_) return false;
    if (options_.passes == 1) {
        engine_->ProcessFrame(source, destination, false, order);
    } else {
        passes_->Process(source, destination, order);
    }
    return true;
}

}  // namespace corvane
