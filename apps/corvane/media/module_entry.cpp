// The one export of the media module, corvane-media.so, which the tool loads
// at the first video file it meets (LoadMediaModule). A failure is answered
// as a reason: no exception leaves the module through its entry.
#include <exception>
#include <string>
#include <type_traits>

#include "apps/corvane/media/av_util.h"
#include "apps/corvane/media/batch_media.h"
#include "apps/corvane/media/clip_reader.h"
#include "apps/corvane/media/media_denoise.h"

namespace corvane::app {
namespace {

// Each method forwards to a free function of the same name in corvane::app, which does the work;
// the class only binds those functions to the MediaModule interface.
class FfmpegMediaModule final : public MediaModule {
public:
    // The version text comes from the libavutil linked at run time, so it names the FFmpeg the
    // module is actually running with.
    std::string LibraryVersion() const override { return std::string("FFmpeg ") + av_version_info(); }
    MediaResult Denoise(const MediaJob& job, MediaHost& host, std::string& error) override {
        return DenoiseMedia(job, host, error);
    }
    bool ReadBgraClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error,
                      const ClipStart& start) override {
        return app::ReadBgraClip(path, maxFrames, clip, error, start);
    }
    bool IndexVideo(const std::string& path, int32_t videoStream, bool findCuts, VideoIndex& index,
                    std::string& error) override {
        return app::IndexVideo(path, videoStream, findCuts, index, error);
    }
    bool CountVideoFrames(const std::string& path, int64_t& frames, std::string& error) override {
        return app::CountVideoFrames(path, frames, error);
    }
    MediaResult JoinChunks(const JoinJob& job, MediaHost& host, std::string& error) override {
        return app::JoinChunks(job, host, error);
    }
};

}  // namespace
}  // namespace corvane::app

extern "C" __attribute__((visibility("default"))) corvane::app::MediaModule* CorvaneMediaModule(
    int interfaceVersion, std::string* reason) noexcept {
    using namespace corvane::app;
    // Fails the build if this entry's signature stops matching MediaModuleEntryFn, so a caller
    // holding that function type calls it with the right arguments.
    static_assert(std::is_same_v<decltype(CorvaneMediaModule), MediaModuleEntryFn>);
    // Any std::exception thrown in this block, such as bad_alloc while building the reason, is
    // turned into the reason instead of leaving the module.
    try {
        // On a mismatched interface number no module is handed out; the reason names both numbers.
        if (interfaceVersion == kMediaModuleInterface) {
            // One instance, built on the first matching call and kept from then on; every later
            // matching call returns the same pointer.
            static FfmpegMediaModule module;
            return &module;
        }
        *reason = std::string(kMediaModuleFile) + " belongs to another build of corvane (interface " +
                  std::to_string(kMediaModuleInterface) + ", the tool's is " + std::to_string(interfaceVersion) + ")";
    } catch (const std::exception& e) {
        *reason = e.what();
    }
    // Reached on a mismatched interface or after an exception; `reason` has been set in both
    // cases.
    return nullptr;
}
