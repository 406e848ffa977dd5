#include <algorithm>
#include <cstddef>

#include "engine/denoise.h"
#include "engine/kernels/tape_kernels.h"

namespace corvane {

// In place. Each column keeps the unfiltered samples of the row above and of
// the current row, so a value just written is never taken as the upper
// neighbour of the next row. Columns are walked in strips of kStrip so that
// the walk goes along rows, with the strip's state on the stack.
void TQvDeNoise::VHSFilter(int16_t* plane) {
    constexpr int32_t kStrip = 64;
    const ptrdiff_t pitch = Info.Levels[0].LevelRowBytes / 2;
    int16_t above[kStrip], current[kStrip];
    for (int32_t first = 0; first < EvenWidth; first += kStrip) {
        const int32_t n = std::min(kStrip, EvenWidth - first);
        int16_t* column = plane + first;
        std::copy_n(column, n, above);
        std::copy_n(column + pitch, n, current);
        for (int32_t y = 1; y < EvenHeight - 1; ++y) {
            int16_t* row = column + y * pitch;
            const int16_t* below = row + pitch;
            for (int32_t x = 0; x < n; ++x) {
                row[x] = VHSSample(above[x], current[x], below[x]);
                above[x] = current[x];
                current[x] = below[x];
            }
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
        Kernels.Tape.VHSRow(source + y * pitch, dest + y * pitch, EvenWidth, int32_t(pitch));
    }
    std::copy(source + last, source + last + EvenWidth, dest + last);
}

}  // namespace corvane
