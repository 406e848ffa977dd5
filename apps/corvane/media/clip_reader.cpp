/*
 * Decodes the first video frames of a file through MediaInput and turns each into BGRA with a
 * PictureConverter, writing into one scratch picture. The rows are then copied into a tightly
 * packed buffer per frame in clip.frames.
 */
#include "apps/corvane/media/clip_reader.h"

#include <cstring>

#include "apps/corvane/media/media_input.h"

namespace corvane::app {

using namespace media;

bool ReadBgraClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error) {
    QuietLibraryLog();
    MediaInput input;
    if (!input.Open(path, nullptr, error)) return false;
    clip.width = input.decoder()->width;
    clip.height = input.decoder()->height;
    clip.frames.clear();
    const ColourTags tags = input.colourTags();
    PictureConverter converter(tags, tags, clip.width, clip.height);
    // libswscale writes into a picture of its own layout; the rows are copied out.
    const PictureBuffer converted = AllocBgraPicture(clip.width, clip.height);
    // Scratch rows lie rowBytes apart, which may exceed width × 4; only width × 4 bytes of each
    // are copied, so each kept frame is exactly width × height × 4 bytes.
    const int rowBytes = BgraRowBytes(clip.width);
    const size_t width = size_t(clip.width) * 4;
    const auto keep = [&](const AVFrame& picture) {
        // A picture whose size differs from the decoder's, or that fails to convert, makes keep
        // answer false, asking for no more frames.
        if (picture.width != clip.width || picture.height != clip.height) return false;
        if (!converter.ToBgra(picture, converted.get(), rowBytes)) return false;
        std::vector<uint8_t> bgra(width * size_t(clip.height));
        for (size_t y = 0; y < size_t(clip.height); ++y) {
            std::memcpy(&bgra[y * width], converted.get() + y * size_t(rowBytes), width);
        }
        clip.frames.push_back(std::move(bgra));
        // False once maxFrames are kept; with maxFrames of 0 or less, one frame is still kept
        // before stopping.
        return int32_t(clip.frames.size()) < maxFrames;
    };
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame || !converted) {
        error = "out of memory";
        return false;
    }
    std::string problem;
    bool more = true;
    while (more && av_read_frame(input.format(), packet.get()) >= 0) {
        if (packet->stream_index == input.videoIndex()) more = input.Decode(packet.get(), *frame, keep, problem);
        av_packet_unref(packet.get());
    }
    // Drains the decoder only when keep has not already asked to stop.
    if (more) input.Decode(nullptr, *frame, keep, problem);
    if (!problem.empty()) {
        // The frame number is one past the frames kept, the one that failed.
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
