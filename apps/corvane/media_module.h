// The tool's video-file support lives in a module of its own,
// corvane-media.so beside the plug-in, so that runs without a video file
// (raw frames, profiles, help) never load FFmpeg's libraries. The tool loads
// the module at the first video file it meets (LoadMediaModule).
//
// Tool and module share the classes below, so they must come from one build:
// the module's one export refuses any other interface version. Raise
// kMediaModuleInterface whenever this header, or a type it names, changes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "abi/filter_settings.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_options.h"

namespace corvane::app {

struct BgraClip {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> frames;  // rows of 4 * width bytes, top line first
};

// Where reading starts: `frame` frames (counting from 0) after the start of
// the video stream, or after the time `seconds` from its start when that is
// 0 or more.
struct ClipStart {
    int64_t frame = 0;
    double seconds = -1;
};

// corvane denoise for video files: IN decoded, one video stream denoised
// frame by frame, every other stream copied, OUT encoded.
struct MediaJob {
    std::string in, out;  // "-": standard input or output
    MediaOptions options;
    TFilterSettings settings{};
    // Where the settings came from, shown once IN and OUT are open, before
    // anything else the run prints; empty: nothing.
    std::string settingsLine;
};

enum class MediaResult { Done, Failed, Interrupted };

// What the tool does for a media run: it makes the filters and owns OUT (its
// temporary file, removed on failure and on the signals that end the tool).
class MediaHost {
public:
    // One filter instance; called once per filtering thread, and again for
    // a frame that restarts the filters.
    virtual std::unique_ptr<FrameFilter> MakeFilter(std::string& error) = 0;
    // The stream OUT is written into (standard output for "-"); null with
    // `error` set when OUT cannot be opened.
    virtual std::FILE* OpenOutput(std::string& error) = 0;
    // Makes OUT of what was written, once the whole run succeeded.
    virtual bool CommitOutput(std::string& error) = 0;

protected:
    ~MediaHost() = default;
};

class MediaModule {
public:
    // "FFmpeg 5.1.6": the libraries the module decodes and encodes with.
    virtual std::string LibraryVersion() const = 0;
    // Runs the job, with progress and a summary line on standard error.
    virtual MediaResult Denoise(const MediaJob& job, MediaHost& host, std::string& error) = 0;
    // Up to `maxFrames` frames of the first video stream of `path`, from
    // `start` on. False with `error` set when the file cannot be read or
    // holds no frame there.
    virtual bool ReadBgraClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error,
                              const ClipStart& start) = 0;

protected:
    ~MediaModule() = default;
};

inline constexpr const char* kMediaModuleFile = "corvane-media.so";
inline constexpr const char* kMediaModuleEntry = "CorvaneMediaModule";
inline constexpr int kMediaModuleInterface = 1;
// The module's one export: the module (which lives as long as the process),
// or null with `reason` set. It never throws.
using MediaModuleEntryFn = MediaModule*(int interfaceVersion, std::string* reason) noexcept;

// The module beside the tool, loaded at the first call; null with `error`
// set (one line) when it is missing, broken or of another build, and in
// builds without video file support.
MediaModule* LoadMediaModule(std::string& error);

// ReadBgraClip through the module.
bool ReadVideoClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error,
                   const ClipStart& start = {});

}  // namespace corvane::app
