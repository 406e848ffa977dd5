#include "engine/denoise.h"

namespace corvane {

// Placeholders until the dynamic reduction lands.
void TQvDeNoise::MarkMotion(int32_t) {}
void TQvDeNoise::BlendStatic(int32_t) {}

}  // namespace corvane
