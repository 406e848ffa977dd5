#include <algorithm>
#include <cstddef>

#include "engine/denoise.h"
#include "engine/kernels/tape_kernels.h"

namespace corvane {

// In place, column by column: the walk keeps the unfiltered samples of the
// row above and of the current row, so a value just written is never taken
// as the upper neighbour of the next row.
void TQvDeNoise::VHSFilter(int16_t* plane) {
    const ptrdiff_t pitch = Info.Levels[0].LevelRowBytes / 2;
    for (int32_t x = 0; x < EvenWidth; ++x) {
        int16_t* column = plane + x;
        int16_t above = column[0];
        int16_t current = column[pitch];
        for (int32_t y = 1; y < EvenHeight - 1; ++y) {
            const int16_t below = column[(y + 1) * pitch];
            column[y * pitch] = VHSSample(above, current, below);
            above = current;
            current = below;
        }
    }
}

// Row by row into a separate buffer, four columns per step; the first and
// last rows are copied unchanged.
void TQvDeNoise::VHSFilterTo(const int16_t* source, int16_t* dest) {
    const ptrdiff_t pitch = Info.Levels[0].LevelRowBytes / 2;
    const ptrdiff_t last = (EvenHeight - 1) * pitch;
    std::copy(source, source + EvenWidth, dest);
    for (int32_t y = 1; y < EvenHeight - 1; ++y) {
        VHSRowMMX(source + y * pitch, dest + y * pitch, EvenWidth, int32_t(pitch));
    }
    std::copy(source + last, source + last + EvenWidth, dest + last);
}

}  // namespace corvane
