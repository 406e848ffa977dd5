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

bool FieldsSplit(AVPixelFormat format, int height) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL))) return false;
    return d->log2_chroma_h > 0 && height % (2 << d->log2_chroma_h) == 0;
}

int PictureConverter::Parts(AVPixelFormat format, int height) const {
    return fields_ && FieldsSplit(format, height) ? 2 : 1;
}

// A context for from -> to, made again only when a format or the source
// size changes. `tags` describe the side that is not BGRA.
SwsContext* PictureConverter::Context(SwsContext*& cached, int fromWidth, int fromHeight, AVPixelFormat from,
                                      AVPixelFormat to, const ColourTags& tags, int parts) {
    SwsContext* context = sws_getCachedContext(cached, fromWidth, fromHeight, from, width_, height_ / parts, to,
                                               kScaleFlags, nullptr, nullptr, nullptr);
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

// Interlaced pictures with chroma rows shared by neighbouring rows are
// converted field by field (every other row of every plane), so that colour
// is never mixed between the two fields; other pictures are converted whole.
// Either way the frame's fields are split in BGRA, for the filter.
bool PictureConverter::ToBgra(const AVFrame& frame, uint8_t* bgra, int rowBytes) {
    const auto format = AVPixelFormat(frame.format);
    const int parts = Parts(format, frame.height);
    const int fromHeight = frame.height / parts;
    SwsContext* context = Context(in_, frame.width, fromHeight, format, AV_PIX_FMT_BGRA, inTags_, parts);
    if (context == nullptr) return false;
    for (int field = 0; field < parts; ++field) {
        const uint8_t* from[4] = {};
        int fromStrides[4] = {};
        for (int p = 0; p < 4 && frame.data[p] != nullptr; ++p) {
            from[p] = frame.data[p] + ptrdiff_t(field) * frame.linesize[p];
            fromStrides[p] = frame.linesize[p] * parts;
        }
        uint8_t* planes[4] = {bgra + ptrdiff_t(field) * rowBytes, nullptr, nullptr, nullptr};
        const int strides[4] = {rowBytes * parts, 0, 0, 0};
        if (sws_scale(context, from, fromStrides, 0, fromHeight, planes, strides) != height_ / parts) return false;
    }
    return true;
}

bool PictureConverter::FromBgra(const uint8_t* bgra, int rowBytes, AVFrame& frame) {
    const auto format = AVPixelFormat(frame.format);
    const int parts = Parts(format, frame.height);
    SwsContext* context = Context(out_, width_, height_ / parts, AV_PIX_FMT_BGRA, format, outTags_, parts);
    if (context == nullptr) return false;
    for (int field = 0; field < parts; ++field) {
        const uint8_t* planes[4] = {bgra + ptrdiff_t(field) * rowBytes, nullptr, nullptr, nullptr};
        const int strides[4] = {rowBytes * parts, 0, 0, 0};
        uint8_t* to[4] = {};
        int toStrides[4] = {};
        for (int p = 0; p < 4 && frame.data[p] != nullptr; ++p) {
            to[p] = frame.data[p] + ptrdiff_t(field) * frame.linesize[p];
            toStrides[p] = frame.linesize[p] * parts;
        }
        if (sws_scale(context, planes, strides, 0, height_ / parts, to, toStrides) != height_ / parts) return false;
    }
    return true;
}

}  // namespace corvane::app::media
