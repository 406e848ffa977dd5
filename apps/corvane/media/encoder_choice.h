// Which encoder writes the denoised video, in which pixel format, and with
// which of the user's options.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "apps/corvane/media_options.h"

namespace corvane::app::media {

// --codec NAME (an encoder or a codec name); else FFV1 for --lossless where
// the format holds it; else the input's codec where an encoder for it exists
// and the format holds it; else the format's default. Null with `error` set
// when none fits.
const AVCodec* ChooseEncoder(const EncodeOptions& options, const AVOutputFormat& format, AVCodecID inputCodec,
                             std::string& error);

// The input's pixel format when the encoder takes it, else the encoder's
// closest one.
AVPixelFormat ChoosePixelFormat(const AVCodec& encoder, AVPixelFormat input);

// Sets --crf, --quality, --bitrate, --preset and the lossless mode on an
// encoder that is not open yet. Without a rate or quality of the user's, an
// encoder with a constant-quality scale gets a visually lossless value and
// one without gets `inputBitRate` (0: unknown). `settings` tells in words
// what was set. False with `error` set when the encoder lacks an option.
bool ApplyEncodeOptions(const EncodeOptions& options, int64_t inputBitRate, AVCodecContext& encoder,
                        std::string& settings, std::string& error);

// The bit rate of IN's video stream: as the stream gives it, else the
// container's minus that of its other streams; 0 when unknown.
int64_t VideoBitRate(const AVFormatContext& format, int videoIndex);

}  // namespace corvane::app::media
