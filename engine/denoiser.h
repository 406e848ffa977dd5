// Denoiser: the one door to the denoise engine.
//
// Where it sits. Front ends (the plug-in's render and its dialog's preview,
// the frei0r module, the corvane tool, analysis and evaluation) hand the
// Denoiser pictures; the engine behind it (TQvDeNoise, its stages and the
// kernel contexts) is private to engine/ and nothing outside this folder names
// it. A front end writes the equivalent of one render(args): it states the
// geometry, the settings, the processor family and the row order, and gets a
// status back. It never sizes buffers, switches options or catches the
// engine's allocation failures itself.
//
//   front end ──► Denoiser ──► its pass (MultiPass: one pass or several
//                   │           shifted ones) ──► TQvDeNoise per pass
//                   │               └── kernel contexts: one per area, filled per level
//                   └── status: Ok, OutOfMemory, UnsupportedGeometry
//
// What comes in, and from where:
// - CpuFeatures (kernel family and instruction-set level) is a constructor
//   argument. A front end takes it from its own option (`--cpu`) or, inside a
//   host, from CORVANE_CPU read once at the module's entry; the engine itself
//   never reads the environment.
// - DenoiserOptions say how frames are produced rather than what the filter
//   does: keeping the source's alpha today. Choices of that kind (such as
//   averaging several shifted passes) belong there, beside the frame loop
//   they change, never in the settings record the host stores.
// - The settings record of either layout (the 64-bit aligned one or the
//   32-bit packed one) is read through the one field table of
//   abi/filter_settings.h into FilterParameters, exactly as a render call
//   loads them: levels rounded half to even, smoothing 10, the six level
//   switches from the spot size, the sharpness unchanged.
// - Pictures (engine/picture.h) are BGRA, each stating its row order and the
//   signed distance between its rows. The engine's results depend on which
//   row is the bottom (odd heights are padded there), so a top-down picture
//   is read and written bottom row first: the frames equal those of a host
//   that stores pictures bottom-up.
//
// Memory and threads. Configure sizes every buffer (only when the geometry
// or an option's buffers change); Process allocates nothing. A Denoiser is
// used by one thread at a time; several may run side by side, since they
// share only constant tables. With several passes a Denoiser runs a frame's
// passes on worker threads of its own (DenoiserOptions::threads); with
// dynamic reduction each pass keeps its own engine and history, without it
// each thread reuses one engine for its passes, so memory grows with the
// threads rather than the passes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cpu.h"
#include "engine/denoiser_options.h"
#include "engine/filter_parameters.h"
#include "engine/geometry_limit.h"
#include "engine/picture.h"

namespace corvane {

class FramePass;
class TemporalStage;

enum class DenoiserStatus : uint8_t {
    Ok,
    OutOfMemory,          // the buffers of the geometry or of an option could not be had
    UnsupportedGeometry,  // a geometry the engine cannot hold (CheckGeometry says why)
};

// Sets the alpha byte of every pixel of a rows x columns rectangle to 255;
// rowPad bytes between the end of one row and the start of the next are left
// alone.
void SetAlphaOpaque(uint8_t* pixels, int32_t rows, int32_t columns, int32_t rowPad);

class Denoiser {
public:
    explicit Denoiser(const CpuFeatures& cpu, const DenoiserOptions& options = {});
    ~Denoiser();
    Denoiser(const Denoiser&) = delete;
    Denoiser& operator=(const Denoiser&) = delete;

    // Whether a Denoiser can hold frames of this geometry, worked out in 64
    // bits for any 32-bit arguments; Configure accepts exactly these.
    static GeometryLimit CheckGeometry(const FrameGeometry& geometry);

    // Takes the geometry and the parameters for the frames that follow. The
    // buffers are sized when the geometry differs from the last one or the
    // last sizing did not complete; an unchanged geometry keeps them and the
    // cross-frame state. Anything but Ok leaves the Denoiser not ready: it
    // processes nothing until a later Configure succeeds.
    DenoiserStatus Configure(const FrameGeometry& geometry, const FilterParameters& parameters);
    template <typename Layout>
    DenoiserStatus Configure(const FrameGeometry& geometry, const Layout& record) {
        return Configure(geometry, ParametersOf(record));
    }

    // Denoises `source` into `destination`, two pictures of the configured
    // geometry (width, height and the distance between rows, in either row
    // order and either direction through memory). False, writing nothing,
    // when not ready or when a picture has another geometry.
    bool Process(ConstPicture source, Picture destination);

    // Frames in order, for a temporal radius (any radius works this way;
    // radius 0 keeps the submitted picture, unchanged, until Receive, and
    // takes pictures of the configured row distance only, as Process does). Submit
    // takes the next frame, false while a frame is due (Receive it first) or
    // when not ready. Receive writes the next due frame, false when none is
    // due: with a radius R a frame is due once R frames after it are in, or
    // after Flush (the end of a clip: the last frames use the frames there
    // are). Restart forgets every frame (a seek); so does Configure. Every
    // frame of a clip must come in the same row order.
    bool Submit(ConstPicture source);
    bool Receive(Picture destination);
    void Flush();
    void Restart();
    // Frames submitted before the first comes out (the look-ahead).
    int32_t Delay() const;

    bool Ready() const { return ready_; }
    // The last geometry and parameters given to Configure.
    const FrameGeometry& Geometry() const { return geometry_; }
    const FilterParameters& Parameters() const { return parameters_; }
    const DenoiserOptions& Options() const { return options_; }

private:
    DenoiserStatus Size(const FrameGeometry& geometry, bool dynamic);
    void MakePass(bool dynamic);
    void SizeTemporal(const FrameGeometry& geometry);
    void LoadSpatial(double residual);

    CpuFeatures cpu_;
    // What turns a source picture into the result: one pass of the engine or
    // the average of several shifted ones (MultiPass), over engines of its own.
    std::unique_ptr<FramePass> pass_;
    std::unique_ptr<TemporalStage> temporal_;  // with a temporal radius
    std::vector<uint8_t> averaged_;            // the temporal average of a frame
    ConstPicture waiting_;                     // radius 0: the submitted frame
    RowOrder order_ = RowOrder::BottomUp;      // of the submitted frames
    FrameGeometry temporalGeometry_;           // the temporal stage's size
    DenoiserOptions options_;
    FrameGeometry geometry_;
    FilterParameters parameters_;
    bool ready_ = false;
};

}  // namespace corvane
