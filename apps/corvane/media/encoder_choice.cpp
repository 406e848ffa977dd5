/*
 * Chooses and sets up a video encoder from the user's options. ChooseEncoder picks a codec the
 * output format can hold, and ChoosePixelFormat the nearest pixel format that encoder takes.
 * ApplyEncodeOptions sets rate control, preset and lossless mode through the encoder's private
 * options, describing them in `settings`. It needs a context that already carries its codec and
 * priv_data. The tables map encoder names to a lossless option and to default quality values.
 * VideoBitRate estimates the source's video rate for the default of unlisted encoders.
 */
#include "apps/corvane/media/encoder_choice.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdlib>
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
// The x265 value repeats log-level=error, so the quieting set earlier in ApplyEncodeOptions also
// holds in lossless mode.
const LosslessMode kLosslessModes[] = {
    {"libx264", "qp", "0"},
    {"libx264rgb", "qp", "0"},
    {"libx265", "x265-params", "log-level=error:lossless=1"},
    {"libvpx-vp9", "lossless", "1"},
};

// Quality scales that look like the source, per encoder: constant-quality
// values (with no bit rate cap where `uncapped`) or a fixed quantiser.
struct QualityDefault {
    const char* encoder;
    const char* crf;   // null: a quantiser instead
    int quantiser;
    bool uncapped;
};
// mjpeg has no crf, so it takes quantiser 2; the others' quantiser 0 is used only if setting their
// crf fails.
const QualityDefault kQualityDefaults[] = {
    {"libx264", "18", 0, false},    {"libx264rgb", "18", 0, false}, {"libx265", "18", 0, false},
    {"libvpx-vp9", "24", 0, true},  {"libaom-av1", "24", 0, true},  {"mjpeg", nullptr, 2, false},
};

// Encoders whose --quality is a constant-quality value without a bit rate cap.
bool Uncapped(const AVCodec& codec) {
    // Encoders missing from the table keep their bit rate.
    for (const QualityDefault& d : kQualityDefaults) {
        if (std::strcmp(d.encoder, codec.name) == 0) return d.uncapped;
    }
    return false;
}

bool HasCrf(const AVCodecContext& encoder) {
    // Searches only the encoder's private options (no search flags), so generic context options do
    // not count.
    return encoder.priv_data != nullptr && av_opt_find(encoder.priv_data, "crf", nullptr, 0, 0) != nullptr;
}

// A quantiser as ffmpeg's -q:v sets it: any encoder with a fixed-quantiser mode.
void SetQuantiser(AVCodecContext& encoder, double q) {
    encoder.flags |= AV_CODEC_FLAG_QSCALE;
    // FF_QP2LAMBDA is 118, so q = 2 gives int(236.5) = 236.
    encoder.global_quality = int(FF_QP2LAMBDA * q + 0.5);
}

// Rounds to the nearest kilobit: 1,499,999 b/s gives (1,499,999 + 500) / 1000 = 1500 kb/s.
std::string KiloBits(int64_t bitsPerSecond) { return std::to_string((bitsPerSecond + 500) / 1000) + " kb/s"; }

bool IsLosslessCodec(const AVCodec& codec) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec.id);
    // Codecs marked both lossless and lossy count as lossy, so they take --quality.
    return d != nullptr && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

// 1 when the format can hold the codec, 0 when it cannot; formats that keep
// no list of their codecs are trusted.
bool FormatHolds(const AVOutputFormat& format, AVCodecID codec) {
    // avformat_query_codec answers 1, 0, or a negative value when the format keeps no list; only 0
    // counts as refusal.
    return avformat_query_codec(&format, codec, FF_COMPLIANCE_NORMAL) != 0;
}

const AVCodec* FindNamedEncoder(const std::string& name) {
    // Falls back to a codec name: its descriptor's id leads to the library's encoder for that
    // codec.
    if (const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str())) return codec;
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str());
    return d == nullptr ? nullptr : avcodec_find_encoder(d->id);
}

bool SetPrivate(AVCodecContext& encoder, const char* option, const std::string& value, const char* what,
                std::string& error) {
    const int r = av_opt_set(encoder.priv_data, option, value.c_str(), 0);
    if (r == 0) return true;
    // A missing option gets its own message; other failures carry the library's text.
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
    // An explicit --codec wins. Next comes FFV1 for a lossless run when the format holds it, then
    // the input's codec if the format holds it, else the format's default video codec.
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
    // Checked after every branch, so a named encoder or the format's own default must also fit the
    // format.
    if (!FormatHolds(format, codec->id)) {
        error = std::string("the format ") + format.name + " cannot hold " + codec->name + " video";
        return nullptr;
    }
    return codec;
}

AVPixelFormat ChoosePixelFormat(const AVCodec& encoder, AVPixelFormat input) {
    // An encoder with no list, or one that lists the input format, keeps the input. Otherwise the
    // library picks the least lossy listed format, told whether the input has alpha.
    if (encoder.pix_fmts == nullptr) return input;
    for (const AVPixelFormat* f = encoder.pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == input) return input;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(input);
    const int hasAlpha = d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
    int loss = 0;
    return avcodec_find_best_pix_fmt_of_list(encoder.pix_fmts, input, hasAlpha, &loss);
}

// --quality: the encoder's constant-quality value where it has one, else its
// quantiser.
bool ApplyQuality(const std::string& quality, AVCodecContext& encoder, std::string& settings, std::string& error) {
    if (IsLosslessCodec(*encoder.codec)) {
        error = std::string("the encoder ") + encoder.codec->name + " is lossless and has no --quality";
        return false;
    }
    if (HasCrf(encoder)) {
        if (!SetPrivate(encoder, "crf", quality, "--quality", error)) return false;
        if (Uncapped(*encoder.codec)) encoder.bit_rate = 0;
        settings = "crf " + quality;
        return true;
    }
    // Read with strtod: text that is not a number gives 0, and trailing text is ignored.
    SetQuantiser(encoder, std::strtod(quality.c_str(), nullptr));
    settings = "qscale " + quality;
    return true;
}

// Without the user's choice: what keeps the source's quality.
void ApplyQualityDefault(int64_t inputBitRate, AVCodecContext& encoder, std::string& settings) {
    for (const QualityDefault& d : kQualityDefaults) {
        if (std::strcmp(d.encoder, encoder.codec->name) != 0) continue;
        // A listed encoder that refuses its crf falls back to the table's quantiser.
        if (d.crf != nullptr && av_opt_set(encoder.priv_data, "crf", d.crf, 0) == 0) {
            if (d.uncapped) encoder.bit_rate = 0;
            settings = std::string("crf ") + d.crf;
        } else {
            SetQuantiser(encoder, d.quantiser);
            settings = "qscale " + std::to_string(d.quantiser);
        }
        return;
    }
    // Unlisted encoders take the source's video bit rate as their target when it is known.
    if (inputBitRate > 0) {
        encoder.bit_rate = inputBitRate;
        settings = KiloBits(inputBitRate) + " as the input";
    } else {
        settings = "the encoder's defaults";
    }
}

bool ApplyEncodeOptions(const EncodeOptions& options, int64_t inputBitRate, AVCodecContext& encoder,
                        std::string& settings, std::string& error) {
    // At most one rate control may be given, and none with --lossless; --crf 20 together with
    // --bitrate is refused.
    const int rates = int(!options.crf.empty()) + int(!options.quality.empty()) + int(options.bitRate > 0);
    if (options.lossless && rates > 0) {
        error = "--lossless takes no --crf, --quality or --bitrate";
        return false;
    }
    if (rates > 1) {
        error = "give one of --crf, --quality and --bitrate";
        return false;
    }
    // x265 writes its own log to the terminal unless told otherwise.
    if (std::strcmp(encoder.codec->name, "libx265") == 0) av_opt_set(encoder.priv_data, "x265-params", "log-level=error", 0);
    if (!options.preset.empty() && !SetPrivate(encoder, "preset", options.preset, "--preset", error)) return false;
    if (!options.crf.empty()) {
        if (!SetPrivate(encoder, "crf", options.crf, "--crf (--quality sets its quantiser)", error)) return false;
        settings = "crf " + options.crf;
    } else if (!options.quality.empty()) {
        if (!ApplyQuality(options.quality, encoder, settings, error)) return false;
    } else if (options.bitRate > 0) {
        encoder.bit_rate = options.bitRate;
        settings = KiloBits(options.bitRate);
    } else if (!options.lossless && !IsLosslessCodec(*encoder.codec)) {
        ApplyQualityDefault(inputBitRate, encoder, settings);
    }
    // settings reads rate first, then preset, e.g. "crf 20, preset slow".
    if (!options.preset.empty()) settings += (settings.empty() ? "preset " : ", preset ") + options.preset;
    // Without --lossless, or with an encoder lossless anyway, nothing more is set; a lossless
    // codec's settings start with "lossless".
    if (!options.lossless || IsLosslessCodec(*encoder.codec)) {
        if (IsLosslessCodec(*encoder.codec)) settings = "lossless" + (settings.empty() ? "" : ", " + settings);
        return true;
    }
    // A lossy encoder under --lossless needs an entry in kLosslessModes; its option is set last,
    // after preset and rate.
    for (const LosslessMode& mode : kLosslessModes) {
        if (std::strcmp(mode.encoder, encoder.codec->name) == 0) {
            settings = "lossless" + (settings.empty() ? "" : ", " + settings);
            return SetPrivate(encoder, mode.option, mode.value, "lossless mode", error);
        }
    }
    error = std::string("the encoder ") + encoder.codec->name + " has no lossless mode (FFV1 has: write MKV)";
    return false;
}

int64_t VideoBitRate(const AVFormatContext& format, int videoIndex) {
    const AVStream& video = *format.streams[videoIndex];
    // The stream's own rate wins. Otherwise it is the container's total minus the other streams'
    // known rates: 5,128,000 with 128,000 of audio gives 5,000,000. The result is zero when
    // nothing is known or the others reach the total.
    if (video.codecpar->bit_rate > 0) return video.codecpar->bit_rate;
    if (format.bit_rate <= 0) return 0;
    int64_t others = 0;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (int(i) != videoIndex) others += std::max<int64_t>(0, format.streams[i]->codecpar->bit_rate);
    }
    return format.bit_rate > others ? format.bit_rate - others : 0;
}

}  // namespace corvane::app::media
