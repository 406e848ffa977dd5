// The build switches of the SIMD forms live beside the processor features
// (engine/simd.h); the kernel files reach them through this name too.
#pragma once

#include "engine/simd.h"
