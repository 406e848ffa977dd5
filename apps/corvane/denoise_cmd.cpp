#include <cstdio>

#include "apps/corvane/commands.h"

namespace corvane::app {

int RunDenoise(int, char**) {
    std::fputs("corvane denoise: not yet available\n", stderr);
    return 1;
}

}  // namespace corvane::app
