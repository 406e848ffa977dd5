// How a Denoiser produces its frames, as opposed to what the filter does.
#pragma once

#include <cstdint>

namespace corvane {

struct DenoiserOptions {
    // The output keeps each source pixel's alpha byte (a render); off, the
    // output's alpha is 0 (the preview makes it opaque itself).
    bool keepAlpha = true;
    // Passes over shifted copies of each frame, averaged: 1 (the plug-in's
    // own result, byte for byte), 4 (shifts 0..1 x 0..1) or 16 (0..3 x 0..3).
    // A decimated wavelet is not shift-invariant, so the average removes
    // much of the blocking and ringing one pass leaves. Other counts mean 1.
    int32_t passes = 1;
    // Threads a frame's passes run on, the calling one included (at most the
    // passes). Worker threads are started only for more than one pass.
    int32_t threads = 1;
    // Neighbouring frames averaged in, motion-compensated, before the
    // spatial filter: 0 (off: each frame alone) to 3 on each side. With a
    // radius frames go through Submit and Receive and come out after a
    // look-ahead of that many frames (none with temporalPastOnly).
    int32_t temporalRadius = 0;
    // Past frames only, for hosts that give no future frames.
    bool temporalPastOnly = false;
    // The SAD of an 8 x 8 luma block at which a neighbour's block stops
    // counting; 0 measures it from each frame.
    int32_t temporalThreshold = 0;
};

// The pass counts there are: 1, 4 and 16.
bool ValidPassCount(int32_t passes);

// The temporal radii there are: 0 to 3.
bool ValidTemporalRadius(int32_t radius);

}  // namespace corvane
