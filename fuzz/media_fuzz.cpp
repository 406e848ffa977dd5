// libFuzzer target over the tool's input layer: the input is a byte of
// options, then a video file in any container. The file is opened, demuxed
// and decoded as `corvane denoise` opens IN; each picture is converted to
// BGRA and back into its own format (or the one the tool would encode when
// libswscale writes no such pictures), field by field where the options say
// --interlaced tff or bff, and small pictures are denoised between, in the
// options' number of passes. Nothing may crash, abort, hang, leak or trip a
// sanitizer, whatever the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media/media_input.h"

namespace {

using namespace corvane::app;
using namespace corvane::app::media;

// Large pictures are only opened: converting them takes time per pixel.
constexpr int64_t kMaxConvertedPixels = int64_t(1) << 20;
// Denoising takes longer still: only the first pictures of small sizes.
constexpr int64_t kMaxFilteredPixels = 128 * 128;
constexpr int kMaxFilteredPictures = 2;
constexpr int kMaxPackets = 64;
constexpr int kMaxPictures = 8;

// What the command line would say, from the input's first byte.
struct FuzzOptions {
    bool interlaced;  // --interlaced tff or bff (the pictures split alike)
    int passes;       // --passes 1, 4 or 16

    explicit FuzzOptions(uint8_t byte) : interlaced(byte % 3 != 0), passes(kPasses[(byte / 3) % 3]) {}
    static constexpr int kPasses[3] = {1, 4, 16};
};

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

// The format the tool would encode pictures of `format` in, as far as the
// converter is concerned: their own where libswscale writes it.
AVPixelFormat OutputFormat(AVPixelFormat format) {
    return sws_isSupportedOutput(format) > 0 ? format : AV_PIX_FMT_YUV420P;
}

// The BGRA picture denoised as the tool's pipeline denoises it: field by
// field when interlaced, each field a picture of every other row.
void Denoise(const FuzzOptions& options, FrameFilter& filter, const uint8_t* source, uint8_t* result, int width,
             int height) {
    const int fields = options.interlaced && height % 2 == 0 ? 2 : 1;
    const int64_t stride = int64_t(BgraRowBytes(width)) * fields;
    std::string error;
    for (int f = 0; f < fields; ++f) {
        const ptrdiff_t start = ptrdiff_t(f) * BgraRowBytes(width);
        const corvane::ConstPicture in{width, height / fields, stride, corvane::RowOrder::TopDown, source + start};
        const corvane::Picture out{width, height / fields, stride, corvane::RowOrder::TopDown, result + start};
        filter.Render(in, out, corvane::BuiltInSettings(), error);
    }
}

void DecodeSome(MediaInput& input, const FuzzOptions& options) {
    // The size the converter and the picture are made for: the decoder's own
    // width and height follow the stream and may change while it decodes.
    const int width = input.decoder()->width, height = input.decoder()->height;
    const bool convert = int64_t(width) * height <= kMaxConvertedPixels;
    PictureConverter converter(input.colourTags(), input.colourTags(), width, height);
    converter.SetFields(options.interlaced);
    const PictureBuffer picture = AllocBgraPicture(width, height);
    const PictureBuffer denoised = AllocBgraPicture(width, height);
    std::string error;
    std::unique_ptr<FrameFilter> filter;
    if (int64_t(width) * height <= kMaxFilteredPixels) {
        filter = MakeEngineFilter(FilterOptions{.passes = options.passes}, error);
    }
    FramePtr back(av_frame_alloc());
    int pictures = 0;
    const auto take = [&](const AVFrame& frame) {
        if (convert && picture && denoised && back && frame.width == width && frame.height == height &&
            converter.ToBgra(frame, picture.get(), BgraRowBytes(width))) {
            const bool filtered = filter && pictures < kMaxFilteredPictures;
            if (filtered) Denoise(options, *filter, picture.get(), denoised.get(), width, height);
            back->format = OutputFormat(AVPixelFormat(frame.format));
            back->width = width;
            back->height = height;
            if (av_frame_get_buffer(back.get(), 0) >= 0) {
                converter.FromBgra(filtered ? denoised.get() : picture.get(), BgraRowBytes(width), *back);
            }
            av_frame_unref(back.get());
        }
        return ++pictures < kMaxPictures;
    };
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return;
    std::string problem;
    bool more = true;
    for (int packets = 0; more && packets < kMaxPackets && input.ReadPacket(*packet) >= 0; ++packets) {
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
    if (size < 1) return 0;
    const FuzzOptions options(data[0]);
    MemoryFile file(data + 1, size - 1);
    if (!file.ok()) return 0;
    MediaInput input;
    std::string error;
    if (input.Open(file.path(), 0, false, nullptr, error)) DecodeSome(input, options);
    return 0;
}
