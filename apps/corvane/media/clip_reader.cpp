#include "apps/corvane/media/clip_reader.h"

#include "apps/corvane/media/media_input.h"

namespace corvane::app {

using namespace media;

bool ReadBgraClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error) {
    QuietLibraryLog();
    MediaInput input;
    if (!input.Open(path, 0, false, nullptr, error)) return false;
    clip.width = input.decoder()->width;
    clip.height = input.decoder()->height;
    clip.frames.clear();
    const ColourTags tags = input.colourTags();
    PictureConverter converter(tags, tags, clip.width, clip.height);
    const auto keep = [&](const AVFrame& picture) {
        if (picture.width != clip.width || picture.height != clip.height) return false;
        std::vector<uint8_t> bgra(size_t(clip.width) * size_t(clip.height) * 4);
        if (!converter.ToBgra(picture, bgra.data(), clip.width * 4)) return false;
        clip.frames.push_back(std::move(bgra));
        return int32_t(clip.frames.size()) < maxFrames;
    };
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    std::string problem;
    bool more = packet && frame;
    while (more && av_read_frame(input.format(), packet.get()) >= 0) {
        if (packet->stream_index == input.videoIndex()) more = input.Decode(packet.get(), *frame, keep, problem);
        av_packet_unref(packet.get());
    }
    if (more) input.Decode(nullptr, *frame, keep, problem);
    if (!problem.empty()) {
        error = "cannot decode " + input.name() + " at frame " + std::to_string(clip.frames.size() + 1) + ": " + problem;
        return false;
    }
    if (clip.frames.empty()) {
        error = input.name() + " holds no video frame";
        return false;
    }
    return true;
}

}  // namespace corvane::app
