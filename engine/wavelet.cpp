#include "engine/denoise.h"

namespace corvane {

// Placeholder until the lifting transform lands: leaves the plane as it is.
void TQvDeNoise::WaveletStep(int32_t, TWaveletInfo&, bool) {}

}  // namespace corvane
