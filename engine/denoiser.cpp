#include "engine/denoiser.h"

#include <new>
#include <system_error>
#include <stdexcept>

#include "engine/multipass.h"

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
        pass_->SetParameters(parameters);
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

void SetAlphaOpaque(uint8_t* pixels, int32_t rows, int32_t columns, int32_t rowPad) {
    if (rows <= 0 || columns <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) pixels[4 * size_t(c) + 3] = 255;
        pixels += 4 * size_t(columns) + size_t(rowPad);
    }
}

}  // namespace corvane
