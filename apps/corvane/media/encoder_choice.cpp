#include "apps/corvane/media/encoder_choice.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

#include "apps/corvane/media/av_util.h"

namespace corvane::app::media {

namespace {

// Encoders that are lossy by default and lossless with one private option.
struct LosslessMode {
    const char* encoder;
    const char* option;
    const char* value;
};
const LosslessMode kLosslessModes[] = {
    {"libx264", "qp", "0"},
    {"libx264rgb", "qp", "0"},
    {"libx265", "x265-params", "log-level=error:lossless=1"},
    {"libvpx-vp9", "lossless", "1"},
};

bool IsLosslessCodec(const AVCodec& codec) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec.id);
    return d != nullptr && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

// 1 when the format can hold the codec, 0 when it cannot; formats that keep
// no list of their codecs are trusted.
bool FormatHolds(const AVOutputFormat& format, AVCodecID codec) {
    return avformat_query_codec(&format, codec, FF_COMPLIANCE_NORMAL) != 0;
}

const AVCodec* FindNamedEncoder(const std::string& name) {
    if (const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str())) return codec;
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str());
    return d == nullptr ? nullptr : avcodec_find_encoder(d->id);
}

bool SetPrivate(AVCodecContext& encoder, const char* option, const std::string& value, const char* what,
                std::string& error) {
    const int r = av_opt_set(encoder.priv_data, option, value.c_str(), 0);
    if (r == 0) return true;
    if (r == AVERROR_OPTION_NOT_FOUND) {
        error = std::string("the encoder ") + encoder.codec->name + " has no " + what;
    } else {
        error = "bad " + std::string(what) + " '" + value + "' for the encoder " + encoder.codec->name + ": " +
                AvError(r);
    }
    return false;
}

}  // namespace

const AVCodec* ChooseEncoder(const EncodeOptions& options, const AVOutputFormat& format, AVCodecID inputCodec,
                             std::string& error) {
    const AVCodec* codec = nullptr;
    if (!options.codec.empty()) {
        codec = FindNamedEncoder(options.codec);
        if (codec == nullptr) {
            error = "no encoder '" + options.codec + "' here (ffmpeg -encoders lists them)";
            return nullptr;
        }
        if (codec->type != AVMEDIA_TYPE_VIDEO) {
            error = "'" + options.codec + "' is not a video encoder";
            return nullptr;
        }
    } else if (options.lossless && FormatHolds(format, AV_CODEC_ID_FFV1)) {
        codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    } else {
        // Without FFV1 a lossless run takes this codec's lossless mode.
        codec = avcodec_find_encoder(inputCodec);
        if (codec == nullptr || !FormatHolds(format, codec->id)) codec = avcodec_find_encoder(format.video_codec);
        if (codec == nullptr) {
            error = std::string("the format ") + format.name + " has no video encoder here; give --codec";
            return nullptr;
        }
    }
    if (!FormatHolds(format, codec->id)) {
        error = std::string("the format ") + format.name + " cannot hold " + codec->name + " video";
        return nullptr;
    }
    return codec;
}

AVPixelFormat ChoosePixelFormat(const AVCodec& encoder, AVPixelFormat input) {
    if (encoder.pix_fmts == nullptr) return input;
    for (const AVPixelFormat* f = encoder.pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == input) return input;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(input);
    const int hasAlpha = d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
    int loss = 0;
    return avcodec_find_best_pix_fmt_of_list(encoder.pix_fmts, input, hasAlpha, &loss);
}

bool ApplyEncodeOptions(const EncodeOptions& options, AVCodecContext& encoder, std::string& error) {
    if (options.lossless && (!options.crf.empty() || options.bitRate > 0)) {
        error = "--lossless takes no --crf or --bitrate";
        return false;
    }
    // x265 writes its own log to the terminal unless told otherwise.
    if (std::strcmp(encoder.codec->name, "libx265") == 0) av_opt_set(encoder.priv_data, "x265-params", "log-level=error", 0);
    if (!options.preset.empty() && !SetPrivate(encoder, "preset", options.preset, "--preset", error)) return false;
    if (!options.crf.empty() && !SetPrivate(encoder, "crf", options.crf, "--crf", error)) return false;
    if (options.bitRate > 0) encoder.bit_rate = options.bitRate;
    if (!options.lossless || IsLosslessCodec(*encoder.codec)) return true;
    for (const LosslessMode& mode : kLosslessModes) {
        if (std::strcmp(mode.encoder, encoder.codec->name) == 0) {
            return SetPrivate(encoder, mode.option, mode.value, "lossless mode", error);
        }
    }
    error = std::string("the encoder ") + encoder.codec->name + " has no lossless mode (FFV1 has: write MKV)";
    return false;
}

}  // namespace corvane::app::media
