#include "engine/denoise.h"

namespace corvane {

// Placeholders until the shrinkage stage lands.
void TQvDeNoise::BuildStrips(TWaveletInfo&) {}
void TQvDeNoise::MeasureContrast(TWaveletInfo&) {}
void TQvDeNoise::BuildMasks(TWaveletInfo&, TNullTree&, int32_t) {}
void TQvDeNoise::ApplyLevelGains(int32_t) {}
void TQvDeNoise::ApplyLevelGain(int32_t, int32_t) {}

}  // namespace corvane
