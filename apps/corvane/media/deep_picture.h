// Pictures of more than 8 bits through an 8-bit filter: OUT takes the
// filter's change, not its result, so the source keeps its precision and
// what the filter leaves alone comes back bit for bit:
//   out = source + (denoised - rounded)
// where `rounded` is the source through BGRA and back and `denoised` the
// filter's result converted the same way, both at the source's depth.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace corvane::app::media {

// Planar formats of 9 to 16 bits a sample, each in a 16-bit word.
bool IsDeepPlanar(AVPixelFormat format);

// `denoised` := `source` + (`denoised` - `rounded`), sample by sample,
// within the format's range. The three frames share format and size.
void ApplyChange(const AVFrame& source, const AVFrame& rounded, AVFrame& denoised);

}  // namespace corvane::app::media
