// What the corvane tool denoises frames with. Every frame goes through one
// filter instance set up as a host's render call sets it up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "abi/filter_settings.h"

namespace corvane::app {

struct FrameGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    // Memory row 0 holds the picture's bottom line, as in a host's frames;
    // else its top line, as in files and decoders.
    bool bottomUp = false;
};

class FrameFilter {
public:
    virtual ~FrameFilter() = default;
    // Denoises one frame of the given geometry with the given settings.
    // Returns false with `error` set when the frame cannot be processed.
    virtual bool Render(const FrameGeometry& geometry, const TFilterSettings& settings, const uint8_t* src,
                        uint8_t* dst, std::string& error) = 0;

    // A filter that looks ahead (temporal denoising) holds this many frames
    // back; such a filter takes frames in order through Submit and gives
    // each back through Receive once the frames after it are in, instead of
    // Render. 0: Render only.
    virtual int32_t Delay() const { return 0; }
    // Takes the next frame (copied: `src` may change once this returns).
    virtual bool Submit(const FrameGeometry&, const TFilterSettings&, const uint8_t*, std::string& error) {
        error = "this filter takes frames one at a time";
        return false;
    }
    // Writes the oldest frame not yet given back into `dst`, if it is due;
    // `received` says whether one was.
    virtual bool Receive(const FrameGeometry&, uint8_t*, bool& received, std::string&) {
        received = false;
        return true;
    }
    // The input has ended: the frames still held become due.
    virtual void Flush() {}
};

// Whether the engine can hold frames of this geometry; otherwise `error`
// names the geometry and the limit it breaks. The plug-in would pass such
// frames through unchanged, so the tool asks before it starts.
bool EngineCanHold(const FrameGeometry& geometry, std::string& error);

// Completes the geometry of raw frames of geometry.width x geometry.height
// whose rows lie `rowBytes` apart (0: 4 x width). False with `error` set when
// the rows are too short for the width, a frame is too large to attempt, or
// the engine cannot hold it.
bool SetRawGeometry(FrameGeometry& geometry, int64_t rowBytes, std::string& error);

struct FilterOptions {
    std::string pluginPath;  // empty: the default plug-in location
    // A kernel family and level to force ("mmx-sse:sse2"); empty: none. A
    // host cannot choose the kernels of a plug-in (the module takes them from
    // CORVANE_CPU), so a forced choice runs the engine inside the tool.
    std::string cpu;
    // Passes over shifted copies of each frame (1, 4 or 16). The plug-in's
    // settings block has no field for passes, so more than one runs the
    // engine inside the tool, on `threads` threads for each frame.
    int32_t passes = 1;
    int32_t threads = 1;
    // Neighbouring frames averaged in on each side (0 to 3), motion-
    // compensated; the engine runs inside the tool for them too.
    int32_t temporal = 0;
};

// The plug-in library the tool loads: the given one, else the one installed
// beside the tool.
std::string PluginPath(const FilterOptions& options);

// The filter the tool uses: the plug-in, or with `cpu` set or several passes
// the engine. Returns null with `error` set when it cannot be made.
std::unique_ptr<FrameFilter> MakeFrameFilter(const FilterOptions& options, std::string& error);

// A filter that drives the engine directly with the kernels of `cpu` (a
// family and level as --cpu takes them; empty: those the plug-in would take)
// in `passes` passes; one pass renders exactly as the plug-in's render call
// does. Returns null with `error` set for a `cpu` that names none.
std::unique_ptr<FrameFilter> MakeEngineFilter(const FilterOptions& options, std::string& error);

}  // namespace corvane::app
