// What the corvane tool denoises frames with. Every frame goes through one
// filter instance: by default the engine's Denoiser inside the tool, the door
// every front end uses; with --plugin the plug-in library, called exactly as
// a video editor calls it (which is how the tests prove that both agree).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "abi/filter_settings.h"
#include "engine/picture.h"

namespace corvane::hostkit {
class PluginLibrary;
}  // namespace corvane::hostkit

namespace corvane::app {

class FrameFilter {
public:
    virtual ~FrameFilter() = default;
    // Denoises `source` into `result`, two pictures of one size and row order
    // whose rows lie a positive stride apart, with the given settings.
    // Returns false with `error` set when the frame cannot be processed.
    virtual bool Render(const ConstPicture& source, const Picture& result, const TFilterSettings& settings,
                        std::string& error) = 0;

    // A filter that looks ahead (temporal denoising) holds this many frames
    // back; such a filter takes frames in order through Submit and gives
    // each back through Receive once the frames after it are in, instead of
    // Render. 0: Render only.
    virtual int32_t Delay() const { return 0; }
    // Takes the next frame (copied: `source` may change once this returns).
    virtual bool Submit(const ConstPicture&, const TFilterSettings&, std::string& error) {
        error = "this filter takes frames one at a time";
        return false;
    }
    // Writes the oldest frame not yet given back into `result`, if it is
    // due; `received` says whether one was.
    virtual bool Receive(const Picture&, bool& received, std::string&) {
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
    // The plug-in route: frames go through the plug-in library (`pluginPath`,
    // empty: the one installed beside the tool) instead of the Denoiser.
    bool plugin = false;
    std::string pluginPath;
    // A kernel family and level to force ("mmx-sse:sse2"); empty: those of
    // CORVANE_CPU or the processor, as the plug-in takes them. A host cannot
    // choose the kernels of a plug-in, so this goes with the Denoiser route.
    std::string cpu;
    // Passes over shifted copies of each frame (1, 4 or 16), on `threads`
    // threads for each frame. The plug-in's settings block has no field for
    // passes, so more than one goes with the Denoiser route.
    int32_t passes = 1;
    int32_t threads = 1;
    // Neighbouring frames averaged in on each side (0 to 3), motion-
    // compensated; the engine runs inside the tool for them too.
    int32_t temporal = 0;
};

// Takes the option at argv[i] when it is --plugin, with its optional PATH
// (the next argument when it names a module file, NAME.so; or
// --plugin=PATH), advancing i past what it takes. False for other options.
bool TakePluginOption(int argc, char** argv, int& i, FilterOptions& options);

// The plug-in library the tool loads: the given one, else the one installed
// beside the tool.
std::string PluginPath(const FilterOptions& options);

// The plug-in library at PluginPath, loaded; null with `error` set (one line)
// when the tool's folder is unknown, the path is no regular file, or loading
// fails.
std::unique_ptr<hostkit::PluginLibrary> OpenPlugin(const FilterOptions& options, std::string& error);

// The filter of `options`: the plug-in when options.plugin is set, else the
// Denoiser. Returns null with `error` set when it cannot be made.
std::unique_ptr<FrameFilter> MakeFrameFilter(const FilterOptions& options, std::string& error);

// The Denoiser route: the engine with the kernels of options.cpu in
// options.passes passes; one pass renders exactly as the plug-in's render
// call does. Returns null with `error` set for a `cpu` that names none.
std::unique_ptr<FrameFilter> MakeEngineFilter(const FilterOptions& options, std::string& error);

}  // namespace corvane::app
