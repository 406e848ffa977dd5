// FramePass: what the Denoiser owns to turn a source picture into its
// result. The engine is one (EnginePass); the multi-pass filter, which runs
// several over shifted copies of the frame, is another; a stage that works
// across frames wraps another pass the same way.
#pragma once

#include "engine/denoise.h"
#include "engine/filter_parameters.h"
#include "engine/picture.h"

namespace corvane {

// Filters BGRA pictures of the geometry it was last given. It may keep state
// from frame to frame.
class FramePass {
public:
    virtual ~FramePass() = default;
    // Takes the geometry of the pictures Process gets; false when it cannot
    // hold them. May allocate (and throw std::bad_alloc); Process must not.
    virtual bool Resize(const FrameGeometry& geometry) = 0;
    // The parameters of the frames that follow.
    virtual void SetParameters(const FilterParameters& parameters) = 0;
    // Two pictures of the geometry given to Resize.
    virtual void Process(ConstPicture source, Picture destination) = 0;
};

// The engine as a pass.
class EnginePass final : public FramePass {
public:
    EnginePass(const CpuFeatures& cpu, bool keepAlpha);
    bool Resize(const FrameGeometry& geometry) override;
    void SetParameters(const FilterParameters& parameters) override { engine_.SetParameters(parameters); }
    void Process(ConstPicture source, Picture destination) override { engine_.ProcessFrame(source, destination); }
    TQvDeNoise& Engine() { return engine_; }

private:
    TQvDeNoise engine_;
};

}  // namespace corvane
