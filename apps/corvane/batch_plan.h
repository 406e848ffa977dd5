// How corvane batch cuts a video into chunks.
#pragma once

#include <vector>

#include "apps/corvane/batch_job.h"
#include "apps/corvane/media_module.h"

namespace corvane::app::batch {

struct CutRules {
    double chunkSeconds = 60;
    int32_t temporalRadius = 0;  // frames before and after each frame that the filter reads
    // With dynamic reduction, the frames a chunk that does not start at a
    // scene cut filters first; 0 when it is off.
    int64_t dynamicPreroll = 0;
};

// Chunks of about `chunkSeconds` each, starting at a scene cut near each
// boundary when the dynamic reduction is on (its memory of the previous
// frames is of no use across a cut), else at the nearest key frame. Each
// chunk filters the frames its filter's memory needs first (its pre-roll)
// and decodes from the key frame at or before them.
std::vector<Chunk> CutChunks(const VideoIndex& index, const CutRules& rules);

}  // namespace corvane::app::batch
