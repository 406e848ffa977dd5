#include <algorithm>

#include "engine/denoise.h"

namespace corvane {

// Placeholders until the tape line filter lands: the filter passes the plane through.
void TQvDeNoise::VHSFilter(int16_t*) {}
void TQvDeNoise::VHSFilterTo(const int16_t* source, int16_t* dest) {
    std::copy(source, source + PlaneSize, dest);
}

}  // namespace corvane
