// The engine's private state, for benchmarks that time one stage at a time
// and so set its planes and settings up by hand.
#pragma once

#include "engine/denoise.h"

namespace corvane {

struct EngineProbe {
    static EngineState& State(TQvDeNoise& engine) { return engine; }
    static const EngineState& State(const TQvDeNoise& engine) { return engine; }
};

}  // namespace corvane
