#include "apps/corvane/batch_plan.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace corvane::app::batch {

namespace {

// The candidate in `frames` (sorted) nearest to `target` within
// (`after`, `target` + `reach`] and [`target` - `reach`, ...), or -1.
int64_t Nearest(const std::vector<int64_t>& frames, int64_t target, int64_t reach, int64_t after) {
    int64_t best = -1;
    for (const int64_t f : frames) {
        if (f <= after || std::llabs(f - target) > reach) continue;
        if (best < 0 || std::llabs(f - target) < std::llabs(best - target)) best = f;
    }
    return best;
}

std::vector<int64_t> Starts(const VideoIndex& index, const CutRules& rules, const std::vector<int64_t>& keys) {
    const int64_t total = int64_t(index.pts.size());
    const double rate = index.frameRate > 0 ? index.frameRate : 25.0;
    const int64_t step = std::max<int64_t>(1, std::llround(rules.chunkSeconds * rate));
    std::vector<int64_t> starts{0};
    for (int64_t target = step; target < total;) {
        int64_t start = -1;
        if (rules.dynamicPreroll > 0) start = Nearest(index.cuts, target, step / 4, starts.back());
        if (start < 0) start = Nearest(keys, target, step / 2, starts.back());
        if (start < 0) start = target;
        if (total - start < std::max<int64_t>(1, step / 4)) break;  // a sliver joins the last chunk
        starts.push_back(start);
        target = start + step;
    }
    return starts;
}

}  // namespace

std::vector<Chunk> CutChunks(const VideoIndex& index, const CutRules& rules) {
    std::vector<int64_t> keys;
    for (size_t i = 0; i < index.key.size(); ++i) {
        if (index.key[i]) keys.push_back(int64_t(i));
    }
    const int64_t total = int64_t(index.pts.size());
    const std::vector<int64_t> starts = Starts(index, rules, keys);
    std::vector<Chunk> chunks;
    for (size_t i = 0; i < starts.size(); ++i) {
        Chunk c;
        c.number = int32_t(i + 1);
        c.first = starts[i];
        c.end = i + 1 < starts.size() ? starts[i + 1] : total;
        c.startsAtCut = std::binary_search(index.cuts.begin(), index.cuts.end(), c.first);
        int64_t preroll = rules.temporalRadius;
        // A cut restarts the dynamic reduction only where the whole picture
        // changes; the pre-roll covers what stays (a logo, black borders).
        if (rules.dynamicPreroll > 0) preroll = std::max(preroll, rules.dynamicPreroll);
        c.preroll = std::min(preroll, c.first);
        const int64_t warm = c.first - c.preroll;
        c.warmPts = index.pts[size_t(warm)];
        c.firstPts = index.pts[size_t(c.first)];
        c.endPts = c.end < total ? index.pts[size_t(c.end)] : INT64_MAX;
        // A temporal window also reads the frames after each frame.
        c.postroll = std::min<int64_t>(rules.temporalRadius, total - c.end);
        c.stopPts = c.end + c.postroll < total ? index.pts[size_t(c.end + c.postroll)] : INT64_MAX;
        // Decoding starts at the last key frame at or before the first frame filtered.
        const auto key = std::upper_bound(keys.begin(), keys.end(), warm);
        c.seekPts = warm == 0 || key == keys.begin() ? INT64_MIN : index.pts[size_t(*std::prev(key))];
        chunks.push_back(c);
    }
    return chunks;
}

}  // namespace corvane::app::batch
