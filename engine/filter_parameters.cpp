/*
 * Rounds a float level to the nearest 32-bit integer, saturating out-of-range values and mapping
 * NaN to 0.
 */
#include "engine/filter_parameters.h"

#include <cmath>

namespace corvane {

int32_t RoundLevel(float value) {
    const double r = std::nearbyint(double(value));
    // Only NaN compares unequal to itself, so this catches it before the range checks.
    if (!(r == r)) return 0;
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return int32_t(r);
}

}  // namespace corvane
