#include "engine/denoiser.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "engine/denoise.h"

namespace corvane {

int32_t RoundLevel(float value) {
    const double r = std::nearbyint(double(value));
    if (!(r == r)) return 0;
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return int32_t(r);
}

Denoiser::Denoiser(const CpuFeatures& cpu, const DenoiserOptions& options)
    : engine_(std::make_unique<TQvDeNoise>(cpu)), options_(options) {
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
    TQvDeNoise& engine = *engine_;
    try {
        const bool sameGeometry =
            engine.Width == geometry.width && engine.Height == geometry.height && engine.RowBytes == geometry.rowBytes;
        if (!engine.IsSized() || !sameGeometry) engine.SetSize(geometry.width, geometry.height, geometry.rowBytes);
        if (!engine.IsSized()) {
            return CheckGeometry(geometry) == GeometryLimit::None ? DenoiserStatus::OutOfMemory
                                                                   : DenoiserStatus::UnsupportedGeometry;
        }
        LoadParameters(parameters);
        engine.SetVHS(parameters.vhs);
        engine.SetDynamic(parameters.dynamic);
    } catch (const std::bad_alloc&) {
        return DenoiserStatus::OutOfMemory;
    } catch (const std::length_error&) {  // more than the address range can hold
        return DenoiserStatus::OutOfMemory;
    }
    ready_ = true;
    return DenoiserStatus::Ok;
}

void Denoiser::LoadParameters(const FilterParameters& p) {
    TQvDeNoise& engine = *engine_;
    engine.LumaLevel = p.lumaLevel;
    engine.LumaSmooth = p.lumaSmooth;
    engine.ChromaLevel = p.chromaLevel;
    engine.ChromaSmooth = p.chromaSmooth;
    engine.SharpFactor = p.sharp;
    for (int32_t i = 0; i < 6; ++i) engine.LevelOn[i] = p.levelOn[i];
}

bool Denoiser::Process(const uint8_t* source, uint8_t* destination, RowOrder order) {
    if (!ready_) return false;
    engine_->ProcessFrame(source, destination, false, order);
    return true;
}

}  // namespace corvane
