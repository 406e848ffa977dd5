#include "apps/corvane/media/clip_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "apps/corvane/media/media_input.h"

namespace corvane::app {

using namespace media;

namespace {

// Seeks to the key frame at or before `seconds` from the stream's start and
// answers the stream timestamp of that time; frames before it are decoded
// and skipped.
int64_t SeekTowards(MediaInput& input, double seconds) {
    AVStream* stream = input.videoStream();
    const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t at = origin + int64_t(std::llround(seconds / av_q2d(stream->time_base)));
    if (av_seek_frame(input.format(), input.videoIndex(), at, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(input.decoder());
    return at;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace

bool ReadBgraClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error,
                  const ClipStart& start) {
    QuietLibraryLog();
    MediaInput input;
    if (!input.Open(path, 0, false, nullptr, error)) return false;
    const bool byTime = start.seconds >= 0;
    const int64_t startTimestamp = byTime ? SeekTowards(input, start.seconds) : 0;
    int64_t skip = start.frame;
    clip.width = input.decoder()->width;
    clip.height = input.decoder()->height;
    clip.frames.clear();
    const ColourTags tags = input.colourTags();
    PictureConverter converter(tags, tags, clip.width, clip.height);
    // libswscale writes into a picture of its own layout; the rows are copied out.
    const PictureBuffer converted = AllocBgraPicture(clip.width, clip.height);
    const int rowBytes = BgraRowBytes(clip.width);
    const size_t width = size_t(clip.width) * 4;
    const auto keep = [&](const AVFrame& picture) {
        if (picture.width != clip.width || picture.height != clip.height) return false;
        if (byTime && picture.best_effort_timestamp != AV_NOPTS_VALUE && picture.best_effort_timestamp < startTimestamp)
            return true;
        if (skip > 0) {
            --skip;
            return true;
        }
        if (!converter.ToBgra(picture, converted.get(), rowBytes)) return false;
        std::vector<uint8_t> bgra(width * size_t(clip.height));
        for (size_t y = 0; y < size_t(clip.height); ++y) {
            std::memcpy(&bgra[y * width], converted.get() + y * size_t(rowBytes), width);
        }
        clip.frames.push_back(std::move(bgra));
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
    if (more) input.Decode(nullptr, *frame, keep, problem);
    if (!problem.empty()) {
        error = "cannot decode " + input.name() + " at frame " + std::to_string(clip.frames.size() + 1) + ": " + problem;
        return false;
    }
    if (clip.frames.empty()) {
        error = input.name() + " holds no video frame" +
                (byTime ? " at " + SecondsText(start.seconds) : "") +
                (start.frame > 0 ? (byTime ? " + " : " ") + std::to_string(start.frame) : "");
        return false;
    }
    return true;
}

}  // namespace corvane::app
