#include "apps/corvane/media/picture_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace corvane::app::media {

namespace {

// The conversion ffmpeg itself uses by default. Its round trip YCbCr ->
// BGRA -> YCbCr keeps the picture closer than the "accurate rounding" and
// "full chroma" variants do, which interpolate chroma more finely but lose
// more of it on the way back.
constexpr int kScaleFlags = SWS_BICUBIC;

bool IsJpegFormat(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

bool IsRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

}  // namespace

void AvFree::operator()(uint8_t* p) const { av_free(p); }

int BgraRowBytes(int width) { return FFALIGN(4 * width, 64); }

PictureBuffer AllocBgraPicture(int width, int height) {
    const size_t bytes = size_t(BgraRowBytes(width)) * size_t(height) + AV_INPUT_BUFFER_PADDING_SIZE;
    return PictureBuffer(static_cast<uint8_t*>(av_mallocz(bytes)));
}

int ConversionMatrix(AVColorSpace space, int height) {
    switch (space) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

bool IsFullRange(AVColorRange range, AVPixelFormat format) {
    if (range == AVCOL_RANGE_JPEG) return true;
    if (range == AVCOL_RANGE_MPEG) return false;
    return IsJpegFormat(format);
}

ColourTags TagsForFormat(const ColourTags& in, AVPixelFormat inFormat, AVPixelFormat format, int height) {
    ColourTags tags = in;
    if (IsRgb(format)) {
        tags.space = AVCOL_SPC_RGB;
        tags.range = AVCOL_RANGE_JPEG;
    } else if (IsRgb(inFormat) || in.space == AVCOL_SPC_RGB) {
        tags.space = ConversionMatrix(AVCOL_SPC_UNSPECIFIED, height) == SWS_CS_ITU709 ? AVCOL_SPC_BT709
                                                                                       : AVCOL_SPC_SMPTE170M;
        tags.range = IsJpegFormat(format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    }
    return tags;
}

PictureConverter::PictureConverter(const ColourTags& in, const ColourTags& out, int width, int height)
    : inTags_(in), outTags_(out), width_(width), height_(height) {}

PictureConverter::~PictureConverter() {
    sws_freeContext(in_);
    sws_freeContext(out_);
}

// A context for from -> to, made again only when a format changes. `tags`
// describe the side that is not BGRA.
SwsContext* PictureConverter::Context(SwsContext*& cached, AVPixelFormat from, AVPixelFormat to,
                                      const ColourTags& tags) {
    SwsContext* context =
        sws_getCachedContext(cached, width_, height_, from, width_, height_, to, kScaleFlags, nullptr, nullptr, nullptr);
    if (context == nullptr) return nullptr;
    if (context != cached) {
        cached = context;
        const bool toBgra = to == AV_PIX_FMT_BGRA;
        const int* matrix = sws_getCoefficients(ConversionMatrix(tags.space, height_));
        // BGRA is full range; only the YCbCr side takes the stream's range.
        const int full = IsFullRange(tags.range, toBgra ? from : to) ? 1 : 0;
        sws_setColorspaceDetails(context, matrix, toBgra ? full : 1, matrix, toBgra ? 1 : full, 0, 1 << 16, 1 << 16);
    }
    return context;
}

bool PictureConverter::ToBgra(const AVFrame& frame, uint8_t* bgra, int rowBytes) {
    const auto format = AVPixelFormat(frame.format);
    SwsContext* context = Context(in_, format, AV_PIX_FMT_BGRA, inTags_);
    if (context == nullptr) return false;
    uint8_t* planes[4] = {bgra, nullptr, nullptr, nullptr};
    const int strides[4] = {rowBytes, 0, 0, 0};
    return sws_scale(context, frame.data, frame.linesize, 0, height_, planes, strides) == height_;
}

bool PictureConverter::FromBgra(const uint8_t* bgra, int rowBytes, AVFrame& frame) {
    const auto format = AVPixelFormat(frame.format);
    SwsContext* context = Context(out_, AV_PIX_FMT_BGRA, format, outTags_);
    if (context == nullptr) return false;
    const uint8_t* planes[4] = {bgra, nullptr, nullptr, nullptr};
    const int strides[4] = {rowBytes, 0, 0, 0};
    return sws_scale(context, planes, strides, 0, height_, frame.data, frame.linesize) == height_;
}

}  // namespace corvane::app::media
