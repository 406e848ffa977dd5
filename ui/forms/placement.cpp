/*
 * Moves a window into an area without resizing it, and picks the monitor for a window. Areas and
 * distances are computed in 64 bits so that large rectangles cannot overflow.
 */
#include "ui/forms/placement.h"

#include <algorithm>
#include <cstdint>

namespace corvane::forms {

namespace {

// Moves [start, start + length) into [low, high), the low edge winning when
// it does not fit.
int Within(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length)); }

// The sides of the intersection; a zero or negative side means no overlap.
int64_t OverlapArea(const TRect& a, const TRect& b) {
    const int64_t w = std::min(a.Right, b.Right) - std::max(a.Left, b.Left);
    const int64_t h = std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between two rectangles' nearest points (0 when they meet).
int64_t GapSquared(const TRect& a, const TRect& b) {
    // On each axis the gap is positive only when one rectangle ends before the other starts, and 0
    // when they overlap or touch.
    const int64_t dx = std::max({0, b.Left - a.Right, a.Left - b.Right});
    const int64_t dy = std::max({0, b.Top - a.Bottom, a.Top - b.Bottom});
    return dx * dx + dy * dy;
}

}  // namespace

TRect KeepInside(const TRect& window, const TRect& area) {
    // Within clamps start to high − length, then to low. A 300-wide window at 900 in [0, 1024)
    // moves to 724; a 1200-wide one goes to 0 and runs past the right edge.
    const int left = Within(window.Left, window.Width(), area.Left, area.Right);
    const int top = Within(window.Top, window.Height(), area.Top, area.Bottom);
    return Bounds(left, top, window.Width(), window.Height());
}

int MonitorHolding(const std::vector<TRect>& monitors, const TRect& window) {
    int best = -1;
    int64_t bestOverlap = 0, bestGap = 0;
    for (int i = 0; i < int(monitors.size()); ++i) {
        const int64_t overlap = OverlapArea(monitors[size_t(i)], window);
        const int64_t gap = GapSquared(monitors[size_t(i)], window);
        // The first monitor is taken at once, and after that a larger overlap wins. The gap
        // decides only while neither the best so far nor the candidate overlaps. Ties keep the
        // earlier monitor.
        const bool better = best < 0 || overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && gap < bestGap);
        if (!better) continue;
        best = i;
        bestOverlap = overlap;
        bestGap = gap;
    }
    return best;
}

}  // namespace corvane::forms
