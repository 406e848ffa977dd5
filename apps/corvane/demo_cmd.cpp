#include <cstdio>

#include "apps/corvane/commands.h"

namespace corvane::app {

int RunDemo(int, char**) {
    std::fputs("corvane demo: not yet available\n", stderr);
    return 1;
}

}  // namespace corvane::app
