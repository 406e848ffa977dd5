// libFuzzer target over the tool's input layer: the input is a video file in
// any container. It is opened, demuxed and decoded as `corvane denoise` opens
// IN, and each picture is converted to BGRA. Nothing may crash, abort, hang,
// leak or trip a sanitizer, whatever the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/corvane/media/media_input.h"

namespace {

using namespace corvane::app::media;

// Large pictures are only opened: converting them takes time per pixel.
constexpr int64_t kMaxConvertedPixels = int64_t(1) << 20;
constexpr int kMaxPackets = 64;
constexpr int kMaxPictures = 8;

// The input as a file of its own (MediaInput reads named files), in memory.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("media_fuzz", MFD_CLOEXEC)) {
        if (fd_ >= 0 && write(fd_, data, size) != ssize_t(size)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

void DecodeSome(MediaInput& input) {
    const AVCodecContext& d = *input.decoder();
    const bool convert = int64_t(d.width) * d.height <= kMaxConvertedPixels;
    PictureConverter converter(input.colourTags(), input.colourTags(), d.width, d.height);
    const PictureBuffer picture = AllocBgraPicture(d.width, d.height);
    int pictures = 0;
    const auto take = [&](const AVFrame& frame) {
        if (convert && picture && frame.width == d.width && frame.height == d.height) {
            converter.ToBgra(frame, picture.get(), BgraRowBytes(d.width));
        }
        return ++pictures < kMaxPictures;
    };
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return;
    std::string problem;
    bool more = true;
    for (int packets = 0; more && packets < kMaxPackets && av_read_frame(input.format(), packet.get()) >= 0; ++packets) {
        if (packet->stream_index == input.videoIndex()) more = input.Decode(packet.get(), *frame, take, problem);
        av_packet_unref(packet.get());
    }
    if (more) input.Decode(nullptr, *frame, take, problem);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.ok()) return 0;
    MediaInput input;
    std::string error;
    if (input.Open(file.path(), nullptr, error)) DecodeSome(input);
    return 0;
}
