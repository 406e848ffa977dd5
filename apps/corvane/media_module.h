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
#include "platform/interrupts.h"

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

// A run over part of IN for one chunk of a batch job, in the video stream's
// times: decoding starts at the key frame `seekPts` (INT64_MIN: at the
// start of IN), the frames from
// `warmPts` up to (not including) `stopPts` are filtered, those from
// `firstPts` up to `endPts` are written. The frames around them only feed
// the filter's memory of the frames before and after. OUT then holds the video alone, in closed GOPs,
// with IN's times.
struct FrameRange {
    bool active = false;
    int64_t seekPts = 0, warmPts = 0, firstPts = 0;
    int64_t endPts = INT64_MAX;   // INT64_MAX: to the end of IN
    int64_t stopPts = INT64_MAX;  // at or after endPts
};

// corvane denoise for video files: IN decoded, one video stream denoised
// frame by frame, every other stream copied, OUT encoded.
struct MediaJob {
    std::string in, out;  // "-": standard input or output
    MediaOptions options;
    TFilterSettings settings{};
    FrameRange range;  // a batch chunk; inactive: the whole run as the options say
    // Where the settings came from, shown once IN and OUT are open, before
    // anything else the run prints; empty: nothing.
    std::string settingsLine;
};

// Where the frames of a video stream lie, for cutting it into chunks.
struct VideoIndex {
    int32_t timeBaseNum = 0, timeBaseDen = 1;  // of the times below
    double frameRate = 0;                      // frames per second
    std::vector<int64_t> pts;                  // every frame's time, in presentation order
    std::vector<uint8_t> key;                  // per frame: 1 where decoding can start
    std::vector<int64_t> cuts;                 // frames that start a new scene (when asked for)
};

// corvane batch join: the chunks' video copied one after another into OUT,
// with IN's other streams, metadata and chapters as a denoise run carries them.
struct JoinJob {
    std::string in, out;
    MediaOptions options;  // the streams kept, the format
    std::vector<std::string> chunks;
};

enum class MediaResult { Done, Failed, Interrupted };

// What the tool does for a media run: it makes the filters, owns OUT (its
// temporary file, removed on failure and on the signals that end the tool)
// and the interrupts that end the run.
class MediaHost {
public:
    // The tool's interrupt owner, which the run watches; null: none.
    virtual Interrupts* interrupts() = 0;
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
    // The frames of video stream `videoStream` of `path` (packets read, not
    // decoded; decoded too when `findCuts` asks for the scene cuts).
    virtual bool IndexVideo(const std::string& path, int32_t videoStream, bool findCuts, VideoIndex& index,
                            std::string& error) = 0;
    // The number of frames of the first video stream of `path`, from its packets.
    virtual bool CountVideoFrames(const std::string& path, int64_t& frames, std::string& error) = 0;
    // Writes OUT through `host` (which makes no filter here).
    virtual MediaResult JoinChunks(const JoinJob& job, MediaHost& host, std::string& error) = 0;

protected:
    ~MediaModule() = default;
};

inline constexpr const char* kMediaModuleFile = "corvane-media.so";
inline constexpr const char* kMediaModuleEntry = "CorvaneMediaModule";
inline constexpr int kMediaModuleInterface = 2;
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
