// The tool's side of the media module: found beside the tool and loaded at
// the first video file, so that other runs never load FFmpeg's libraries.
#include <string>

#include "apps/corvane/media_module.h"
#include "apps/corvane/tool_folder.h"

namespace corvane::app {

namespace {

#if CORVANE_HAVE_MEDIA
// The module, or null with `reason` set. A module that was found stays
// loaded for the rest of the process.
MediaModule* OpenModule(std::string& reason) {
    constexpr ToolModule kModule{kMediaModuleFile, kMediaModuleEntry, "media module", "video files", "raw frames (--raw)"};
    std::string path;
    auto* entry = reinterpret_cast<MediaModuleEntryFn*>(ToolModuleEntry(kModule, path, reason));
    if (entry == nullptr) return nullptr;
    MediaModule* module = entry(kMediaModuleInterface, &reason);
    if (module == nullptr) reason = "cannot use " + path + ": " + reason;
    return module;
}
#endif

}  // namespace

MediaModule* LoadMediaModule(std::string& error) {
#if CORVANE_HAVE_MEDIA
    // Loaded once; a failure is remembered with its reason.
    static std::string reason;
    static MediaModule* const module = OpenModule(reason);
    if (module == nullptr) error = reason;
    return module;
#else
    error = "this corvane was built without video file support; give --raw frames";
    return nullptr;
#endif
}

bool ReadVideoClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error,
                   const ClipStart& start) {
    MediaModule* module = LoadMediaModule(error);
    return module != nullptr && module->ReadBgraClip(path, maxFrames, clip, error, start);
}

}  // namespace corvane::app
