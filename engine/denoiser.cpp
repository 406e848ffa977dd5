#include "engine/denoiser.h"

#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <stdexcept>

#include "engine/denoise.h"
#include "engine/multipass.h"
#include "engine/temporal.h"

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

bool ValidTemporalRadius(int32_t radius) { return radius >= 0 && radius <= 3; }

Denoiser::Denoiser(const CpuFeatures& cpu, const DenoiserOptions& options)
    : cpu_(cpu), engine_(std::make_unique<TQvDeNoise>(cpu)), options_(options) {
    if (!ValidPassCount(options_.passes)) options_.passes = 1;
    if (!ValidTemporalRadius(options_.temporalRadius)) options_.temporalRadius = 0;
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
        SizeTemporal(geometry);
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

// The window of frames and the frame buffers of the temporal radius; with
// none, nothing. An unchanged geometry keeps them.
void Denoiser::SizeTemporal(const FrameGeometry& geometry) {
    if (options_.temporalRadius == 0) return;
    const size_t bytes = size_t(geometry.rowBytes) * size_t(geometry.height);
    if (temporal_ && temporalGeometry_ == geometry) return;
    temporal_.reset();
    averaged_.clear();
    spatialOut_.clear();
    auto stage = std::make_unique<TemporalStage>(cpu_);
    stage->Configure(geometry.width, geometry.height,
                     TemporalOptions{options_.temporalRadius, options_.temporalPastOnly, options_.temporalThreshold});
    averaged_.assign(bytes, 0);
    spatialOut_.assign(bytes, 0);
    temporal_ = std::move(stage);
    temporalGeometry_ = geometry;
}

int32_t Denoiser::Delay() const {
    return options_.temporalPastOnly ? 0 : options_.temporalRadius;
}

void Denoiser::Restart() {
    if (temporal_) temporal_->Restart();
    waiting_ = {};
}

void Denoiser::Flush() {
    if (temporal_) temporal_->Flush();
}

bool Denoiser::Submit(ConstPicture source) {
    if (!ready_ || source.width != geometry_.width || source.height != geometry_.height) return false;
    if (!temporal_) {
        if (waiting_.pixels != nullptr || source.stride != geometry_.rowBytes) return false;
        waiting_ = source;
        return true;
    }
    if (!temporal_->Submit(source)) return false;
    order_ = source.order;
    return true;
}

bool Denoiser::Receive(Picture destination) {
    if (!ready_ || destination.width != geometry_.width || destination.height != geometry_.height) return false;
    if (!temporal_) {
        if (waiting_.pixels == nullptr) return false;
        const ConstPicture source = waiting_;
        waiting_ = {};
        return ProcessSpatial(source.pixels, destination, source.order);
    }
    const Picture average{geometry_.width, geometry_.height, geometry_.rowBytes, order_, averaged_.data()};
    TemporalReport report;
    if (!temporal_->Receive(average, &report)) return false;
    LoadSpatial(report.residual);
    return ProcessSpatial(averaged_.data(), destination, order_);
}

// The spatial filter's levels lowered to the noise the temporal average left,
// and further: that noise is smoother than the white noise the levels are
// set for (interpolated neighbours), and a lower level keeps more detail.
// The share was measured on footage (a static and a moving camera, sigma 10,
// 4 and 16 passes: best between 0.4 and 1, with the temporal threshold).
constexpr double kSpatialAfterTemporal = 0.55;
void Denoiser::LoadSpatial(double residual) {
    FilterParameters p = parameters_;
    residual *= kSpatialAfterTemporal;
    p.lumaLevel = RoundLevel(float(p.lumaLevel * residual));
    p.chromaLevel = RoundLevel(float(p.chromaLevel * residual));
    if (options_.passes == 1) {
        Load(*engine_, p);
    } else {
        for (TQvDeNoise* engine : passEngines_) Load(*engine, p);
    }
}

// The spatial filter from a frame of the configured row distance into a
// picture of any.
bool Denoiser::ProcessSpatial(const uint8_t* source, Picture destination, RowOrder order) {
    if (destination.stride == geometry_.rowBytes) return Process(source, destination.pixels, order);
    if (spatialOut_.empty()) return false;
    Process(source, spatialOut_.data(), order);
    for (int32_t y = 0; y < geometry_.height; ++y) {
        std::memcpy(destination.Row(y), spatialOut_.data() + size_t(y) * size_t(geometry_.rowBytes),
                    size_t(geometry_.width) * 4);
    }
    return true;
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
