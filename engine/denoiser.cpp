#include "engine/denoiser.h"

#include <cstring>
#include <new>
#include <system_error>
#include <stdexcept>

#include "engine/multipass.h"
#include "engine/temporal.h"

namespace corvane {

namespace {

// A picture the Denoiser configured for: the same size, rows the same
// distance apart in either direction.
bool Fits(const ConstPicture& picture, const FrameGeometry& geometry) {
    return picture.pixels != nullptr && picture.Geometry() == geometry;
}

}  // namespace

Denoiser::Denoiser(const CpuFeatures& cpu, const DenoiserOptions& options) : cpu_(cpu), options_(options) {
    if (!ValidPassCount(options_.passes)) options_.passes = 1;
    if (!ValidTemporalRadius(options_.temporalRadius)) options_.temporalRadius = 0;
}

bool ValidTemporalRadius(int32_t radius) { return radius >= 0 && radius <= 3; }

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
        pass_->SetParameters(parameters);
        SizeTemporal(geometry);
    } catch (const std::bad_alloc&) {
        return DenoiserStatus::OutOfMemory;
    } catch (const std::length_error&) {  // more than the address range can hold
        return DenoiserStatus::OutOfMemory;
    } catch (const std::system_error&) {  // a worker thread could not start
        pass_.reset();
        return DenoiserStatus::OutOfMemory;
    }
    ready_ = true;
    return DenoiserStatus::Ok;
}

// The pass holds the geometry, or says why not. Out of memory throws.
DenoiserStatus Denoiser::Size(const FrameGeometry& geometry, bool dynamic) {
    if (CheckGeometry(geometry) != GeometryLimit::None) return DenoiserStatus::UnsupportedGeometry;
    if (!pass_) MakePass(dynamic);
    // Several passes' frames carry a border of up to 3 pixels, which a frame
    // at the edge of the limits may not fit.
    return pass_->Resize(geometry) ? DenoiserStatus::Ok : DenoiserStatus::UnsupportedGeometry;
}

// Engines with a history are kept one per pass, others one per thread
// (MultiPass switches between the two with dynamic reduction).
void Denoiser::MakePass(bool dynamic) {
    const CpuFeatures cpu = cpu_;
    const bool keepAlpha = options_.keepAlpha;
    auto make = [cpu, keepAlpha] { return std::make_unique<EnginePass>(cpu, keepAlpha); };
    pass_ = std::make_unique<MultiPass>(
        make, MultiPassOptions{options_.passes, options_.threads, dynamic, PassBorder::Mirror, cpu.simd});
}

bool Denoiser::Process(ConstPicture source, Picture destination) {
    if (!ready_ || !Fits(source, geometry_) || !Fits(destination, geometry_)) return false;
    pass_->Process(source, destination);
    return true;
}

// The window of frames and the frame buffer of the temporal radius; with
// none, nothing. An unchanged geometry keeps them.
void Denoiser::SizeTemporal(const FrameGeometry& geometry) {
    waiting_ = {};
    if (options_.temporalRadius == 0) return;
    if (temporal_ && temporalGeometry_ == geometry) return;
    temporal_.reset();
    averaged_.clear();
    auto stage = std::make_unique<TemporalStage>(cpu_);
    stage->Configure(geometry.width, geometry.height,
                     TemporalOptions{options_.temporalRadius, options_.temporalPastOnly, options_.temporalThreshold});
    averaged_.assign(size_t(geometry.rowBytes) * size_t(geometry.height), 0);
    temporal_ = std::move(stage);
    temporalGeometry_ = geometry;
}

int32_t Denoiser::Delay() const { return options_.temporalPastOnly ? 0 : options_.temporalRadius; }

void Denoiser::Restart() {
    if (temporal_) temporal_->Restart();
    waiting_ = {};
}

void Denoiser::Flush() {
    if (temporal_) temporal_->Flush();
}

bool Denoiser::Submit(ConstPicture source) {
    if (!ready_ || !Fits(source, geometry_)) return false;
    if (!temporal_) {
        if (waiting_.pixels != nullptr) return false;
        waiting_ = source;
        return true;
    }
    if (!temporal_->Submit(source)) return false;
    order_ = source.order;
    return true;
}

bool Denoiser::Receive(Picture destination) {
    if (!ready_ || !Fits(destination, geometry_)) return false;
    if (!temporal_) {
        if (waiting_.pixels == nullptr) return false;
        const ConstPicture source = waiting_;
        waiting_ = {};
        pass_->Process(source, destination);
        return true;
    }
    const Picture average{geometry_.width, geometry_.height, geometry_.rowBytes, order_, averaged_.data()};
    TemporalReport report;
    if (!temporal_->Receive(average, &report)) return false;
    LoadSpatial(report.residual);
    pass_->Process(average, destination);
    return true;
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
    pass_->SetParameters(p);
}

void SetAlphaOpaque(uint8_t* pixels, int32_t rows, int32_t columns, int32_t rowPad) {
    if (rows <= 0 || columns <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) pixels[4 * size_t(c) + 3] = 255;
        pixels += 4 * size_t(columns) + size_t(rowPad);
    }
}

}  // namespace corvane
