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

// Sets --crf, --bitrate, --preset and the lossless mode on an encoder that
// is not open yet. False with `error` set when the encoder lacks one.
bool ApplyEncodeOptions(const EncodeOptions& options, AVCodecContext& encoder, std::string& error);

}  // namespace corvane::app::media
