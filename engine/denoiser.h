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
//   front end ──► Denoiser ──► TQvDeNoise (planes, levels, masks, histories)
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
// - Pictures are BGRA, rows a row-bytes distance apart, in the row order the
//   caller states. The engine's results depend on which row is the bottom
//   (odd heights are padded there), so a top-down picture is read and written
//   bottom row first: the frames equal those of a host that stores pictures
//   bottom-up.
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
#include <string>
#include <vector>

#include "abi/filter_settings.h"
#include "engine/cpu.h"
#include "engine/picture.h"

namespace corvane {

class TQvDeNoise;
class MultiPass;
class TemporalStage;

// Why an engine cannot hold a frame geometry.
enum class GeometryLimit {
    None,       // the engine can hold it
    NoPixels,   // a side below 1
    ShortRows,  // rows closer together than 4 x width bytes
    TooWide,    // a decomposed frame's row does not fit one strip of a summed-area table
    TooLarge,   // a buffer would pass the 32-bit range
};

// One line naming the limit, for users of tools that refuse such frames.
std::string DescribeGeometryLimit(GeometryLimit limit);

enum class DenoiserStatus : uint8_t {
    Ok,
    OutOfMemory,          // the buffers of the geometry or of an option could not be had
    UnsupportedGeometry,  // a geometry the engine cannot hold (CheckGeometry says why)
};

// What the filter does to a frame, as the engine takes it.
struct FilterParameters {
    int32_t lumaLevel = 0;
    int32_t chromaLevel = 0;
    int32_t lumaSmooth = 10;
    int32_t chromaSmooth = 10;
    float sharp = 0.0f;
    bool levelOn[6] = {};  // level i treated, from the finest
    bool vhs = false;
    bool dynamic = false;
};

// Nearest integer, ties to even (20.5 -> 20, 21.5 -> 22); values beyond the
// 32-bit range saturate and NaN gives 0, so that no block can make the
// conversion undefined.
int32_t RoundLevel(float value);

// The parameters a render call takes from a settings record of either
// layout. The smoothing and preview fields are not used for rendering.
template <typename Layout>
FilterParameters ParametersOf(const Layout& record) {
    FilterParameters p;
    p.lumaLevel = RoundLevel(FieldValue<float>(record, FieldNamed("LuminanceLevel")));
    p.chromaLevel = RoundLevel(FieldValue<float>(record, FieldNamed("ColorLevel")));
    p.sharp = FieldValue<float>(record, FieldNamed("Sharp"));
    const int32_t spot = FieldValue<int32_t>(record, FieldNamed("SpotSize"));
    for (int32_t i = 0; i < 6; ++i) p.levelOn[i] = spot >= i + 1;
    p.vhs = FieldValue<uint8_t>(record, FieldNamed("VHSDeNoise")) != 0;
    p.dynamic = FieldValue<uint8_t>(record, FieldNamed("DynamicDeNoise")) != 0;
    return p;
}

struct DenoiserOptions {
    // The output keeps each source pixel's alpha byte (a render); off, the
    // output's alpha is 0 (the preview makes it opaque itself).
    bool keepAlpha = true;
    // Passes over shifted copies of each frame, averaged: 1 (the plug-in's
    // own result, byte for byte), 4 (shifts 0..1 x 0..1) or 16 (0..3 x 0..3).
    // A decimated wavelet is not shift-invariant, so the average removes
    // much of the blocking and ringing one pass leaves. Other counts mean 1.
    int32_t passes = 1;
    // Threads a frame's passes run on, the calling one included (at most the
    // passes). Worker threads are started only for more than one pass.
    int32_t threads = 1;
    // Neighbouring frames averaged in, motion-compensated, before the
    // spatial filter: 0 (off: each frame alone) to 3 on each side. With a
    // radius frames go through Submit and Receive and come out after a
    // look-ahead of that many frames (none with temporalPastOnly).
    int32_t temporalRadius = 0;
    // Past frames only, for hosts that give no future frames.
    bool temporalPastOnly = false;
    // The SAD of an 8 x 8 luma block at which a neighbour's block stops
    // counting; 0 measures it from each frame.
    int32_t temporalThreshold = 0;
};

// The temporal radii there are: 0 to 3.
bool ValidTemporalRadius(int32_t radius);

// The pass counts there are: 1, 4 and 16.
bool ValidPassCount(int32_t passes);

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
    // geometry with rows in `order`. False, writing nothing, when not ready.
    bool Process(const uint8_t* source, uint8_t* destination, RowOrder order);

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
    void MakePasses(bool dynamic);
    void SizeTemporal(const FrameGeometry& geometry);
    void LoadSpatial(double residual);
    bool ProcessSpatial(const uint8_t* source, Picture destination, RowOrder order);

    CpuFeatures cpu_;
    std::unique_ptr<TQvDeNoise> engine_;  // the single pass
    std::unique_ptr<MultiPass> passes_;   // several, over engines of their own
    std::vector<TQvDeNoise*> passEngines_;
    std::unique_ptr<TemporalStage> temporal_;  // with a temporal radius
    std::vector<uint8_t> averaged_;            // the temporal average of a frame
    std::vector<uint8_t> spatialOut_;          // for destinations of another row distance
    ConstPicture waiting_;                     // radius 0: the submitted frame
    RowOrder order_ = RowOrder::BottomUp;      // of the submitted frames
    FrameGeometry temporalGeometry_;           // the temporal stage's size
    DenoiserOptions options_;
    FrameGeometry geometry_;
    FilterParameters parameters_;
    bool ready_ = false;
};

}  // namespace corvane
