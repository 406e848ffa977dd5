/*
 * Applies an 8-bit filter's change to a deep picture sample by sample. IsDeepPlanar picks the
 * formats whose samples can be read as 16-bit words. ApplyChange adds denoised minus rounded to
 * the source, plane by plane.
 */
#include "apps/corvane/media/deep_picture.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>

namespace corvane::app::media {

bool IsDeepPlanar(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Big-endian, float, bitstream and palette formats are refused, as is any component that is
    // not 9 to 16 bits in its own 2-byte sample with no shift or offset.
    if (d == nullptr || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || (d->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT |
                                                                              AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL))) {
        return false;
    }
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        if (comp.depth <= 8 || comp.depth > 16 || comp.step != 2 || comp.shift != 0 || comp.offset != 0) return false;
    }
    return d->nb_components > 0;
}

void ApplyChange(const AVFrame& source, const AVFrame& rounded, AVFrame& denoised) {
    const auto format = AVPixelFormat(denoised.format);
    const AVPixFmtDescriptor& d = *av_pix_fmt_desc_get(format);
    for (int c = 0; c < d.nb_components; ++c) {
        const AVComponentDescriptor& comp = d.comp[c];
        const bool chroma = (c == 1 || c == 2) && !(d.flags & AV_PIX_FMT_FLAG_RGB);
        // Chroma planes of YUV formats are smaller, rounded up: width 1921 with log2_chroma_w 1
        // gives 961 samples. RGB planes keep full size.
        const int width = chroma ? AV_CEIL_RSHIFT(denoised.width, d.log2_chroma_w) : denoised.width;
        const int height = chroma ? AV_CEIL_RSHIFT(denoised.height, d.log2_chroma_h) : denoised.height;
        const int top = (1 << comp.depth) - 1;
        const int p = comp.plane;
        for (int y = 0; y < height; ++y) {
            const auto* in = reinterpret_cast<const uint16_t*>(source.data[p] + ptrdiff_t(y) * source.linesize[p]);
            const auto* base = reinterpret_cast<const uint16_t*>(rounded.data[p] + ptrdiff_t(y) * rounded.linesize[p]);
            auto* out = reinterpret_cast<uint16_t*>(denoised.data[p] + ptrdiff_t(y) * denoised.linesize[p]);
            // Sums in int before clamping. A 10-bit source 1000, rounded 996 and denoised 990 give
            // 1000 + 990 − 996 = 994; results below 0 or above 1023 are clamped.
            for (int x = 0; x < width; ++x) out[x] = uint16_t(std::clamp(in[x] + out[x] - base[x], 0, top));
        }
    }
}

}  // namespace corvane::app::media
